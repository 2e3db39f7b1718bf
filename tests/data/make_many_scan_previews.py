#!/usr/bin/env python3
"""Writes the job files whose previews are progressive JPEGs of many scans.

Each picture is flat (every sample 128), coded arithmetically, so that every scan is a few
bytes while a decoder still passes over every block of the picture once per scan. The
progression is the longest one the format allows for 8-bit samples: the DC coefficient first
at Al 10 and refined bit by bit down to Al 0, then each AC coefficient 1 to 63 alone, first at
Al 10 and refined down to 0: 11 + 63 x 11 = 704 scans a component.

cjpeg (package libjpeg-turbo-progs) takes at most 100 scans a script, so the picture is coded
once per slice of the progression and the scans are taken from each run in order: a scan's
bytes depend only on the picture and its own Ss, Se, Ah and Al (the arithmetic coder starts
afresh at each scan). Each run's script first repeats the scans its slice needs before it
(the DC first scan, the coefficient's earlier scans); those are dropped.

The job file is the text form written from its description: the header, the preview record
(its bytes in hexadecimal, 16 a line), one triangle and its placement.

Run from tests/data: python3 make_many_scan_previews.py
"""

import os
import subprocess
import sys
import tempfile

# (file name, width, height, components); 704 scans a component.
PICTURES = [
    ("qvm_preview_8192px_704_scans.qvm", 8192, 8192, 1),
    ("qvm_preview_colour_4096px_2112_scans.qvm", 4096, 4096, 3),
    ("qvm_preview_64px_704_scans.qvm", 64, 64, 1),
]

MAX_SCANS_A_SCRIPT = 100
# The largest Al of 8-bit samples; a coefficient's chain is its first scan and one refinement
# for each bit below.
LARGEST_AL = 10
CHAIN = LARGEST_AL + 1


def progression(component):
    """The scans of one component, as cjpeg scan-script lines."""
    c = component
    scans = []
    for k in range(0, 64):
        scans.append(f"{c}: {k} {k} 0 {LARGEST_AL};")
        scans += [f"{c}: {k} {k} {al} {al - 1};" for al in range(LARGEST_AL, 0, -1)]
    return scans


def slices(components):
    """(script lines, how many of its last lines are kept) for each cjpeg run, in order.

    The DC scans of every component come first (a decoder wants each component's DC first
    scan before its AC scans), then the AC chains, a few a run."""
    dc = [s for c in range(components) for s in progression(c)[:CHAIN]]
    runs = [(dc, len(dc))]
    chains = [progression(c)[CHAIN * k:CHAIN * (k + 1)]
              for c in range(components) for k in range(1, 64)]
    firsts = [progression(c)[0] for c in range(components)]
    per_run = (MAX_SCANS_A_SCRIPT - len(firsts)) // CHAIN
    for at in range(0, len(chains), per_run):
        kept = [s for chain in chains[at:at + per_run] for s in chain]
        runs.append((firsts + kept, len(kept)))
    return runs


def segments(jpeg):
    """The file cut into (marker, bytes) pieces; an SOS piece holds its entropy-coded data."""
    assert jpeg[:2] == b"\xff\xd8"
    pieces = [(0xD8, jpeg[:2])]
    at = 2
    while at < len(jpeg):
        assert jpeg[at] == 0xFF
        marker = jpeg[at + 1]
        if marker == 0xD9:
            pieces.append((marker, jpeg[at:at + 2]))
            break
        length = jpeg[at + 2] << 8 | jpeg[at + 3]
        end = at + 2 + length
        if marker == 0xDA:
            # Entropy-coded data runs to the next marker that is neither a stuffed 0xFF nor a
            # restart marker.
            while not (jpeg[end] == 0xFF and jpeg[end + 1] not in (0x00, *range(0xD0, 0xD8))):
                end += 1
        pieces.append((marker, jpeg[at:end]))
        at = end
    return pieces


def cjpeg(picture, script_lines, components, folder):
    script = os.path.join(folder, "scans.txt")
    with open(script, "w") as out:
        out.write("\n".join(script_lines) + "\n")
    colour = ["-grayscale"] if components == 1 else ["-sample", "1x1"]
    return subprocess.run(["cjpeg", "-arithmetic", *colour, "-scans", script, picture],
                          check=True, stdout=subprocess.PIPE).stdout


def many_scan_jpeg(width, height, components):
    with tempfile.TemporaryDirectory() as folder:
        picture = os.path.join(folder, "flat.pnm")
        with open(picture, "wb") as out:
            kind = b"P5" if components == 1 else b"P6"
            out.write(b"%s\n%d %d\n255\n" % (kind, width, height))
            out.write(bytes([128]) * (width * height * components))
        head, scans, tail = None, [], None
        for lines, kept in slices(components):
            pieces = segments(cjpeg(picture, lines, components, folder))
            first_scan = next(i for i, (m, _) in enumerate(pieces) if m == 0xDA)
            if head is None:
                head = b"".join(p for _, p in pieces[:first_scan])
                tail = pieces[-1][1]
            coded = [p for m, p in pieces if m == 0xDA]
            assert len(coded) == len(lines), (len(coded), len(lines))
            scans += coded[len(coded) - kept:]
    assert len(scans) == 64 * CHAIN * components
    return head + b"".join(scans) + tail


def job_text(jpeg):
    lines = ["HEADER QVM VERSION 2", "ENDHEADER", f"PREVIEW JPG {len(jpeg)}", ""]
    for at in range(0, len(jpeg), 16):
        lines.append("".join(f" {b:2x}" for b in jpeg[at:at + 16]))
    lines += ["SOLID ",
              "  0.000000   0.000000   0.000000  10.000000   0.000000   0.000000"
              "   0.000000  10.000000   0.000000",
              "", "ENDSOLID ", "",
              "MATRIX-SOLID-TO-TABLE "]
    for column in range(4):
        lines.append("".join(f" {1.0 if row == column else 0.0:18.8f}" for row in range(4)))
    return "\r\n".join(lines) + "\r\n"


def main():
    for name, width, height, components in PICTURES:
        jpeg = many_scan_jpeg(width, height, components)
        with open(name, "w", newline="") as out:
            out.write(job_text(jpeg))
        print(f"{name}: {width} x {height}, {64 * CHAIN * components} scans, {len(jpeg)} JPEG bytes",
              file=sys.stderr)


if __name__ == "__main__":
    main()
