"""Seconds after which a subprocess of the tests counts as hung: far beyond
any run's time on a machine ten times oversubscribed and under the
sanitizers, since it only tells a hang from slowness, never judges speed."""

HANG_GUARD = 900
