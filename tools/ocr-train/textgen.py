"""Lines of screen-like text: Hebrew words from the system's Hebrew spelling
dictionary mixed with generated numbers, dates, times, prices, phone numbers
and Latin words. Everything is drawn from the `random.Random` passed in, so a
seed gives the same lines every time."""

import random

HEBREW_DIC = "/usr/share/hunspell/he_IL.dic"
ENGLISH_DIC = "/usr/share/hunspell/en_US.dic"


def _load_words(path, keep):
    words = []
    with open(path, encoding="utf-8", errors="replace") as f:
        next(f)  # the first line is the count
        for line in f:
            w = line.split("/", 1)[0].strip()
            if w and keep(w):
                words.append(w)
    return sorted(set(words))


def _hebrew_ok(w):
    return all("\u05D0" <= c <= "\u05EA" or c in "\"'" for c in w) and len(w) <= 14


def _latin_ok(w):
    return w.isascii() and w.isalpha() and 2 <= len(w) <= 12


class TextGen:
    def __init__(self):
        self.hebrew = _load_words(HEBREW_DIC, _hebrew_ok)
        self.latin = _load_words(ENGLISH_DIC, _latin_ok)
        self.short_hebrew = [w for w in self.hebrew if len(w) <= 5]

    # --- single tokens -------------------------------------------------
    def heb(self, r):
        w = r.choice(self.short_hebrew if r.random() < 0.4 else self.hebrew)
        return w

    def lat(self, r):
        w = r.choice(self.latin)
        k = r.random()
        if k < 0.25:
            w = w.capitalize()
        elif k < 0.33:
            w = w.upper()
        elif k < 0.36:
            w = r.choice(["iPhone", "USB-C", "Wi-Fi", "PDF", "Google", "Linux", "OK", "WhatsApp",
                          "Excel", "Windows", "email", "Zoom", "HD", "4K", "A4", "GPS", "Bluetooth"])
        return w

    def number(self, r):
        k = r.random()
        if k < 0.35:
            return str(r.randint(0, 999 if r.random() < 0.7 else 99999))
        if k < 0.5:
            return f"{r.randint(1, 999)},{r.randint(0, 999):03d}"
        if k < 0.7:
            return f"{r.randint(0, 999)}.{r.randint(0, 99):0{r.choice([1, 2])}d}"
        if k < 0.85:
            return f"{r.randint(1, 100)}%"
        return str(r.randint(1900, 2035))

    def date(self, r):
        d, m, y = r.randint(1, 31), r.randint(1, 12), r.randint(1990, 2035)
        sep = r.choice("/./-" if r.random() < 0.8 else "..")
        k = r.random()
        if k < 0.4:
            return f"{d:02d}{sep}{m:02d}{sep}{y}"
        if k < 0.7:
            return f"{d}{sep}{m}{sep}{y % 100:02d}"
        if k < 0.85:
            return f"{y}-{m:02d}-{d:02d}"
        return f"{d}{sep}{m}"

    def time(self, r):
        h, m, s = r.randint(0, 23), r.randint(0, 59), r.randint(0, 59)
        if r.random() < 0.8:
            return f"{h:02d}:{m:02d}" if r.random() < 0.6 else f"{h}:{m:02d}"
        return f"{h:02d}:{m:02d}:{s:02d}"

    def price(self, r):
        v = r.randint(1, 9999) if r.random() < 0.7 else r.randint(1, 999)
        cents = f".{r.randint(0, 99):02d}" if r.random() < 0.4 else ""
        cur = r.choice(["₪", "₪", "₪", "$", "€"])
        k = r.random()
        if k < 0.4:
            return f"{cur}{v}{cents}"
        if k < 0.7:
            return f"{v}{cents} {cur}"
        if k < 0.85:
            return f"{v}{cents}{cur}"
        return f'{v} ש"ח'

    def phone(self, r):
        k = r.random()
        if k < 0.5:
            return f"05{r.randint(0, 9)}-{r.randint(0, 9999999):07d}"
        if k < 0.75:
            return f"0{r.choice([2, 3, 4, 8, 9])}-{r.randint(0, 9999999):07d}"
        if k < 0.9:
            return f"05{r.randint(0, 9)}-{r.randint(0, 999):03d}-{r.randint(0, 9999):04d}"
        return f"*{r.randint(1000, 9999)}"

    def non_hebrew(self, r):
        f = r.choices([self.number, self.date, self.time, self.price, self.phone, self.lat],
                      weights=[3, 2, 2, 2, 1, 4])[0]
        return f(r)

    def decorate(self, r, w):
        k = r.random()
        if k < 0.08:
            return w + r.choice([",", ".", ":", "!", "?", ";"])
        if k < 0.1:
            return "(" + w + ")"
        if k < 0.12:
            return '"' + w + '"'
        if k < 0.13:
            return w + "..."
        return w

    # --- lines -------------------------------------------------------------
    def line(self, r):
        """A (text, kind) pair; kind is 'hebrew', 'mixed', 'numbers' or 'latin'."""
        k = r.random()
        if k < 0.38:
            n = r.choice([1, 1, 2, 2, 3, 3, 4, 5, 6])
            words = [self.decorate(r, self.heb(r)) for _ in range(n)]
            kind = "hebrew"
            if r.random() < 0.15:
                words.insert(r.randrange(len(words) + 1), r.choice(["-", "–", "|", ":"]))
        elif k < 0.7:
            n = r.choice([1, 2, 2, 3, 3, 4, 5])
            words = [self.decorate(r, self.heb(r)) for _ in range(n)]
            for _ in range(r.choice([1, 1, 1, 2])):
                words.insert(r.randrange(len(words) + 1), self.non_hebrew(r))
            if r.random() < 0.2:
                # a run of several left-to-right words inside Hebrew
                words.insert(r.randrange(len(words) + 1),
                             " ".join(self.lat(r) for _ in range(r.randint(2, 3))))
            kind = "mixed"
        elif k < 0.87:
            n = r.choice([1, 1, 1, 2, 3])
            words = [r.choice([self.number, self.date, self.time, self.price, self.phone])(r)
                     for _ in range(n)]
            if n >= 2 and r.random() < 0.3:
                words.insert(1, "-")
            kind = "numbers"
        else:
            n = r.choice([1, 1, 2, 3, 4])
            words = [self.decorate(r, self.lat(r)) for _ in range(n)]
            if r.random() < 0.3:
                words.append(self.non_hebrew(r))
            kind = "latin"
        text = " ".join(words)
        if any("\u0590" <= c <= "\u05FF" for c in text):
            if kind in ("numbers", "latin"):
                kind = "mixed"
        elif kind in ("hebrew", "mixed"):
            kind = "latin"
        return text[:48].strip(), kind
