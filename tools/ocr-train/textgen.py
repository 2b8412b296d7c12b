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


def clip(text, most=48):
    """The line cut to at most `most` characters at a space: a word cut in
    the middle would end in a letter's middle form where its final form
    belongs, and teach that."""
    if len(text) <= most:
        return text.strip()
    cut = text[: most + 1].rpartition(" ")[0].strip()
    return cut or text[:most].strip()


def _hebrew_ok(w):
    return all("\u05D0" <= c <= "\u05EA" or c in "\"'" for c in w) and len(w) <= 14


def _latin_ok(w):
    return w.isascii() and w.isalpha() and 2 <= len(w) <= 12


class TextGen:
    def __init__(self):
        self.hebrew = _load_words(HEBREW_DIC, _hebrew_ok)
        self.latin = _load_words(ENGLISH_DIC, _latin_ok)
        self.short_hebrew = [w for w in self.hebrew if len(w) <= 5]
        # Words ending in a final nun: a nun read as a vav at the end of a
        # word is a common misreading, so they come up more often.
        self.final_nun = [w for w in self.hebrew if w.endswith("\u05DF")]
        # Words by their last letter, for the endings that small screen text
        # draws alike: samekh and final mem (both closed), final nun and vav,
        # vav and zayin. The dictionary has twenty words ending in final mem
        # for each one ending in samekh, so without help a closed letter at
        # the end of a word is taken for a final mem.
        self.by_last = {c: [w for w in self.hebrew if w.endswith(c)] for c in "סםןוזיט"}
        # and everyday ones, which the dictionary's inflections drown
        self.common_last = {
            "ס": "קורס טופס אוטובוס סטטוס בונוס פרס כיס בסיס הדפס אינדקס נכס מס דפוס תהליכים "
                 "קורס טקס בוס פוקוס אוטובוס ויזה פלוס מינוס קמפוס אולפנס אתוס".split(),
            "ם": "שלום יום מקום לכולם היום עולם שם גם אם מים חיים אנשים מילים קבצים".split(),
            "ן": "אין כאן נזמין מזמין לחצן חשבון עדכון זמן מסמך ניסיון מכשיר לבן עניין".split(),
            "ו": "הוא שלו אותו עכשיו עליו כתבו בואו נסו לחצו שמרו קראו".split(),
            "ז": "אז עוז מחוז אחוז גז זוז רמז תפוז ארגז".split(),
        }
        self.common_last = {k: [w for w in v if w.endswith(k)] for k, v in self.common_last.items()}
        self.lower_latin = [w.lower() for w in self.latin if len(w) <= 8]

    # --- single tokens -------------------------------------------------
    def heb(self, r):
        k = r.random()
        if k < 0.06:
            return self.abbreviation(r)
        if k < 0.14:
            return r.choice(self.final_nun)
        if k < 0.17:
            return self.joined_prefix(r)
        w = r.choice(self.short_hebrew if r.random() < 0.4 else self.hebrew)
        return w

    def abbreviation(self, r):
        """A letter with a geresh (ב', ח'), a range of them (א'-ה'), or an
        acronym with gershayim (written with the ASCII quotes the labels use)."""
        letters = "אבגדהוזחטיכלמנסעפצקרשת"
        k = r.random()
        if k < 0.55:
            return r.choice(letters) + "'"
        if k < 0.7:
            a, b = sorted(r.sample(range(10), 2))
            return f"{letters[a]}'-{letters[b]}'"
        if k < 0.85:
            return r.choice(["יום ", "כיתה ", "שלב ", "חלק ", "סעיף ", "פרק "]) + r.choice(letters) + "'"
        w = r.choice(self.short_hebrew)
        if len(w) < 2:
            return w
        return w[:-1] + '"' + w[-1].replace("ן", "נ").replace("ם", "מ").replace("ך", "כ") \
            .replace("ף", "פ").replace("ץ", "צ")

    def joined_prefix(self, r):
        """A prefix letter joined by a hyphen or maqaf to a number, a time or
        a Latin word: ל-13:00, ב-1, כ-PDF."""
        prefix = r.choice(["ל", "ב", "כ", "מ", "ה", "ו", "ש", "מה", "של", "וב"])
        joiner = "-" if r.random() < 0.8 else "\u05BE"
        what = r.choice([self.time, self.number, self.lat, self.date, self.price])(r)
        return prefix + joiner + what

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
        f = r.choices([self.number, self.date, self.time, self.price, self.phone, self.lat,
                       self.symbol_token, self.screen_latin],
                      weights=[3, 2, 2, 2, 1, 4, 1.5, 1])[0]
        return f(r)

    # --- screen text: addresses, files, keys, signs --------------------
    def email(self, r):
        user = r.choice(self.lower_latin)
        k = r.random()
        if k < 0.4:
            user += r.choice([".", "_", "-", ""]) + r.choice(self.lower_latin)
        elif k < 0.6:
            user += str(r.randint(1, 999))
        host = r.choice(self.lower_latin) + r.choice([".co.il", ".com", ".org.il", ".net", ".ac.il",
                                                      ".gov.il", ".io", ".org"])
        if r.random() < 0.3:
            host = r.choice(["gmail.com", "walla.co.il", "outlook.com", "yahoo.com"])
        return f"{user}@{host}"

    def url(self, r):
        scheme = r.choice(["https://", "https://www.", "http://", "www.", ""])
        host = r.choice(self.lower_latin) + r.choice([".co.il", ".com", ".org", ".gov.il", ".net"])
        path = ""
        for _ in range(r.choice([0, 1, 1, 2, 3])):
            path += "/" + r.choice(self.lower_latin + [str(r.randint(1, 9999))])
        if r.random() < 0.2:
            path += f"?{r.choice(self.lower_latin)}={r.randint(1, 999)}"
        if r.random() < 0.1:
            path += "#" + r.choice(self.lower_latin)
        return scheme + host + path

    def filename(self, r):
        stem = r.choice(self.latin)
        k = r.random()
        if k < 0.3:
            stem += r.choice(["_", "-", ""]) + r.choice(self.lower_latin)
        elif k < 0.5:
            stem += f"_{r.randint(1, 2035)}"
        elif k < 0.6:
            stem = r.choice(["IMG", "DSC", "Scan", "report", "backup"]) + f"_{r.randint(1, 9999):04d}"
        name = stem + r.choice([".pdf", ".docx", ".xlsx", ".txt", ".png", ".jpg", ".zip", ".cpp",
                                ".h", ".py", ".json", ".md", ".odt", ".tar.gz", ".sh"])
        if r.random() < 0.25:
            folder = r.choice(["~/", "/home/", "C:\\Users\\", "./", "../", "/tmp/", "~/Documents/"])
            name = folder + (r.choice(self.lower_latin) + "/" if r.random() < 0.4 else "") + name
        return name

    def keys(self, r):
        mods = r.sample(["Ctrl", "Shift", "Alt", "Super", "Cmd", "Fn"], r.choice([1, 1, 2, 3]))
        key = r.choice(list("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") +
                       ["F1", "F5", "F11", "F12", "Tab", "Enter", "Esc", "Del", "Home", "End",
                        "PgUp", "PgDn", "Space", "+", "-", "=", "/", "\\", "[", "]", "`", "~"])
        return r.choice(["+", "+", "-"]).join(mods + [key])

    def code(self, r):
        a, b = r.choice(self.lower_latin), r.choice(self.lower_latin)
        n = r.randint(0, 99)
        return r.choice([
            f"{a}({b});", f"{a}[{n}] = {b};", f"{{{a}: {n}}}", f"<{a}>", f"</{a}>",
            f"{a} -> {b}", f"{a} <= {n}", f"{a} >= {n}", f"{a} != {b}", f"{a} == {b}",
            f"${a}", f"${{{a}}}", f"~/{a}", f"{a}^{n % 9 + 1}", f"`{a}`", f"#{a}", f"{a}_{b}",
            f"{a}\\{b}", f"#{n:02x}{r.randint(0, 255):02x}{r.randint(0, 255):02X}", f"@{a}",
            f"{a} && {b}", f"{a} || {b}", f"{a}++", f"--{a}", f"{a}|{b}", f"{a}={n}",
        ])

    def screen_latin(self, r):
        return r.choices([self.email, self.url, self.filename, self.keys, self.code],
                         weights=[3, 3, 3, 2, 2])[0](r)

    def symbol_token(self, r):
        """The signs of everyday screens, as they stand beside words and numbers."""
        n = r.randint(0, 99)
        return r.choice([
            f"{r.randint(-20, 45)}°", f"{r.randint(-20, 45)}°C", f"{n}°F", "©", f"© {r.randint(1990, 2035)}",
            "®", "™", f"{r.choice(self.latin).capitalize()}®", f"{r.choice(self.latin).capitalize()}™",
            "…", f"№ {r.randint(1, 999)}", f"№{n}", f"§ {n}", f"§{n}", f"±{n}", f"± {n}.{r.randint(0, 9)}",
            f"{n}×{r.randint(1, 99)}", f"{n} × {r.randint(1, 99)}", f"{n} ÷ {r.randint(1, 9)}",
            f"£{r.randint(1, 999)}", f"£{n}.{r.randint(0, 99):02d}", "•", "·", "—", "~", f"~{n}",
            f"«{r.choice(self.short_hebrew)}»", f"<{n}>", f"{{{n}}}", "^", "\\", "`",
        ])

    def decorate_screen(self, r, w):
        """Marks that stand next to a word on screens, from the added set."""
        k = r.random()
        if k < 0.03:
            return w + "…"
        if k < 0.045:
            return "«" + w + "»"
        if k < 0.055:
            return "<" + w + ">"
        if k < 0.065:
            return "{" + w + "}"
        return w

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
        return self.decorate_screen(r, w)

    # --- lines that teach look-alike endings -------------------------------
    FOCUS_ENDINGS = {"ס": 2, "ם": 2, "ן": 2, "ו": 1.5, "ז": 1, "י": 0.7, "ט": 0.7}

    def focus_word(self, r):
        k = r.random()
        if k < 0.15:
            # a letter with a geresh, the mark that small text turns into a yod
            letters = "אבגדהוזחטיכלמנסעפצקרשת"
            if r.random() < 0.6:
                return r.choice(["יום ", "כיתה ", "שלב ", "חלק ", "סעיף ", "פרק ", "שנה ", "קומה ",
                                 "אולם ", "כרך "]) + r.choice(letters) + "'"
            return r.choice(letters) + "'"
        if k < 0.85:
            ends = sorted(self.FOCUS_ENDINGS)
            end = r.choices(ends, weights=[self.FOCUS_ENDINGS[e] for e in ends])[0]
            common = self.common_last.get(end)
            w = r.choice(common if common and r.random() < 0.35 else self.by_last[end])
            if r.random() < 0.2 and len(w) <= 8:
                w = r.choice("בלהומש") + w
            return w
        return self.heb(r)

    def version(self, r):
        parts = [r.randint(0, 12), r.randint(0, 20)] + ([r.randint(0, 30)] if r.random() < 0.6 else [])
        if r.random() < 0.4:  # ones, which small Latin text turns into an l
            parts[r.randrange(len(parts))] = r.choice([1, 1, 11, 10, 21])
        return ("v" if r.random() < 0.15 else "") + ".".join(map(str, parts))

    def release_line(self, r):
        """A Latin line of a changelog, an about box or a status bar, with
        a version and a date (`Version 2.4.1 released on 12/05/2024`)."""
        words = [r.choice(["Version", "version", "Release", "Build", "Update", "Kernel", "Firefox",
                           "Python", "LibreOffice", "Qt", r.choice(self.latin).capitalize()]),
                 self.version(r)]
        for _ in range(r.choice([0, 1, 2, 2, 3])):
            words.append(r.choice(self.lower_latin))
        if r.random() < 0.6:
            words.append(r.choice([self.date, self.time, self.number])(r))
        return clip(" ".join(words))

    def focus_line(self, r):
        """A line as a text view shows it, full of words ending in the
        letters above and of abbreviations with a geresh; now and then a
        Latin word, a number or a version right after such a word
        (`בקורס Python`); one in six a Latin release line."""
        if r.random() < 0.17:
            return self.release_line(r), "latin"
        n = r.choice([1, 2, 3, 3, 4, 4, 5, 6])
        words = [self.decorate(r, self.focus_word(r)) if r.random() < 0.4 else self.focus_word(r)
                 for _ in range(n)]
        kind = "hebrew"
        if r.random() < 0.4:
            k = r.random()
            extra = (self.lat(r) if k < 0.5 else self.number(r) if k < 0.7 else
                     f"{r.randint(1, 9)}.{r.randint(0, 12)}.{r.randint(0, 9)}" if k < 0.8 else
                     self.time(r) if k < 0.9 else self.date(r))
            words.insert(r.randrange(1, len(words) + 1), extra)
            kind = "mixed"
        return clip(" ".join(words)), kind

    # --- lines -------------------------------------------------------------
    def line(self, r):
        """A (text, kind) pair; kind is 'hebrew', 'mixed', 'numbers' or 'latin'."""
        k = r.random()
        if k < 0.38:
            n = r.choice([1, 1, 2, 2, 3, 3, 4, 5, 6])
            words = [self.decorate(r, self.heb(r)) for _ in range(n)]
            kind = "hebrew"
            if r.random() < 0.15:
                words.insert(r.randrange(len(words) + 1), r.choice(["-", "–", "|", ":", "—", "•", "·"]))
            if r.random() < 0.05:
                words.insert(0, r.choice(["•", "·", "—", "§", "№"]))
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
        elif k < 0.94:
            n = r.choice([1, 1, 2, 3, 4])
            words = [self.decorate(r, self.lat(r)) for _ in range(n)]
            if r.random() < 0.3:
                words.append(self.non_hebrew(r))
            kind = "latin"
        else:
            # e-mail addresses, URLs, file names, key combinations, code
            words = [self.screen_latin(r)]
            if r.random() < 0.3:
                words.insert(r.randrange(2), self.decorate(r, self.lat(r)))
            kind = "latin"
        text = " ".join(words)
        if any("\u0590" <= c <= "\u05FF" for c in text):
            if kind in ("numbers", "latin"):
                kind = "mixed"
        elif kind in ("hebrew", "mixed"):
            kind = "latin"
        return clip(text), kind
