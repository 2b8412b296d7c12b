#!/usr/bin/python3
"""Reads, through the project's engine, everyday lines whose words end in
letters small screen text draws alike (samekh and final mem, final nun and
vav) or carry a geresh, drawn in the common screen faces at text view sizes,
light and dark; counts for each network how often each such word comes out
right and what it comes out as otherwise.

    lookalike.py --read /work/train/read --ort LIB --det det.onnx --charset charset.txt \\
                 --rec NAME=FILE [--rec NAME=FILE ...]

Each picture is one line as an editor or a browser shows it (flat ground,
greyscale antialiasing, the face's own hinting), read whole: detector, then
recogniser, as a picture read in the application goes.
"""

import argparse
import collections
import math
import os
import subprocess
import sys
import tempfile

import numpy as np
from PyQt6.QtCore import QPointF, Qt
from PyQt6.QtGui import QColor, QFont, QImage, QPainter, QTextLayout, QTextOption

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from evaluate import write_ppm  # noqa: E402
from render import HELD_OUT, available, qimage_rgb, qt_app  # noqa: E402

# (line, the word in it that is judged)
LINES = [
    ("נותרו 3 מקומות פנויים בקורס Python", "בקורס"),
    ("יש למלא את הטופס עד מחר", "הטופס"),
    ("האוטובוס יוצא בשעה 8:00", "האוטובוס"),
    ("השיעור נקבע ליום ב' בבוקר", "ב'"),
    ("תלמידי כיתה ג' יוצאים לטיול", "ג'"),
    ("נזמין את כולם לאירוע", "נזמין"),
    ("אין חיבור לרשת, נסו שוב", "אין"),
    ("שלום לכולם, הישיבה נדחתה", "לכולם"),
    ("הם כתבו על זה עכשיו", "עכשיו"),
]
FACES = ["Noto Sans Hebrew", "DejaVu Sans", "FreeSans", "FreeSerif", "Noto Serif Hebrew",
         "Simple CLM", "Nachlieli CLM", "Miriam CLM", "David CLM", "Frank Ruhl Libre"]
SIZES = [10, 12, 13, 15]
THEMES = [((0, 0, 0), (255, 255, 255)), ((230, 230, 230), (43, 43, 43))]


def draw(text, family, px, fg, bg):
    f = QFont(family)
    f.setPixelSize(px)
    layout = QTextLayout(text, f)
    option = QTextOption()
    option.setTextDirection(Qt.LayoutDirection.RightToLeft)
    option.setWrapMode(QTextOption.WrapMode.NoWrap)
    layout.setTextOption(option)
    layout.beginLayout()
    line = layout.createLine()
    line.setLineWidth(100000)
    natural = line.naturalTextWidth()
    line.setLineWidth(math.ceil(natural) + 1)
    line.setPosition(QPointF(2 * px, px))
    layout.endLayout()
    w, h = int(natural + 4 * px), int(line.height() + 2 * px)
    img = QImage(w, h, QImage.Format.Format_RGB32)
    img.fill(QColor(*bg))
    p = QPainter(img)
    p.setPen(QColor(*fg))
    layout.draw(p, QPointF(0, 0))
    p.end()
    return qimage_rgb(img)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--read", required=True)
    ap.add_argument("--ort", required=True)
    ap.add_argument("--det", required=True)
    ap.add_argument("--charset", required=True)
    ap.add_argument("--rec", action="append", required=True, help="NAME=FILE")
    args = ap.parse_args()

    qt_app()
    faces = [f for f in FACES if f in available({f: 1 for f in FACES})]
    assert not any(h in f.lower() for f in faces for h in HELD_OUT)
    with tempfile.TemporaryDirectory() as folder:
        items = []
        for text, word in LINES:
            for face in faces:
                for px in SIZES:
                    for fg, bg in THEMES:
                        path = os.path.join(folder, f"{len(items):05d}.ppm")
                        write_ppm(path, draw(text, face, px, fg, bg))
                        items.append((path, text, word, face, px))
        listing = os.path.join(folder, "list.txt")
        with open(listing, "w") as f:
            f.write("".join(item[0] + "\n" for item in items))
        print(f"{len(items)} lines: {len(LINES)} texts, {len(faces)} faces, {SIZES} px, light and dark")
        for spec in args.rec:
            name, _, rec = spec.partition("=")
            out = subprocess.run([args.read, "--ort", args.ort, "--det", args.det, "--rec", rec,
                                  "--charset", args.charset, listing],
                                 capture_output=True, text=True, check=True).stdout.splitlines()
            right = collections.Counter()
            wrong = collections.defaultdict(collections.Counter)
            lines_right = 0
            by_face = collections.Counter()
            for (path, text, word, face, px), got in zip(items, out):
                read = got.rpartition("\t")[0]
                lines_right += read == text
                words = [w.strip(",.") for w in read.split()]
                if word in words:
                    right[word] += 1
                else:
                    # the word read in its place: the one at the same index
                    at = [w.strip(",.") for w in text.split()].index(word)
                    wrong[word][words[at] if at < len(words) else "(nothing)"] += 1
                    by_face[face] += 1
            per = len(items) // len(LINES)
            print(f"== {name}: lines exact {lines_right}/{len(items)}")
            for text, word in LINES:
                miss = ", ".join(f"{w} {n}" for w, n in wrong[word].most_common(3))
                print(f"  {word:>10} {right[word]:3d}/{per}  {miss}")
            if by_face:
                print("  misses by face: " + ", ".join(f"{f} {n}" for f, n in by_face.most_common()))


if __name__ == "__main__":
    main()
