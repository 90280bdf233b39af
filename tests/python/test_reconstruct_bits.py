"""reconstruct gives the same bits whatever the C library's choice of code
path: a corpus of reconstructions computed with and without the glibc
tunables that disable its AVX2/FMA variants of atan, cos and sin (which
change some results in the last bit) must be identical; and small cases
equal a literal Python transcription of the Jacobi method that takes its
arctangent, cosine and sine correctly rounded from mpmath."""

import hashlib
import os
import subprocess
import sys

import numpy as np

import korvale

from hang_guard import HANG_GUARD

TUNABLES = "glibc.cpu.hwcaps=-AVX2,-FMA,-FMA4"


def corpus():
    """80 distance matrices: exact, noisy and integer-valued, in the plane and in space."""
    rng = np.random.default_rng(2024)
    for t in range(80):
        n = int(rng.integers(5, 60))
        d = 2 + t % 2
        points = rng.uniform(-3, 3, (n, d))
        dist = np.sqrt(((points[:, None] - points[None]) ** 2).sum(-1))
        if t % 4 == 1:
            noise = rng.normal(0, 0.05, (n, n))
            dist = np.abs(dist + (noise + noise.T) / 2)
            np.fill_diagonal(dist, 0)
        elif t % 4 == 2:
            dist = np.round(dist * 4)
        yield dist, d


def digests():
    out = []
    for dist, d in corpus():
        r = korvale.reconstruct(dist, d)
        h = hashlib.sha256(np.asarray(r["coords"]).tobytes() + np.asarray(r["eigenvalues"]).tobytes())
        h.update(np.float64(r["stress"]).tobytes())
        out.append(h.hexdigest()[:16])
    return out


def digests_in_subprocess(environment):
    code = "import sys; sys.path.insert(0, sys.argv[1]); import test_reconstruct_bits as t; print(' '.join(t.digests()))"
    done = subprocess.run([sys.executable, "-c", code, os.path.dirname(__file__)], capture_output=True, text=True,
                          timeout=HANG_GUARD, check=True, env=environment)
    return done.stdout.split()


def test_results_do_not_depend_on_the_c_librarys_code_path():
    plain = digests_in_subprocess(os.environ | {"GLIBC_TUNABLES": ""})
    restricted = digests_in_subprocess(os.environ | {"GLIBC_TUNABLES": TUNABLES})
    assert len(plain) == 80
    differing = [i for i, (a, b) in enumerate(zip(plain, restricted)) if a != b]
    assert differing == []
    assert plain == digests()  # and the same as in this process


def correctly_rounded(function, x):
    """The double nearest function(x), through mpmath at 200 bits."""
    import mpmath

    with mpmath.workprec(200):
        return float(function(mpmath.mpf(x)))


def literal_eigenvalues(b):
    """The Jacobi method transcribed literally in Python floats (each
    operation rounded as in the module), with mpmath's correctly rounded
    arctangent, cosine and sine; eigenvalues in stable descending order."""
    import mpmath

    a = [list(map(float, row)) for row in b]
    n = len(a)
    while True:
        best, p, q = 0.0, 0, 1
        for i in range(n - 1):
            for j in range(i + 1, n):
                if abs(a[i][j]) > best:
                    best, p, q = abs(a[i][j]), i, j
        if best < 1e-12:
            break
        diff = a[q][q] - a[p][p]
        theta = 0.7853981633974483 if abs(diff) < 1e-15 else correctly_rounded(mpmath.atan, (a[p][q] + a[p][q]) / diff) * 0.5
        c, s = correctly_rounded(mpmath.cos, theta), correctly_rounded(mpmath.sin, theta)
        new = [row[:] for row in a]
        for k in range(n):
            if k in (p, q):
                continue
            kp = a[k][p] * c - a[k][q] * s
            kq = a[k][q] * c + a[k][p] * s
            new[k][p] = new[p][k] = kp
            new[k][q] = new[q][k] = kq
        c2, s2, t = c * c, s * s, (s + s) * c
        new[p][p] = (a[p][p] * c2 - a[p][q] * t) + a[q][q] * s2
        new[q][q] = c2 * a[q][q] + (t * a[p][q] + s2 * a[p][p])
        new[p][q] = new[q][p] = 0.0
        a = new
    values = []
    for k in range(n):  # insertion: a value moves up only past strictly smaller ones
        values.append(a[k][k])
        j = len(values) - 1
        while j > 0 and values[j] > values[j - 1]:
            values[j], values[j - 1] = values[j - 1], values[j]
            j -= 1
    return values


def small_corpus():
    """300 small noisy distance matrices: enough rotations that a C library
    rounding one angle in a thousand wrongly shows up (glibc 2.36 changes 8
    of these 300 results)."""
    rng = np.random.default_rng(77)
    for t in range(300):
        n = int(rng.integers(4, 11))
        points = rng.uniform(-3, 3, (n, 2 + t % 2))
        dist = np.sqrt(((points[:, None] - points[None]) ** 2).sum(-1))
        noise = rng.normal(0, 0.1, (n, n))
        dist = np.abs(dist + (noise + noise.T) / 2)
        np.fill_diagonal(dist, 0)
        yield dist, 2 + t % 2


def test_eigenvalues_match_a_python_reference_with_correctly_rounded_functions():
    for dist, d in small_corpus():
        expected = literal_eigenvalues(korvale.gram_from_dist(dist))
        got = korvale.reconstruct(dist, d)["eigenvalues"]
        assert np.asarray(got).tobytes() == np.asarray(expected[:d], dtype=np.float64).tobytes()
