#!/usr/bin/python3
"""Measures exported recognisers through the project's reading engine on
fresh synthetic lines (a seed no training shard uses).

    evaluate.py --read /work/train/read --ort LIB --det det.onnx --charset charset.txt \\
                --rec NAME=FILE [--rec NAME=FILE ...] [--count 600] [--seed 2024]

Every line is drawn as a picture; the engine gets the picture and the word
box the line was cut around, crops and scales it as the application does,
runs the network and decodes. Prints per network the character error rate
and whole-line accuracy per kind of line (pure Hebrew, mixed, numbers and
dates and times, Latin), for text 13 px and larger and 10-12 px apart, and
the milliseconds per crop; then an order test on numbers, times, dates and
Latin words inside Hebrew lines.
"""

import argparse
import os
import random
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import charset  # noqa: E402
from render import Renderer  # noqa: E402
from train import edit_distance  # noqa: E402

ORDER_LINES = [
    "הפגישה ב-12:30 בחדר 4", "נפתח ב 09:00 עד 17:30", "תאריך 12/05/2024 יום שני",
    "מחיר ₪49.90 בלבד", "התקשרו 050-1234567 עכשיו", "הורדה 75% הושלמה", "גרסה 3.5 של Linux",
    "שלחו email לכתובת שלנו", "קובץ PDF חדש", "מסך 4K עם HDMI", "עדכון Windows 11 זמין",
    "נשארו 3 ימים", "שנת 2025 החלה", "מ-10.3 עד 14.3", "שלום John Smith מה שלומך",
]


def write_ppm(path, rgb):
    h, w = rgb.shape[:2]
    with open(path, "wb") as f:
        f.write(f"P6\n{w} {h}\n255\n".encode())
        f.write(np.ascontiguousarray(rgb, np.uint8).tobytes())


def render_set(count, seed, folder):
    renderer = Renderer()
    r = random.Random(seed)
    items = []
    wanted = [(None, None)] * count + [(t, "order") for t in ORDER_LINES for _ in range(3)]
    for text, kind in wanted:
        s = None
        while s is None:
            s = renderer.sample(r, text, kind, keep_picture=True)
        path = os.path.join(folder, f"{len(items):05d}.ppm")
        write_ppm(path, s["picture"])
        x0, y0, x1, y1 = s["box"]
        # What the picture itself tells: the text, but for the orders no
        # picture can tell apart (a number just before a Latin word).
        shown = charset.to_logical(s["label"])
        items.append(dict(path=path, box=(x0, y0, x1 - x0, y1 - y0), text=s["text"],
                          shown=shown, kind=s["kind"], px=s["px"]))
    return items


def render_pages(count, seed, folder):
    """Pictures of several lines one under another, as a list or a panel
    shows them, each line with its own look; the text of each line."""
    renderer = Renderer()
    r = random.Random(seed)
    pages = []
    for p in range(count):
        lines = []
        while len(lines) < r.randint(2, 5):
            s = renderer.sample(r, keep_picture=True)
            if s is not None:
                lines.append(s)
        width = max(s["picture"].shape[1] for s in lines)
        rows = []
        for s in lines:
            pic = s["picture"]
            # widened with its own ground, the text kept at the right for
            # Hebrew as a right-to-left panel has it
            pad = np.repeat(pic[:, :1], width - pic.shape[1], axis=1)
            hebrew = any("\u0590" <= c <= "\u05FF" for c in s["text"])
            rows.append(np.concatenate([pad, pic] if hebrew else [pic, pad], axis=1))
        path = os.path.join(folder, f"page{p:04d}.ppm")
        write_ppm(path, np.concatenate(rows, axis=0))
        pages.append(dict(path=path, lines=[s["text"] for s in lines]))
    return pages


def sweep_detector(args, rec, pages, folder):
    """Whole-picture reading (detector, then recogniser) of the pages for
    each detector threshold and unclip ratio: character errors of the
    lines read against the lines drawn."""
    listing = os.path.join(folder, "pages.txt")
    with open(listing, "w") as f:
        for page in pages:
            f.write(page["path"] + "\n")
    truth = " | ".join(" | ".join(p["lines"]) for p in pages)
    print(f"== detector settings, {len(pages)} pages, recogniser {rec}")
    for threshold in (0.3, 0.4, 0.5):
        for unclip in (1.3, 1.5, 1.8, 2.1):
            out = subprocess.run([args.read, "--ort", args.ort, "--det", args.det, "--rec", rec,
                                  "--charset", args.charset, "--threshold", str(threshold),
                                  "--unclip", str(unclip), listing],
                                 capture_output=True, text=True, check=True).stdout
            texts, ms = [], 0.0
            for line in out.splitlines():
                text, _, took = line.rpartition("\t")
                texts.append(text)
                ms += float(took)
            errors = sum(edit_distance(t, " | ".join(p["lines"])) for t, p in zip(texts, pages))
            right = sum(t == " | ".join(p["lines"]) for t, p in zip(texts, pages))
            print(f"  threshold {threshold:.1f} unclip {unclip:.1f}: CER {100 * errors / len(truth):6.2f}%"
                  f"  pages right {right}/{len(pages)}  {ms / len(pages):7.1f} ms/page")


def read_screens(args, screens, folder, threshold=None, unclip=None):
    """Whole-picture reading of real screen captures (a folder with
    lines.txt: kind TAB text per line, manifest.tsv: picture, application,
    typeface, pixels, theme). Each true line is matched with the nearest line
    read; lines read from menus and bars match nothing and count for nothing."""
    from PIL import Image

    truth = []
    with open(os.path.join(screens, "lines.txt"), encoding="utf-8") as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                kind, _, text = line.rstrip("\n").partition("\t")
                truth.append((kind, text))
    captures = []
    with open(os.path.join(screens, "manifest.tsv"), encoding="utf-8") as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                name, app, face, px, theme = line.rstrip("\n").split("\t")
                ppm = os.path.join(folder, name + ".ppm")
                write_ppm(ppm, np.asarray(Image.open(os.path.join(screens, name)).convert("RGB")))
                captures.append((ppm, app, face, int(px), theme))
    listing = os.path.join(folder, "screens.txt")
    with open(listing, "w") as f:
        f.write("".join(c[0] + "\n" for c in captures))
    for spec in args.rec:
        name, _, rec = spec.partition("=")
        command = [args.read, "--ort", args.ort, "--det", args.det, "--rec", rec,
                   "--charset", args.charset, listing]
        if threshold:
            command += ["--threshold", str(threshold), "--unclip", str(unclip)]
        out = subprocess.run(command, capture_output=True, text=True, check=True).stdout
        groups = {}
        worst = []
        for capture, line in zip(captures, out.splitlines()):
            text, _, ms = line.rpartition("\t")
            read = text.split(" | ")
            size = "13px+" if capture[3] >= 13 else "10-12px"
            for kind, true in truth:
                best = min(read, key=lambda r: edit_distance(r, true))
                e = edit_distance(best, true)
                for key in (kind, f"{kind} {size}", "all"):
                    g = groups.setdefault(key, [0, 0, 0, 0])
                    g[0] += e
                    g[1] += len(true)
                    g[2] += best == true
                    g[3] += 1
                if e:
                    worst.append((e, os.path.basename(capture[0]), true, best))
                # numbers, times, dates and prices: read right when the same
                # token stands in the line read
                got = set(best.split())
                for token in true.split():
                    token = token.strip(",:")
                    if any(c.isdigit() for c in token):
                        g = groups.setdefault("numbers (tokens)", [0, 0, 0, 0])
                        g[2] += token in got or token + ":" in got or token + "," in got
                        g[3] += 1
            groups.setdefault("ms per picture", [0, 0, 0, 0])[0] += float(ms)
        print(f"== {name} on {len(captures)} screen captures")
        for key in sorted(groups):
            e, n, right, lines = groups[key]
            if key == "ms per picture":
                print(f"  {key:22s} {e / len(captures):8.1f}")
                continue
            if key == "numbers (tokens)":
                print(f"  {key:22s} right {right}/{lines} ({100 * right / lines:.1f}%)")
                continue
            print(f"  {key:22s} CER {100 * e / max(n, 1):6.2f}%  lines right {right}/{lines}")
        for e, pic, true, best in sorted(worst, reverse=True)[:args.show]:
            print(f"  {pic}: {true!r} read {best!r}")


def run_engine(args, rec, items, folder):
    listing = os.path.join(folder, "list.txt")
    with open(listing, "w") as f:
        for it in items:
            x, y, w, h = it["box"]
            f.write(f"{it['path']} {x:.2f} {y:.2f} {w:.2f} {h:.2f}\n")
    out = subprocess.run([args.read, "--ort", args.ort, "--det", args.det, "--rec", rec,
                          "--charset", args.charset, listing],
                         capture_output=True, text=True, check=True).stdout
    results = []
    for line in out.splitlines():
        text, _, ms = line.rpartition("\t")
        results.append((text, float(ms)))
    return results


def report(name, items, results):
    groups = {}
    for it, (read, ms) in zip(items, results):
        size = "13px+" if it["px"] >= 13 else "10-12px" if it["px"] >= 10 else "9px"
        for key in (it["kind"], f"{it['kind']} {size}", f"all {size}", "all"):
            g = groups.setdefault(key, [0, 0, 0, 0, 0.0, 0])
            g[0] += edit_distance(read, it["text"])
            g[1] += len(it["text"])
            g[2] += read == it["text"]
            g[3] += 1
            g[4] += ms
            g[5] += edit_distance(read, it["shown"])
    print(f"== {name}")
    print(f"  {'lines':22s} {'CER':>7s} {'CER*':>7s} {'right':>6s} {'n':>5s} {'ms/crop':>8s}")
    for key in sorted(groups):
        e, n, right, lines, ms, shown = groups[key]
        print(f"  {key:22s} {100 * e / max(n, 1):6.2f}% {100 * shown / max(n, 1):6.2f}% "
              f"{100 * right / lines:5.1f}% {lines:5d} {ms / lines:8.2f}")
    print("  CER* counts against what the picture shows: a number drawn just left of a Latin"
          " word in a Hebrew line is taken as after it")
    bad = [(it["text"], read) for it, (read, _) in zip(items, results)
           if it["kind"] == "order" and read != it["text"]]
    for text, read in bad[:12]:
        print(f"  order: {text!r} read {read!r}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--read", required=True)
    ap.add_argument("--ort", required=True)
    ap.add_argument("--det", required=True)
    ap.add_argument("--charset", required=True)
    ap.add_argument("--rec", action="append", required=True)
    ap.add_argument("--count", type=int, default=600)
    ap.add_argument("--seed", type=int, default=2024)
    ap.add_argument("--screens", help="a folder of real screen captures to read as well")
    ap.add_argument("--threshold", type=float, help="detector threshold for --screens")
    ap.add_argument("--unclip", type=float, help="detector unclip ratio for --screens")
    ap.add_argument("--show", type=int, default=10, help="worst screen lines to show")
    ap.add_argument("--pages", type=int, default=0,
                    help="also try the detector settings on this many pages")
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        if args.screens:
            read_screens(args, args.screens, folder, args.threshold, args.unclip)
        if args.pages:
            pages = render_pages(args.pages, args.seed + 1, folder)
            sweep_detector(args, args.rec[0].partition("=")[2], pages, folder)
        if not args.count:
            return
        items = render_set(args.count, args.seed, folder)
        for spec in args.rec:
            name, _, path = spec.partition("=")
            report(name, items, run_engine(args, path, items, folder))


if __name__ == "__main__":
    main()
