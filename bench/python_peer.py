#!/usr/bin/env python3
"""Python's big5hkscs codec as a peer of icv_bench's decoding rows.

    python_peer.py INPUT EXPECTED MODE MIN_SECONDS

Decodes the Big5-HKSCS bytes of INPUT with bytes.decode('big5hkscs')
(MODE "str": to a str, compared as UTF-32BE with EXPECTED; MODE "utf-8":
and encoded to UTF-8, compared with EXPECTED), then times that conversion
until MIN_SECONDS have passed (at least three runs) and prints the median
seconds of one run. Exits 1, with the first differing character on stderr,
when the result is not EXPECTED: a timing of a different result compares
nothing.
"""
import statistics
import sys
import time


def main():
    if len(sys.argv) != 5 or sys.argv[3] not in ("str", "utf-8"):
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    src, expected, mode, min_seconds = sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4])
    with open(src, "rb") as f:
        data = f.read()
    with open(expected, "rb") as f:
        want = f.read()
    if mode == "str":
        run = lambda: data.decode("big5hkscs")
        got = run().encode("utf-32-be")
        unit = 4
    else:
        run = lambda: data.decode("big5hkscs").encode("utf-8")
        got = run()
        unit = 1
    if got != want:
        at = next((i for i in range(min(len(got), len(want))) if got[i] != want[i]),
                  min(len(got), len(want)))
        print(f"python_peer: big5hkscs gives other output than expected at byte {at - at % unit}"
              f" ({len(got)} bytes, {len(want)} expected)", file=sys.stderr)
        return 1
    times = []
    start = time.perf_counter()
    while len(times) < 3 or time.perf_counter() - start < min_seconds:
        t0 = time.perf_counter()
        run()
        times.append(time.perf_counter() - t0)
    print(f"{statistics.median(times):.9f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
