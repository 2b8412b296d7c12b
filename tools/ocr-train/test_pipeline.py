#!/usr/bin/python3
"""Checks of the data pipeline and of the reordering the exported graph does.
Run by hand (python3 tools/ocr-train/test_pipeline.py): it needs PyQt6,
PyTorch and the Debian fonts, which the project's tests do not install."""

import os
import random
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import charset  # noqa: E402


class LogicalOrder(unittest.TestCase):
    # (what the picture shows read from its right edge, the logical text)
    CASES = [
        ("שלום", "שלום"),
        ("dlrow olleH", "Hello world"),
        ("03:21", "12:30"),
        ("שלום htimS nhoJ עולם", "שלום John Smith עולם"),
        ("מחיר 03:21 - 00:31 היום", "מחיר 12:30 - 13:00 היום"),
        ("51 enohPi חדש", "iPhone 15 חדש"),
        ("(שלום) %05 21₪", "(שלום) 50% ₪12"),
        ("טלפון 7654321-050", "טלפון 050-1234567"),
        ("תאריך 4202/50/21.", "תאריך 12/05/2024."),
        ("+7654-321-05-279 חייגו", "+972-50-123-4567 חייגו"),
    ]

    def test_rule_on_strings(self):
        for read, logical in self.CASES:
            with self.subTest(read=read):
                self.assertEqual(charset.to_logical(read), logical)

    def test_graph_matches_rule(self):
        """The exported graph reorders steps, blanks and repeated steps among
        them, so that greedy decoding gives what the rule gives: on the
        table's cases and on generated lines of every kind."""
        import torch
        import model
        from textgen import TextGen

        gen = TextGen()
        r = random.Random(5)
        generated = []
        while len(generated) < 300:
            text, _ = gen.line(r)
            if all(c in charset.CLASS_OF for c in text):
                generated.append((text, charset.to_logical(text)))
        types = torch.tensor(charset.class_types())
        for read, logical in self.CASES + generated:
            steps = []
            for k in charset.encode(read):
                # two equal characters in a row need a blank between them
                gap = r.randint(1 if steps and steps[-1] == k else 0, 2)
                steps += [0] * gap + [k] * r.randint(1, 3)
            steps += [0] * r.randint(0, 3)
            best = torch.tensor([steps])
            index = model.logical_order_index(best, types)
            reordered = torch.gather(best, 1, index)[0].tolist()
            out, prev = [], -1
            for c in reordered:
                if c != 0 and c != prev:
                    out.append(c)
                prev = c
            with self.subTest(read=read):
                self.assertEqual(charset.decode(out), logical)


class Rendering(unittest.TestCase):
    def test_qt_order_comes_back(self):
        """Lines drawn by Qt, read right to left from its glyph positions,
        come back to their text through the rule, but for the cases a picture
        cannot tell apart (a number just before a Latin word)."""
        from render import Renderer

        renderer = Renderer()
        r = random.Random(11)
        lines = [("שלום John Smith עולם", "mixed"), ("מחיר 12:30 - 13:00 היום", "mixed"),
                 ("Hello world", "latin"), ("12/05/2024", "numbers"),
                 ('צה"ל שלח 3 טנקים', "mixed"), ("₪49.90 בלבד", "mixed"),
                 ("נפגשים ל-13:00 בערב", "mixed"), ("dana.levi_2@walla.co.il", "latin"),
                 ("C:\\Users\\dana\\report_2024.pdf", "latin"), ("Ctrl+Shift+{", "latin"),
                 ("היום 25°C בצהריים", "mixed"), ("יום ב' — שיעור №3", "mixed"),
                 ("© 2024 כל הזכויות שמורות", "mixed"), ("{x: 5} <y>", "latin")]
        for text, kind in lines:
            s = None
            while s is None:
                s = renderer.sample(r, text, kind)
            with self.subTest(text=text):
                self.assertEqual(s["pixels"].shape[0], 48)
                self.assertEqual(charset.to_logical(s["label"]), text)

    def test_points_are_drawn_not_read(self):
        """Nikkud drawn on a line leaves its label as the bare letters."""
        from PyQt6.QtGui import QFont, QTextLayout
        from render import Renderer, visual_order, with_nikkud

        Renderer()
        text = "שלום עולם 12:30"
        drawn = with_nikkud(random.Random(2), text)
        self.assertNotEqual(drawn, text)
        layout = QTextLayout(drawn, QFont("Noto Sans Hebrew"))
        layout.beginLayout()
        line = layout.createLine()
        line.setLineWidth(10000)
        layout.endLayout()
        self.assertEqual(charset.to_logical(visual_order(line, drawn)), text)

    def test_crops_are_dark_on_light(self):
        """Light text on a dark ground reaches the network inverted, as the
        engine inverts it: the crop's border is light."""
        from render import Renderer

        renderer = Renderer()
        r = random.Random(3)
        for _ in range(40):
            s = renderer.sample(r)
            if s is None:
                continue
            p = s["pixels"].astype(float)
            border = list(p[0]) + list(p[-1]) + list(p[:, 0]) + list(p[:, -1])
            self.assertGreater(sum(border) / len(border), 255 * 0.4)


if __name__ == "__main__":
    unittest.main()
