#!/usr/bin/python3
"""Renders training lines with Qt and cuts them as the reading engine cuts
word boxes, into shards of ready crops.

Each sample is drawn with QTextLayout (the real bidirectional layout and
shaping), given a word box like the detector's, widened by the engine's crop
margins, scaled to 48 pixels high with the engine's filter, turned dark on
light when the engine would turn it, and stored grey (the exported network
turns the engine's blue-green-red planes grey at its head).

The label of a sample is the order its characters stand in the picture from
right to left, taken from Qt's own glyph positions; `charset.to_logical`
turns that back into the text.

    render.py --out DIR --seed S [--first I] [--shards N] [--size 2000]

Shard I of seed S is the same file on every run.
"""

import argparse
import io
import math
import os
import random
import sys
import time

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
os.environ.setdefault("XDG_RUNTIME_DIR", "/tmp")

import numpy as np
from PIL import Image, ImageFilter
from PyQt6.QtCore import QPointF, QRectF, Qt
from PyQt6.QtGui import (QBrush, QColor, QFont, QFontDatabase, QGuiApplication, QImage,
                         QPainter, QPen, QTextCharFormat, QTextLayout, QTextOption)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import charset  # noqa: E402
from textgen import TextGen  # noqa: E402

HEIGHT = 48
MAX_WIDTH = 1280

# Fonts that carry Hebrew, with a weight for how often screens use them.
# Every other Hebrew family on the system is drawn too (weight 1), except the
# held-out ones below.
HEBREW_FAMILIES = {
    "Noto Sans Hebrew": 6, "DejaVu Sans": 5, "FreeSans": 3, "Nachlieli CLM": 2, "Simple CLM": 2,
    "Miriam CLM": 2, "Miriam Mono CLM": 1, "FreeSerif": 1, "Noto Serif Hebrew": 2,
    "David CLM": 1, "Frank Ruehl CLM": 1, "Drugulin CLM": 1, "Ellinia CLM": 1, "Aharoni CLM": 1,
    "Hadasim CLM": 1, "Keter YG": 1, "Shofar": 1, "Yehuda CLM": 1, "FreeMono": 1,
    "Frank Ruhl Libre": 2, "Noto Sans Hebrew UI": 3, "Noto Rashi Hebrew": 0.5,
    "Linux Libertine O": 1, "Linux Biolinum O": 1, "DejaVu Serif": 1, "DejaVu Sans Mono": 1,
}
# Latin families of screens: interface, document and monospace faces.
LATIN_FAMILIES = {
    "Noto Sans": 3, "Noto Serif": 1, "Atkinson Hyperlegible Next": 2, "Noto Sans UI": 2,
    "Noto Sans Mono": 2, "Noto Mono": 1, "DejaVu Sans Mono": 2, "DejaVu Serif": 1, "Hack": 2,
    "Inconsolata": 1, "Fira Code": 2, "JetBrains Mono": 2, "mononoki": 1, "Anonymous Pro": 1,
    "Fantasque Sans Mono": 1, "League Mono": 1, "Linux Libertine O": 1, "Linux Biolinum O": 1,
    "FreeMono": 1, "Noto Sans Display": 1, "Noto Serif Display": 1, "CMU Sans Serif": 0.5,
    "CMU Serif": 0.5, "CMU Typewriter Text": 0.5, "Junicode": 0.3,
}
# Families kept out of training: the held-out pictures are drawn in them
# (tests/fixtures/heldout/make.py), and Arimo, Tinos and Cousine are the
# same designs as the Liberation faces.
# Faces that are no text at all (keycaps, initials) are not drawn either.
NOT_TEXT = ("keyboard", "initials")
HELD_OUT = ("taamey", "dorian", "hillel", "anka", "gan clm", "horev", "journal", "ezra", "noam",
            "amit", "liberation", "open sans", "roboto", "arimo", "tinos", "cousine")
# The plate typefaces, as scripts/setup.sh lays them out beside the sources.
FONT_DIRS = [os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".deps", "fonts")]

HINTING = [QFont.HintingPreference.PreferDefaultHinting, QFont.HintingPreference.PreferNoHinting,
           QFont.HintingPreference.PreferVerticalHinting,
           QFont.HintingPreference.PreferFullHinting]

_app = None


def qt_app(font_dirs=()):
    global _app
    if _app is None:
        _app = QGuiApplication.instance() or QGuiApplication(["render"])
        for d in list(FONT_DIRS) + list(font_dirs):
            if os.path.isdir(d):
                for name in sorted(os.listdir(d)):
                    if name.endswith((".ttf", ".otf")):
                        QFontDatabase.addApplicationFont(os.path.join(d, name))
    return _app


def held_out(family):
    name = family.lower()
    return any(h in name for h in HELD_OUT)


def available(families):
    have = set(QFontDatabase.families())
    return {f: w for f, w in families.items() if f in have and not held_out(f)}


def hebrew_families():
    """The weighted families above, and every other family on the system
    that writes Hebrew, the held-out ones left out."""
    found = available(HEBREW_FAMILIES)
    for f in QFontDatabase.families():
        if f in found or held_out(f) or any(n in f.lower() for n in NOT_TEXT):
            continue
        if QFontDatabase.WritingSystem.Hebrew not in QFontDatabase.writingSystems(f):
            continue
        # A family Qt splits by width and weight counts as one family in all.
        if f.startswith(("Noto Sans Hebrew ", "Noto Serif Hebrew ")):
            found[f] = 0.1
        elif f.startswith("Frank Ruhl Libre "):
            found[f] = 0.4
        elif f.startswith("Stam "):  # scribal hands, rare on screens
            found[f] = 0.3
        else:
            found[f] = 1
    return found


def weights_of(family):
    """The weights the family is made in (100 thin .. 900 black)."""
    got = set()
    for style in QFontDatabase.styles(family):
        if "italic" in style.lower() or "oblique" in style.lower():
            continue
        got.add(int(QFontDatabase.weight(family, style)))
    return sorted(got) or [400]


def pick(r, weighted):
    names = sorted(weighted)
    return r.choices(names, weights=[weighted[n] for n in names])[0]


def colours(r):
    """Text, ground and (for a selection) highlight colours."""
    dark = r.random() < 0.3
    if dark:
        g = r.randint(0, 60)
        ground = QColor(g + r.randint(0, 15), g + r.randint(0, 15), g + r.randint(0, 25))
        v = r.randint(170, 255)
        text = QColor(v, v, v)
        if r.random() < 0.2:
            text = QColor(r.randint(90, 255), r.randint(150, 255), r.randint(150, 255))
    else:
        g = r.randint(215, 255)
        ground = QColor(g - r.randint(0, 20), g - r.randint(0, 15), g - r.randint(0, 10))
        if r.random() < 0.15:
            ground = QColor(r.randint(150, 255), r.randint(150, 255), r.randint(150, 255))
        v = r.randint(0, 80)
        text = QColor(v, v, v)
        if r.random() < 0.2:
            text = QColor(r.randint(0, 160), r.randint(0, 100), r.randint(0, 200))
    if r.random() < 0.07:
        # Low contrast: grey text, placeholder text, disabled controls.
        gap = r.randint(45, 90)
        lum = ground.lightness()
        v = lum - gap if lum > 128 else lum + gap
        v = max(0, min(255, v))
        text = QColor(v, v, min(255, v + r.randint(0, 10)))
    select = QColor(r.randint(30, 90), r.randint(90, 160), r.randint(180, 255))
    return text, ground, select


def photo_ground(r, w, h):
    """A ground like a photograph or a video frame: smooth colour fields,
    blobs and a little grain, as an (h, w, 3) array."""
    rng = np.random.default_rng(r.randrange(1 << 30))
    cells = rng.integers(0, 256, (r.randint(2, 6), r.randint(3, 12), 3), dtype=np.uint8)
    base = Image.fromarray(cells).resize((w, h), Image.BICUBIC)
    a = np.asarray(base).astype(np.float32)
    for _ in range(r.randint(0, 6)):
        cx, cy = r.uniform(0, w), r.uniform(0, h)
        rad = r.uniform(0.05, 0.5) * max(w, h)
        yy, xx = np.ogrid[:h, :w]
        m = np.exp(-(((xx - cx) ** 2 + (yy - cy) ** 2) / (2 * rad * rad)))[..., None]
        a = a * (1 - 0.6 * m) + 0.6 * m * rng.integers(0, 256, 3)
    if r.random() < 0.5:
        # detail: edges and texture finer than the letters
        fine = rng.integers(0, 256, (max(2, h // 3), max(2, w // 3), 3), dtype=np.uint8)
        fine = np.asarray(Image.fromarray(fine).resize((w, h), Image.BILINEAR)).astype(np.float32)
        a = a * 0.7 + fine * 0.3
    a += rng.normal(0, r.uniform(0, 6), a.shape)
    return np.clip(a, 0, 255).astype(np.uint8)


def gradient_ground(r, w, h):
    c0 = np.array([r.randint(0, 255) for _ in range(3)], np.float32)
    c1 = np.array([r.randint(0, 255) for _ in range(3)], np.float32)
    angle = r.uniform(0, math.pi)
    yy, xx = np.mgrid[:h, :w].astype(np.float32)
    t = xx * math.cos(angle) + yy * math.sin(angle)
    t = (t - t.min()) / max(t.max() - t.min(), 1)
    return (c0 + (c1 - c0) * t[..., None]).astype(np.uint8)


def array_qimage(a):
    h, w = a.shape[:2]
    rgba = np.empty((h, w, 4), np.uint8)
    rgba[..., 0] = a[..., 2]
    rgba[..., 1] = a[..., 1]
    rgba[..., 2] = a[..., 0]
    rgba[..., 3] = 255
    img = QImage(rgba.data, w, h, 4 * w, QImage.Format.Format_RGB32)
    return img.copy()


def subpixel(rgb, r):
    """Colour fringes of subpixel antialiasing: red and blue taken a third
    of a pixel to either side."""
    a = rgb.astype(np.float32)
    out = a.copy()
    sign = 1 if r.random() < 0.8 else -1  # RGB or BGR panels
    left = np.concatenate([a[:, :1], a[:, :-1]], axis=1)
    right = np.concatenate([a[:, 1:], a[:, -1:]], axis=1)
    first, last = (left, right) if sign > 0 else (right, left)
    out[..., 0] = (2 * a[..., 0] + first[..., 0]) / 3
    out[..., 2] = (2 * a[..., 2] + last[..., 2]) / 3
    return np.clip(out + 0.5, 0, 255).astype(np.uint8)


NIKKUD = [chr(c) for c in range(0x05B0, 0x05BC) if c != 0x05BA] + ["\u05C7"]


def with_nikkud(r, text):
    """The text with vowel points (and now and then a dagesh) on its
    Hebrew letters; they are drawn but never read."""
    out = []
    for c in text:
        out.append(c)
        if "\u05D0" <= c <= "\u05EA":
            if r.random() < 0.15:
                out.append("\u05BC")
            if c == "\u05E9" and r.random() < 0.6:
                out.append(r.choice(["\u05C1", "\u05C2"]))
            if r.random() < 0.75:
                out.append(r.choice(NIKKUD))
    return "".join(out)


def qimage_rgb(img):
    """An RGB32 QImage as an (h, w, 3) array, red first."""
    w, h = img.width(), img.height()
    ptr = img.constBits()
    ptr.setsize(img.sizeInBytes())
    a = np.frombuffer(ptr, np.uint8).reshape(h, img.bytesPerLine())[:, : w * 4]
    a = a.reshape(h, w, 4)
    return a[:, :, [2, 1, 0]].copy()


def visual_order(line, text):
    """The characters of `text` ordered from the right of the picture to the
    left, spaces collapsed, as Qt placed their glyphs. Points (nikkud) are
    left out: they are drawn, not read."""
    placed = []
    for i, c in enumerate(text):
        if c != " " and c not in charset.CLASS_OF:
            continue
        runs = line.glyphRuns(i, 1)
        xs = [p.x() for run in runs for p in run.positions()]
        if not xs:
            continue
        # Characters drawn as one ligature glyph share a place; within a
        # left-to-right run the later one stands further right.
        ltr = charset.char_type(c) in (charset.L, charset.EN)
        placed.append((-sum(xs) / len(xs), -i if ltr else i, c))
    placed.sort()
    out = "".join(c for _, _, c in placed)
    return " ".join(out.split())


def engine_crop(rgb, box, r):
    """The crop of `rgb` around `box` (x0, y0, x1, y1) as the engine cuts it:
    a quarter of the box height each side, a tenth above and below (less
    now and then, as when a neighbouring box limits it), clipped to the
    picture."""
    x0, y0, x1, y1 = box
    h = y1 - y0
    side = 0.25 if r.random() < 0.8 else r.uniform(0.0, 0.25)
    left, right = side * h, (0.25 if r.random() < 0.8 else r.uniform(0.0, 0.25)) * h
    H, W = rgb.shape[:2]
    cx0 = max(0, math.floor(x0 - left))
    cy0 = max(0, math.floor(y0 - 0.1 * h))
    cx1 = min(W, math.ceil(x1 + right))
    cy1 = min(H, math.ceil(y1 + 0.1 * h))
    return rgb[cy0:cy1, cx0:cx1]


def to_recogniser(crop):
    """The crop scaled to 48 high as the engine draws it, dark on light, grey;
    and the canvas width the engine would give it."""
    ch, cw = crop.shape[:2]
    scaled = int(math.floor(cw * HEIGHT / max(ch, 1) + 0.5))
    bucket = min(max((max(scaled, 0) + 15) // 16 * 16, 32), MAX_WIDTH)
    drawn = max(min(bucket, scaled), 1)
    img = Image.fromarray(crop).resize((drawn, HEIGHT), Image.BILINEAR)
    a = np.asarray(img).astype(np.float32)
    lum = (77 * a[..., 0] + 150 * a[..., 1] + 29 * a[..., 2]) / 256.0
    border = np.concatenate([lum[0], lum[-1], lum[:, 0], lum[:, -1]])
    if border.mean() / 255.0 < 0.45:
        a = 255.0 - a
    grey = 0.299 * a[..., 0] + 0.587 * a[..., 1] + 0.114 * a[..., 2]
    return np.clip(grey + 0.5, 0, 255).astype(np.uint8), bucket


class Renderer:
    def __init__(self, font_dirs=(), plain=False, focus=False):
        """`plain`: lines as text views show them, in the faces named
        above on flat grounds only. `focus`: plain, at text view sizes,
        with the lines of `TextGen.focus_line` for two lines in three."""
        qt_app(font_dirs)
        self.gen = TextGen()
        plain = plain or focus
        self.plain = plain
        self.focus = focus
        self.hebrew_fonts = available(HEBREW_FAMILIES) if plain else hebrew_families()
        # Lines without Hebrew: the Latin faces and the Hebrew ones named
        # above, whose Latin letters are plain (many display families that
        # write Hebrew have decorative or odd Latin).
        self.latin_fonts = available(HEBREW_FAMILIES)
        self.latin_fonts.update(available(LATIN_FAMILIES))
        self.weights = {f: weights_of(f) for f in self.latin_fonts}

    def font(self, r, hebrew):
        family = pick(r, self.hebrew_fonts if hebrew else self.latin_fonts)
        f = QFont(family)
        k = r.random()
        # Interface text at 9-12 px is where most misreadings are.
        if self.focus and k < 0.8:
            px = r.randint(9, 16)  # text views and browsers
        elif k < 0.35:
            px = r.randint(9, 12)
        elif k < 0.7:
            px = r.randint(13, 18)
        elif k < 0.9:
            px = r.randint(19, 28)
        else:
            px = r.randint(29, 44)
        scale = 2 if r.random() < 0.25 else 1
        f.setPixelSize(px * scale)
        weights = self.weights.get(family, [400])
        k = r.random()
        heavy = px >= 24 and r.random() < 0.4  # titles and banners
        if heavy or k < 0.2:
            bold = [w for w in weights if w >= 600] or [700]
            f.setWeight(QFont.Weight(r.choice(bold)))
        elif k < 0.3 and len(weights) > 1:
            f.setWeight(QFont.Weight(r.choice(weights)))
        elif k < 0.33:
            f.setWeight(QFont.Weight.Light)
        if r.random() < 0.04:
            f.setItalic(True)
        f.setHintingPreference(r.choice(HINTING))
        if r.random() < 0.07:
            f.setStyleStrategy(QFont.StyleStrategy.NoAntialias)
        if r.random() < 0.05:
            f.setUnderline(True)
        return f, px * scale

    def sample(self, r, text=None, kind=None, keep_picture=False):
        """One rendered sample: dict(pixels, bucket, label, text, kind, px), or
        None when the line cannot be used. With keep_picture, also the whole
        picture (h, w, 3), the word box (x0, y0, x1, y1) it was cut around and
        the box of its ink."""
        if text is None:
            if self.focus and r.random() < 0.67:
                text, kind = self.gen.focus_line(r)
            else:
                text, kind = self.gen.line(r)
        text = "".join(charset.LABEL_FOLD.get(c, c) for c in text)
        if not text or any(c not in charset.CLASS_OF for c in text):
            return None
        hebrew = any(charset.char_type(c) == charset.R for c in text)
        drawn = with_nikkud(r, text) if hebrew and r.random() < 0.05 else text
        font, px = self.font(r, hebrew)
        layout = QTextLayout(drawn, font)
        option = QTextOption()
        option.setTextDirection(Qt.LayoutDirection.RightToLeft if hebrew
                                else Qt.LayoutDirection.LeftToRight)
        option.setWrapMode(QTextOption.WrapMode.NoWrap)
        layout.setTextOption(option)
        layout.beginLayout()
        line = layout.createLine()
        line.setLineWidth(100000)
        natural = line.naturalTextWidth()
        line.setLineWidth(math.ceil(natural) + 1)
        mx = r.uniform(0.3, 1.5) * px
        my = r.uniform(0.15, 0.8) * px
        line.setPosition(QPointF(mx, my))
        layout.endLayout()
        W = int(math.ceil(natural + 2 * mx)) + 2
        H = int(math.ceil(line.height() + 2 * my))
        if W < 4 or H < 4 or W > 6000:
            return None

        fg, bg, sel = colours(r)
        k = r.random()
        ground = "flat" if k < 0.78 or self.plain else "gradient" if k < 0.88 else "photo"
        if ground == "flat":
            img = QImage(W, H, QImage.Format.Format_RGB32)
            img.fill(bg)
        else:
            a = gradient_ground(r, W, H) if ground == "gradient" else photo_ground(r, W, H)
            img = array_qimage(a)
            lum = float(a.mean())
            v = 255 if lum < 110 or (lum < 170 and r.random() < 0.7) else r.randint(0, 40)
            fg = QColor(v, v, v) if r.random() < 0.8 else QColor(255, r.randint(200, 255), 0)
            bg = QColor(int(a[..., 0].mean()), int(a[..., 1].mean()), int(a[..., 2].mean()))
        outline = ground == "photo" and r.random() < 0.6 or ground != "flat" and r.random() < 0.15
        shadow = not outline and ground != "flat" and r.random() < 0.6

        formats = []
        if outline:
            fr = QTextLayout.FormatRange()
            fr.start, fr.length = 0, len(drawn)
            fmt = QTextCharFormat()
            dark = 255 - fg.lightness()
            fmt.setTextOutline(QPen(QColor(dark, dark, dark), max(1.0, px * r.uniform(0.04, 0.12))))
            fmt.setForeground(QBrush(fg))
            fr.format = fmt
            formats.append(fr)
        if r.random() < 0.05 and len(drawn) > 1:
            a0 = r.randrange(len(drawn))
            b0 = r.randint(a0 + 1, len(drawn))
            fr = QTextLayout.FormatRange()
            fr.start, fr.length = a0, b0 - a0
            fmt = QTextCharFormat()
            fmt.setBackground(QBrush(sel))
            fmt.setForeground(QBrush(QColor(255, 255, 255)))
            fr.format = fmt
            formats.append(fr)
        elif r.random() < 0.06 and len(drawn) > 2:
            # a spell-check squiggle under a word
            a0 = r.randrange(len(drawn) - 1)
            b0 = r.randint(a0 + 1, min(len(drawn), a0 + 10))
            fr = QTextLayout.FormatRange()
            fr.start, fr.length = a0, b0 - a0
            fmt = QTextCharFormat()
            fmt.setUnderlineStyle(QTextCharFormat.UnderlineStyle.SpellCheckUnderline)
            fmt.setUnderlineColor(QColor(r.randint(200, 255), 0, 0) if r.random() < 0.8
                                  else QColor(0, 0, 255))
            fr.format = fmt
            formats.append(fr)

        painter = QPainter(img)
        if shadow:
            painter.setPen(QColor(0, 0, 0) if fg.lightness() > 128 else QColor(255, 255, 255))
            d = max(1.0, px * r.uniform(0.04, 0.1))
            layout.draw(painter, QPointF(d, d))
        painter.setPen(fg)
        layout.draw(painter, QPointF(0, 0), formats)
        if r.random() < 0.04:
            # a rule under the line, as under a field or a tab
            y = my + line.height() + r.uniform(0.5, 0.6) * my
            painter.fillRect(QRectF(0, y, W, max(1.0, px / 14)), fg if r.random() < 0.5 else sel)
        painter.end()
        rgb = qimage_rgb(img)

        # Where the ink is, as the detector would box it: the same layout
        # drawn alone, black on white.
        mask = QImage(W, H, QImage.Format.Format_Grayscale8)
        mask.fill(QColor(255, 255, 255))
        mp = QPainter(mask)
        mp.setPen(QColor(0, 0, 0))
        layout.draw(mp, QPointF(0, 0))
        mp.end()
        mptr = mask.constBits()
        mptr.setsize(mask.sizeInBytes())
        ink = np.frombuffer(mptr, np.uint8).reshape(H, mask.bytesPerLine())[:, :W] < 160
        rows = np.flatnonzero(ink.any(axis=1))
        cols = np.flatnonzero(ink.any(axis=0))
        if len(rows) == 0:
            return None
        y0, y1, x0, x1 = rows[0], rows[-1] + 1, cols[0], cols[-1] + 1
        ih = max(y1 - y0, px * 0.5)
        box = (x0 - r.uniform(-0.05, 0.4) * ih, y0 - r.uniform(-0.05, 0.3) * ih,
               x1 + r.uniform(-0.05, 0.4) * ih, y1 + r.uniform(-0.05, 0.3) * ih)

        # Screen-capture damage, on the whole picture as a capture has it.
        if r.random() < 0.15 and font.styleStrategy() != QFont.StyleStrategy.NoAntialias:
            rgb = subpixel(rgb, r)
        pil = Image.fromarray(rgb)
        k = r.random()
        if k < 0.1:
            pil = pil.filter(ImageFilter.GaussianBlur(r.uniform(0.3, 0.9)))
        elif k < 0.3:
            buf = io.BytesIO()
            pil.save(buf, "JPEG", quality=r.randint(40, 90))
            pil = Image.open(io.BytesIO(buf.getvalue())).convert("RGB")
        rgb = np.asarray(pil)
        if r.random() < 0.08:
            noise = np.random.default_rng(r.randrange(1 << 30)).normal(0, r.uniform(2, 8), rgb.shape)
            rgb = np.clip(rgb + noise, 0, 255).astype(np.uint8)

        crop = engine_crop(rgb, box, r)
        if crop.shape[0] < 4 or crop.shape[1] < 4:
            return None
        pixels, bucket = to_recogniser(crop)
        if pixels.shape[1] >= MAX_WIDTH:
            return None
        label = visual_order(line, drawn)
        logical = " ".join(text.split())
        if not label:
            return None
        out = dict(pixels=pixels, bucket=bucket, label=label, text=logical, kind=kind, px=px)
        if keep_picture:
            out.update(picture=rgb, box=box, ink=(x0, y0, x1, y1))
        return out


def write_shard(path, samples):
    pixels = np.concatenate([s["pixels"].reshape(-1) for s in samples])
    widths = np.array([s["pixels"].shape[1] for s in samples], np.int32)
    tmp = path + ".tmp.npz"
    np.savez(tmp, pixels=pixels, widths=widths,
             buckets=np.array([s["bucket"] for s in samples], np.int32),
             labels=np.array([s["label"] for s in samples]),
             texts=np.array([s["text"] for s in samples]),
             kinds=np.array([s["kind"] for s in samples]),
             px=np.array([s["px"] for s in samples], np.int32))
    os.replace(tmp, path)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--seed", type=int, required=True)
    ap.add_argument("--first", type=int, default=0)
    ap.add_argument("--shards", type=int, default=1000000)
    ap.add_argument("--stride", type=int, default=1, help="render every stride-th shard")
    ap.add_argument("--size", type=int, default=2000)
    ap.add_argument("--plain", action="store_true",
                    help="only the common screen faces, on flat grounds")
    ap.add_argument("--focus", action="store_true",
                    help="plain, at text view sizes, with many look-alike endings")
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    renderer = Renderer(plain=args.plain, focus=args.focus)
    for index in range(args.first, args.first + args.shards * args.stride, args.stride):
        path = os.path.join(args.out, f"shard-{args.seed}-{index:05d}.npz")
        if os.path.exists(path):
            continue
        r = random.Random(args.seed * 1_000_003 + index)
        samples = []
        t0 = time.time()
        while len(samples) < args.size:
            s = renderer.sample(r)
            if s is not None:
                samples.append(s)
        write_shard(path, samples)
        print(f"{path}: {len(samples)} in {time.time() - t0:.1f}s", flush=True)


if __name__ == "__main__":
    main()
