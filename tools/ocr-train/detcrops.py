#!/usr/bin/python3
"""Training crops cut where the engine itself cuts them: rendered lines laid
one under another as a panel shows them, run through the detector with the
engine's own box and margin rules (`read --crops`), and every crop that
holds exactly one whole line kept with that line's label. Crops that split
a line, or reach into another one, are left out: their text is not known.

    detcrops.py --read /work/train/read --ort LIB --det det.onnx --rec rec.onnx \\
                --charset charset.txt --out /work/train/detcrops --seed 13 --shards 10 [--focus]

Writes shards in the same form as render.py (shard I of seed S is the same
on every run, given the same detector).
"""

import argparse
import math
import os
import random
import subprocess
import sys
import tempfile
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from evaluate import write_ppm  # noqa: E402
from render import MAX_WIDTH, Renderer, to_recogniser, write_shard  # noqa: E402


def page(renderer, r):
    """A picture of one to four lines and, per line, its label, text, kind,
    size and ink box in the page's pixels."""
    lines = []
    want = r.choice([1, 2, 2, 3, 3, 4])
    while len(lines) < want:
        s = renderer.sample(r, keep_picture=True)
        if s is not None:
            lines.append(s)
    width = max(s["picture"].shape[1] for s in lines)
    rows, placed, y = [], [], 0
    for s in lines:
        pic = s["picture"]
        hebrew = any("\u0590" <= c <= "\u05FF" for c in s["text"])
        pad = width - pic.shape[1]
        # widened with its own ground; Hebrew kept at the right
        fill = np.repeat(pic[:, :1] if hebrew else pic[:, -1:], pad, axis=1)
        rows.append(np.concatenate([fill, pic] if hebrew else [pic, fill], axis=1))
        x0, y0, x1, y1 = s["ink"]
        dx = pad if hebrew else 0
        placed.append(dict(s, ink=(x0 + dx, y0 + y, x1 + dx, y1 + y)))
        y += pic.shape[0]
    return np.concatenate(rows, axis=0), placed


def matching_line(rect, lines):
    """The one line a crop rectangle holds whole, or None."""
    x, y, w, h = rect
    inside = [s for s in lines if y <= (s["ink"][1] + s["ink"][3]) / 2 <= y + h]
    if len(inside) != 1:
        return None
    s = inside[0]
    x0, y0, x1, y1 = s["ink"]
    tol = 0.2 * (y1 - y0)
    if x > x0 + tol or x + w < x1 - tol or y > y0 + tol or y + h < y1 - tol:
        return None
    return s


def main():
    ap = argparse.ArgumentParser()
    for name in ("--read", "--ort", "--det", "--rec", "--charset", "--out"):
        ap.add_argument(name, required=True)
    ap.add_argument("--seed", type=int, required=True)
    ap.add_argument("--first", type=int, default=0)
    ap.add_argument("--shards", type=int, default=1)
    ap.add_argument("--stride", type=int, default=1)
    ap.add_argument("--size", type=int, default=2000)
    ap.add_argument("--focus", action="store_true")
    ap.add_argument("--plain", action="store_true")
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    renderer = Renderer(plain=args.plain, focus=args.focus)
    for index in range(args.first, args.first + args.shards * args.stride, args.stride):
        path = os.path.join(args.out, f"shard-{args.seed}-{index:05d}.npz")
        if os.path.exists(path):
            continue
        r = random.Random(args.seed * 1_000_003 + index)
        samples, pages, t0 = [], 0, time.time()
        with tempfile.TemporaryDirectory() as folder:
            while len(samples) < args.size:
                batch = []
                for k in range(200):
                    rgb, lines = page(renderer, r)
                    ppm = os.path.join(folder, f"{k:04d}.ppm")
                    write_ppm(ppm, rgb)
                    batch.append((ppm, rgb, lines))
                listing = os.path.join(folder, "list.txt")
                with open(listing, "w") as f:
                    f.write("".join(b[0] + "\n" for b in batch))
                out = subprocess.run([args.read, "--ort", args.ort, "--det", args.det,
                                      "--rec", args.rec, "--charset", args.charset, "--crops",
                                      listing], capture_output=True, text=True,
                                     check=True).stdout.splitlines()
                for (ppm, rgb, lines), got in zip(batch, out):
                    pages += 1
                    rects = got.rpartition("\t")[0]
                    if not rects or rects.startswith("?"):
                        continue
                    for part in rects.split(";"):
                        rect = tuple(float(v) for v in part.split())
                        s = matching_line(rect, lines)
                        if s is None:
                            continue
                        x, y, w, h = rect
                        crop = rgb[int(y):int(math.ceil(y + h)), int(x):int(math.ceil(x + w))]
                        if crop.shape[0] < 4 or crop.shape[1] < 4:
                            continue
                        pixels, bucket = to_recogniser(crop)
                        if pixels.shape[1] >= MAX_WIDTH:
                            continue
                        samples.append(dict(pixels=pixels, bucket=bucket, label=s["label"],
                                            text=s["text"], kind=s["kind"], px=s["px"]))
        samples = samples[: args.size]
        write_shard(path, samples)
        print(f"{path}: {len(samples)} crops from {pages} pages in {time.time() - t0:.1f}s",
              flush=True)


if __name__ == "__main__":
    main()
