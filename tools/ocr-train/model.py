"""The recogniser networks, and the graph that wraps one for the engine.

A network takes grey crops (n, 1, 48, L) with values in [-1, 1], turns them
so that time runs from the crop's right edge, and gives CTC class scores
(n, L/4, classes): the characters in the order they stand from right to left.

`EngineGraph` is what gets exported: it takes the engine's input (n, 3, 48, L),
planes blue, green, red, turns it grey, runs the network, and gives
probabilities (n, L/4, classes) whose greedy reading is in logical order:
left-to-right runs found from each step's best class are put back in order
by reversing their steps (the rule of `charset.to_logical`).
"""

import torch
import torch.nn as nn

import charset

# (channels, pool) per convolution; a pool of (2, 2) halves height and width,
# (2, 1) only height. Four halvings of the height and two of the width take
# 48 x L to 3 x L/4; a last 3 x 1 convolution takes it to one row.
CONFIGS = {
    "accurate": dict(convs=[(16, (2, 2)), (48, (2, 2)), (96, (2, 1)), (160, (2, 1)),
                            (160, None)],
                     head=256, hidden=160, layers=2),
    "quick": dict(convs=[(16, (2, 2)), (32, (2, 2)), (64, (2, 1)), (96, (2, 1))],
                  head=128, hidden=96, layers=1),
}


def conv_block(cin, cout):
    return [nn.Conv2d(cin, cout, 3, padding=1, bias=False), nn.BatchNorm2d(cout),
            nn.ReLU(inplace=True)]


class Recogniser(nn.Module):
    def __init__(self, convs, head, hidden, layers, classes=charset.NUM_CLASSES):
        super().__init__()
        parts = []
        cin = 1
        for cout, pool in convs:
            parts += conv_block(cin, cout)
            if pool:
                parts.append(nn.MaxPool2d(pool, pool))
            cin = cout
        # The height left (3) folded into channels by a 3 x 1 convolution.
        parts += [nn.Conv2d(cin, head, (3, 1), bias=False), nn.BatchNorm2d(head),
                  nn.ReLU(inplace=True)]
        self.features = nn.Sequential(*parts)
        self.rnn = nn.LSTM(head, hidden, num_layers=layers, bidirectional=True,
                           batch_first=True, dropout=0.1 if layers > 1 else 0.0)
        self.out = nn.Linear(2 * hidden, classes)

    def forward(self, grey):
        # Time from the right edge: Hebrew then comes out first letter first.
        x = torch.flip(grey, dims=[3])
        f = self.features(x)  # (n, head, 1, L/4)
        f = f.squeeze(2).permute(0, 2, 1)  # (n, T, head)
        f, _ = self.rnn(f)
        return self.out(f)  # (n, T, classes)


def make(name):
    return Recogniser(**CONFIGS[name])


def logical_order_index(best, types):
    """For each crop's best classes per step (n, T), the step each output
    step takes its scores from so that left-to-right runs read forwards.

    Blank steps (class 0) carry no character: they belong to a run when the
    nearest character steps on both sides do. A crop without any Hebrew step
    is read backwards as a whole."""
    n, T = best.shape
    t = torch.arange(T, device=best.device)
    ty = types[best]  # (n, T) directional type per step
    blank = best == 0
    char = ~blank
    R, L, EN, SEP, TERM = charset.R, charset.L, charset.EN, charset.SEP, charset.TERM
    strong = char & ((ty == R) | (ty == L) | (ty == EN))

    big = T + 1
    before = t.view(1, T, 1) > t.view(1, 1, T)  # [i, j]: j < i
    after = t.view(1, T, 1) < t.view(1, 1, T)  # [i, j]: j > i

    def last_before(mask):  # index of the last j < i with mask[j], or -1
        cand = torch.where(before & mask.unsqueeze(1), t.view(1, 1, T), torch.full_like(t, -1).view(1, 1, T))
        return cand.max(dim=2).values

    def first_after(mask):  # index of the first j > i with mask[j], or T
        cand = torch.where(after & mask.unsqueeze(1), t.view(1, 1, T), torch.full_like(t, big).view(1, 1, T))
        return cand.min(dim=2).values

    def type_at(index):  # type of the step at index, -1 outside
        inside = (index >= 0) & (index < T)
        got = torch.gather(ty, 1, index.clamp(0, T - 1))
        return torch.where(inside, got, torch.full_like(got, -1))

    # A character held over several steps is one character: its neighbours
    # are the characters before its first step and after its last.
    prev_best = torch.cat([torch.zeros_like(best[:, :1]), best[:, :-1]], dim=1)
    next_best = torch.cat([best[:, 1:], torch.zeros_like(best[:, :1])], dim=1)
    first_step = char & (best != prev_best)
    last_step = char & (best != next_best)
    up_to = t.view(1, T, 1) >= t.view(1, 1, T)  # [i, j]: j <= i
    from_on = t.view(1, T, 1) <= t.view(1, 1, T)  # [i, j]: j >= i
    own_first = torch.where(up_to & first_step.unsqueeze(1), t.view(1, 1, T),
                            torch.full_like(t, 0).view(1, 1, T)).max(dim=2).values
    own_last = torch.where(from_on & last_step.unsqueeze(1), t.view(1, 1, T),
                           torch.full_like(t, T - 1).view(1, 1, T)).min(dim=2).values
    p_char = torch.gather(type_at(last_before(char)), 1, own_first)
    n_char = torch.gather(type_at(first_after(char)), 1, own_last)
    p_strong, n_strong = type_at(last_before(strong)), type_at(first_after(strong))

    is_l, is_en = ty == L, ty == EN
    joined = ((p_strong == L) & ((n_strong == L) | (n_strong == EN))) | \
             (((p_strong == L) | (p_strong == EN)) & (n_strong == L))
    joined = joined | ((ty == SEP) & (p_char == EN) & (n_char == EN))
    joined = joined | ((ty == TERM) & ((p_char == EN) | (n_char == EN)))
    run_char = char & (is_l | is_en | (~(ty == R) & joined))

    # A blank step between two run characters with no other character
    # between them is inside the run.
    prev_c, next_c = last_before(char), first_after(char)
    run_at = lambda index: torch.gather(run_char, 1, index.clamp(0, T - 1)) & (index >= 0) & (index < T)
    in_run = run_char | (blank & run_at(prev_c) & run_at(next_c))

    # Run bounds: a run starts where in_run begins and ends where it stops.
    start = in_run & ~torch.cat([torch.zeros_like(in_run[:, :1]), in_run[:, :-1]], dim=1)
    end = in_run & ~torch.cat([in_run[:, 1:], torch.zeros_like(in_run[:, :1])], dim=1)
    s = torch.where(up_to & start.unsqueeze(1), t.view(1, 1, T),
                    torch.full_like(t, -1).view(1, 1, T)).max(dim=2).values
    e = torch.where(from_on & end.unsqueeze(1), t.view(1, 1, T),
                    torch.full_like(t, big).view(1, 1, T)).min(dim=2).values
    index = torch.where(in_run, s + e - t.view(1, T), t.view(1, T).expand(n, T))
    has_hebrew = (char & (ty == R)).any(dim=1, keepdim=True)
    return torch.where(has_hebrew, index, (T - 1 - t).view(1, T).expand(n, T))


class EngineGraph(nn.Module):
    def __init__(self, net):
        super().__init__()
        self.net = net
        self.register_buffer("types", torch.tensor(charset.class_types(), dtype=torch.long))

    def forward(self, bgr):
        grey = 0.114 * bgr[:, 0:1] + 0.587 * bgr[:, 1:2] + 0.299 * bgr[:, 2:3]
        probs = torch.softmax(self.net(grey), dim=2)
        best = probs.argmax(dim=2)
        index = logical_order_index(best, self.types)
        return torch.gather(probs, 1, index.unsqueeze(2).expand_as(probs))
