#!/usr/bin/python3
"""Where a recording of a looping pattern breaks: the stretches of the pattern it holds, in
order, and each jump between them (pattern bytes skipped forward) or bytes that belong to no
stretch. A recording that is one unbroken stretch of the stream has no jump at all.

Usage: bench/pattern_gaps.py PATTERN RECORDING [--counting]
  PATTERN    the bytes the converter plays, looping (dsp-converter --file PATTERN)
  --counting write PATTERN first: the 16-bit counter, low byte first, 131072 bytes
Prints one line per jump and a last line "bytes N, jumps J, unplaced U"; exit status 0 when
the recording is one stretch, 1 when it breaks, 2 for a recording that fits the pattern nowhere.
"""
import sys

WINDOW = 16     # bytes that place a point of the recording in the pattern
CHUNK = 65536   # bytes compared at once


def counting_pattern():
    return bytes(b for i in range(65536) for b in (i & 0xFF, i >> 8))


def main(argv):
    if len(argv) < 3 or argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0 if len(argv) > 1 and argv[1] in ("-h", "--help") else 2
    if "--counting" in argv[3:]:
        with open(argv[1], "wb") as f:
            f.write(counting_pattern())
    with open(argv[1], "rb") as f:
        pattern = f.read()
    with open(argv[2], "rb") as f:
        stored = f.read()
    size = len(pattern)
    looped = pattern * (1 + (CHUNK + WINDOW) // size + 1)
    # Where each window of the pattern starts (a window seen twice places nothing).
    place = {}
    for offset in range(size):
        key = looped[offset:offset + WINDOW]
        place[key] = -1 if key in place else offset

    def placed(j):
        """The first j2 >= j whose window has one place in the pattern, and that place."""
        while j + WINDOW <= len(stored):
            offset = place.get(stored[j:j + WINDOW], -1)
            if offset >= 0:
                return j, offset
            j += 1
        return len(stored), -1

    jumps = unplaced = 0
    j, offset = placed(0)
    if offset < 0:
        print(f"bytes {len(stored)}: no stretch of the pattern found")
        return 2
    unplaced += j
    start = j
    while j < len(stored):
        # The recording follows the pattern from (j, offset): compare a chunk at a time.
        count = min(CHUNK, len(stored) - j)
        at = offset % size
        if stored[j:j + count] == looped[at:at + count]:
            j += count
            offset += count
            continue
        k = 0
        while stored[j + k] == looped[at + k]:
            k += 1
        j += k
        offset += k
        expected = offset % size
        j2, found = placed(j)
        unplaced += j2 - j
        if found < 0:
            print(f"at byte {j}: the rest ({len(stored) - j} bytes) fits the pattern nowhere")
            break
        jumps += 1
        skipped = (found - expected) % size
        print(f"at byte {j}: jumps {skipped} pattern bytes" +
              (f" after {j2 - j} unplaced bytes" if j2 > j else ""))
        j, offset = j2, found
    print(f"bytes {len(stored)}, jumps {jumps}, unplaced {unplaced}" +
          (f" (the first {start} before any stretch)" if start else ""))
    return 0 if jumps == 0 and unplaced == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
