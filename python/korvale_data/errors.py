"""The one error of the dataset tool and its readers."""


class DatasetError(Exception):
    """A request that cannot be honoured; the message is one line."""


def os_error_text(e: OSError) -> str:
    """An OSError as the tools print it: the reason, then the file."""
    where = f": {e.filename}" if e.filename else ""
    return f"{e.strerror or e}{where}"
