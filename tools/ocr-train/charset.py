"""The recogniser's classes, and the rule that turns the order the network
reads in (the crop from its right edge to its left) into logical order.

Class 0 is the CTC blank, classes 1..k are the lines of the charset file in
order, class k+1 is a space: that is how the reading engine decodes.

The network itself only ever learns a monotonic task: it emits the
characters in the order they stand in the picture, right to left. Hebrew read
that way is already in logical order; a left-to-right run (Latin words,
numbers, dates, times) comes out reversed. `to_logical` reverses those runs
back. The exported graph applies the same rule to its per-step classes, so
the engine's greedy decoding gets logical order straight away.
"""

HEBREW_LETTERS = [chr(c) for c in range(0x05D0, 0x05EB)]  # alef .. tav, finals included
HEBREW_MARKS = ["\u05F3", "\u05F4", "\u05BE"]  # geresh, gershayim, maqaf
DIGITS = [chr(c) for c in range(ord("0"), ord("9") + 1)]
LATIN = [chr(c) for c in range(ord("A"), ord("Z") + 1)] + [chr(c) for c in range(ord("a"), ord("z") + 1)]
SYMBOLS = list("₪$€%:/.,-()\"'!?+@#&*_;=[]|") + ["\u2013"]  # en dash last
# Characters of everyday screens added later. They come after the first set,
# so the classes of a network trained on that set keep their numbers: its
# output layer grows by new rows before the space.
MORE_SYMBOLS = list("°©®™…№§±×÷£•·—~^{}<>\\«»`")

CHARSET = HEBREW_LETTERS + HEBREW_MARKS + DIGITS + LATIN + SYMBOLS + MORE_SYMBOLS
# The classes of the first set (blank, its characters, then the space).
FIRST_SET_CLASSES = len(HEBREW_LETTERS + HEBREW_MARKS + DIGITS + LATIN + SYMBOLS) + 2
SPACE_CLASS = len(CHARSET) + 1
NUM_CLASSES = len(CHARSET) + 2

CLASS_OF = {c: i + 1 for i, c in enumerate(CHARSET)}
CLASS_OF[" "] = SPACE_CLASS

# Characters written in training text that the network reads as another
# class: the engine turns geresh and gershayim into ASCII quotes anyway, and
# the two are drawn almost alike, so the labels use the ASCII ones.
LABEL_FOLD = {"\u05F3": "'", "\u05F4": '"', "\u2019": "'", "\u201C": '"', "\u201D": '"'}

# Directional types, a small subset of the Unicode bidirectional classes,
# enough for the characters above.
R, L, EN, SEP, TERM, NEUTRAL = range(6)


def char_type(c):
    if "\u0590" <= c <= "\u05FF":
        return R
    if c.isascii() and c.isalpha():
        return L
    if c.isdigit():
        return EN
    if c in ":/.,-+":  # separators that join two digits when alone between them
        return SEP
    if c in "%₪$€#°£±":  # terminators that join a number they touch
        return TERM
    return NEUTRAL


def class_types():
    """The directional type of every class, blank and space included."""
    types = [NEUTRAL] * NUM_CLASSES
    for c, k in CLASS_OF.items():
        types[k] = char_type(c)
    return types


def charset_text():
    return "".join(c + "\n" for c in CHARSET)


def encode(text):
    return [CLASS_OF[c] for c in text]


def decode(classes):
    inverse = {k: c for c, k in CLASS_OF.items()}
    return "".join(inverse[k] for k in classes)


def ltr_flags(types):
    """For a sequence of directional types in reading order (blanks
    removed), which positions belong to a left-to-right run.

    Letters and digits always do. A neutral between two strong
    left-to-right characters (letters, or a letter and a number) does; a
    separator alone between two digits does; a terminator touching a digit
    does. Everything else, Hebrew included, does not. The rule is symmetric
    under reversal, so it finds the same runs in either order."""
    n = len(types)
    prev_strong = [None] * n
    last = None
    for i, t in enumerate(types):
        prev_strong[i] = last
        if t in (R, L, EN):
            last = t
    next_strong = [None] * n
    last = None
    for i in range(n - 1, -1, -1):
        next_strong[i] = last
        if types[i] in (R, L, EN):
            last = types[i]
    flags = []
    for i, t in enumerate(types):
        if t in (L, EN):
            flags.append(True)
            continue
        if t == R:
            flags.append(False)
            continue
        before = types[i - 1] if i > 0 else None
        after = types[i + 1] if i + 1 < n else None
        p, q = prev_strong[i], next_strong[i]
        joined = (p == L and q in (L, EN)) or (p in (L, EN) and q == L)
        if t == SEP and before == EN and after == EN:
            joined = True
        if t == TERM and (before == EN or after == EN):
            joined = True
        flags.append(joined)
    return flags


def to_logical(read):
    """`read` (characters in the order of the picture from right to left)
    in logical order: each left-to-right run reversed in place, or the
    whole text reversed when it holds no Hebrew at all (a crop without
    Hebrew is read as a left-to-right line)."""
    types = [char_type(c) for c in read]
    if R not in types:
        return read[::-1]
    flags = ltr_flags(types)
    out = list(read)
    i = 0
    while i < len(read):
        if not flags[i]:
            i += 1
            continue
        j = i
        while j + 1 < len(read) and flags[j + 1]:
            j += 1
        out[i : j + 1] = out[i : j + 1][::-1]
        i = j + 1
    return "".join(out)
