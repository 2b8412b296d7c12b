#!/usr/bin/python3
"""Trains a recogniser on the rendered shards, with CTC.

    train.py --net accurate --shards /work/train/shards --val /work/train/val \\
             --run /work/train/accurate --minutes 65 --threads 3

The run folder keeps `last.pt` (resumed from when it exists: the same
command carries on where it stopped), `best.pt` (best validation character
error rate) and `log.txt`. The learning rate follows the planned minutes, so
a resumed run ends its schedule where the first one meant to; pass a larger
--minutes to train longer (the schedule stretches from where it is).
"""

import argparse
import glob
import math
import os
import random
import sys
import time

import numpy as np
import torch
import torch.nn as nn

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import charset  # noqa: E402
import model as models  # noqa: E402
import from_onnx  # noqa: E402

HEIGHT = 48


class Shards:
    """Every sample of the shards seen so far, grouped by canvas width."""

    def __init__(self, folder, limit=None):
        self.folder = folder
        self.loaded = set()
        self.by_width = {}  # width -> list of (pixels (48, w) uint8, label classes, text, kind)
        self.limit = limit
        self.count = 0

    def refresh(self):
        # several folders, comma-separated, are read as one
        found = [p for f in self.folder.split(",") for p in glob.glob(os.path.join(f, "shard-*.npz"))]
        for path in sorted(found):
            if path in self.loaded or path.endswith(".tmp.npz"):
                continue
            if self.limit and len(self.loaded) >= self.limit:
                break
            try:
                z = np.load(path)
                widths, buckets = z["widths"], z["buckets"]
                pixels = self.mapped_pixels(path, z)
                labels, texts, kinds = z["labels"], z["texts"], z["kinds"]
            except Exception as e:  # a shard being written: next time
                print(f"skipping {path}: {e}", flush=True)
                continue
            self.loaded.add(path)
            at = 0
            for w, b, label, text, kind in zip(widths, buckets, labels, texts, kinds):
                n = HEIGHT * int(w)
                img = pixels[at : at + n].reshape(HEIGHT, int(w))
                at += n
                classes = charset.encode(str(label))
                steps = int(b) // 4
                repeats = sum(1 for a, c in zip(classes, classes[1:]) if a == c)
                if not classes or len(classes) + repeats > steps:
                    continue
                self.by_width.setdefault(int(b), []).append((img, classes, str(text), str(kind)))
                self.count += 1
        return self

    @staticmethod
    def mapped_pixels(path, z):
        """The shard's pixels as a read-only map of a plain .npy beside it
        (written once): runs training side by side then share one copy in
        the page cache instead of holding one each."""
        raw = path[: -len(".npz")] + ".pixels.npy"
        if not os.path.exists(raw):
            tmp = f"{raw}.{os.getpid()}.tmp.npy"
            np.save(tmp, z["pixels"])
            os.replace(tmp, raw)
        return np.load(raw, mmap_mode="r")

    def samples(self):
        for w in sorted(self.by_width):
            for s in self.by_width[w]:
                yield w, s


def batch_tensor(items, width):
    a = np.full((len(items), 1, HEIGHT, width), 255, np.uint8)
    for i, img in enumerate(items):
        a[i, 0, :, : img.shape[1]] = img
    return torch.from_numpy(a).float().div_(127.5).sub_(1.0)


def batch_size_for(width, columns):
    return int(max(4, min(96, columns // width)))


def greedy(scores):
    """Best-path decoding of (n, T, C) scores into class lists."""
    best = scores.argmax(dim=2).tolist()
    out = []
    for row in best:
        seq, prev = [], -1
        for c in row:
            if c != 0 and c != prev:
                seq.append(c)
            prev = c
        out.append(seq)
    return out


def edit_distance(a, b):
    prev = list(range(len(b) + 1))
    for i, ca in enumerate(a, 1):
        cur = [i] + [0] * len(b)
        for j, cb in enumerate(b, 1):
            cur[j] = min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (ca != cb))
        prev = cur
    return prev[-1]


def evaluate(net, val, limit=None):
    """Character error rates on the validation samples: per kind, against the
    logical text after the reordering rule, and of the raw right-to-left
    reading against its label."""
    modes = [(m, m.training) for m in net.modules()]
    net.eval()
    errors, totals, lines, right = {}, {}, {}, {}
    raw_err = raw_tot = 0
    seen = 0
    with torch.no_grad():
        for width in sorted(val.by_width):
            group = val.by_width[width]
            if limit:
                group = group[: max(1, limit * len(group) // max(val.count, 1))]
            for at in range(0, len(group), 32):
                part = group[at : at + 32]
                x = batch_tensor([p[0] for p in part], width)
                for (img, classes, text, kind), seq in zip(part, greedy(net(x))):
                    read = charset.decode(seq)
                    logical = charset.to_logical(read)
                    raw_err += edit_distance(seq, classes)
                    raw_tot += len(classes)
                    for k in (kind, "all"):
                        errors[k] = errors.get(k, 0) + edit_distance(logical, text)
                        totals[k] = totals.get(k, 0) + len(text)
                        lines[k] = lines.get(k, 0) + 1
                        right[k] = right.get(k, 0) + (logical == text)
                    seen += 1
    for m, training in modes:
        m.train(training)
    result = {k: (errors[k] / max(totals[k], 1), right[k] / lines[k], lines[k]) for k in totals}
    result["raw"] = (raw_err / max(raw_tot, 1), 0, seen)
    return result


def describe(result):
    return "  ".join(f"{k} {cer * 100:.2f}%/{acc * 100:.0f}%({n})" for k, (cer, acc, n) in
                     sorted(result.items()))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--net", choices=sorted(models.CONFIGS), required=True)
    ap.add_argument("--shards", required=True)
    ap.add_argument("--val", required=True)
    ap.add_argument("--run", required=True)
    ap.add_argument("--minutes", type=float, default=60)
    ap.add_argument("--threads", type=int, default=3)
    ap.add_argument("--lr", type=float, default=2e-3)
    ap.add_argument("--columns", type=int, default=8192, help="batch size times canvas width")
    ap.add_argument("--seed", type=int, default=41)
    ap.add_argument("--max-shards", type=int, default=None)
    ap.add_argument("--eval-every", type=float, default=8, help="minutes")
    ap.add_argument("--init-onnx", help="start a new run from the weights of an exported file")
    ap.add_argument("--warmup", type=int, default=300, help="steps")
    ap.add_argument("--init-pt", help="start a new run from the network of another run's checkpoint")
    args = ap.parse_args()

    torch.set_num_threads(args.threads)
    os.makedirs(args.run, exist_ok=True)
    log = open(os.path.join(args.run, "log.txt"), "a")

    def say(text):
        line = time.strftime("%H:%M:%S ") + text
        print(line, flush=True)
        log.write(line + "\n")
        log.flush()

    random.seed(args.seed)
    np.random.seed(args.seed)
    torch.manual_seed(args.seed)
    net = models.make(args.net)
    opt = torch.optim.AdamW(net.parameters(), lr=args.lr, weight_decay=1e-4)
    ctc = nn.CTCLoss(blank=0, zero_infinity=True)
    step, spent, best_cer = 0, 0.0, float("inf")
    rng = random.Random(args.seed)

    last = os.path.join(args.run, "last.pt")
    if os.path.exists(last):
        state = torch.load(last)
        net.load_state_dict(state["net"])
        opt.load_state_dict(state["opt"])
        step, spent, best_cer = state["step"], state["spent"], state["best_cer"]
        rng.setstate(state["rng"])
        torch.set_rng_state(state["torch_rng"])
        say(f"resumed at step {step}, {spent / 60:.1f} min trained")
    elif args.init_pt:
        state = torch.load(args.init_pt)
        net.load_state_dict(state["net"])
        say(f"started from {args.init_pt}")
    elif args.init_onnx:
        had = from_onnx.load(net, args.init_onnx, seed=args.seed)
        say(f"started from {args.init_onnx} ({had} classes, now {charset.NUM_CLASSES})")
    # A network started from an exported file has its batch norms folded
    # into identities: they keep those statistics from then on.
    if os.path.exists(last) or args.init_pt:
        frozen = state.get("frozen_norms", False)
    else:
        frozen = bool(args.init_onnx)
    params = sum(p.numel() for p in net.parameters())
    say(f"net {args.net}: {params} parameters; {args.threads} threads; plan {args.minutes} min")

    data = Shards(args.shards, limit=args.max_shards).refresh()
    val = Shards(args.val).refresh()
    say(f"{data.count} training samples, {val.count} validation samples")

    def save(path, extra=None):
        state = dict(net=net.state_dict(), opt=opt.state_dict(), step=step, spent=spent,
                     best_cer=best_cer, rng=rng.getstate(), torch_rng=torch.get_rng_state(),
                     config=args.net, frozen_norms=frozen)
        tmp = path + ".tmp"
        torch.save(state, tmp)
        os.replace(tmp, path)

    def lr_at(minutes):
        warm = min(1.0, (step + 1) / max(args.warmup, 1))
        frac = min(1.0, minutes / args.minutes)
        return args.lr * warm * (0.03 + 0.97 * 0.5 * (1 + math.cos(math.pi * frac)))

    start = time.time() - spent
    last_eval = spent
    last_refresh = time.time()
    avg = None
    seen = 0
    tick = time.time()
    net.train()
    if frozen:
        from_onnx.freeze_norms(net)
    while spent < args.minutes * 60:
        if time.time() - last_refresh > 120:
            before = data.count
            data.refresh()
            last_refresh = time.time()
            if data.count != before:
                say(f"{data.count} training samples")
        widths = sorted(data.by_width)
        weights = [len(data.by_width[w]) for w in widths]
        width = rng.choices(widths, weights=weights)[0]
        group = data.by_width[width]
        n = min(batch_size_for(width, args.columns), len(group))
        picked = [group[rng.randrange(len(group))] for _ in range(n)]
        x = batch_tensor([p[0] for p in picked], width)
        targets = torch.tensor([c for p in picked for c in p[1]], dtype=torch.long)
        target_lengths = torch.tensor([len(p[1]) for p in picked], dtype=torch.long)

        for g in opt.param_groups:
            g["lr"] = lr_at(spent / 60)
        logits = net(x)  # (n, T, C)
        logp = logits.log_softmax(2).permute(1, 0, 2)
        input_lengths = torch.full((n,), logp.shape[0], dtype=torch.long)
        loss = ctc(logp, targets, input_lengths, target_lengths)
        opt.zero_grad()
        loss.backward()
        torch.nn.utils.clip_grad_norm_(net.parameters(), 5.0)
        opt.step()
        step += 1
        seen += n
        avg = loss.item() if avg is None else 0.98 * avg + 0.02 * loss.item()
        spent = time.time() - start

        if step % 50 == 0:
            rate = seen / (time.time() - tick)
            seen, tick = 0, time.time()
            frac = min(1.0, spent / 60 / args.minutes)
            bar = "#" * int(frac * 30) + "." * (30 - int(frac * 30))
            say(f"[{bar}] {frac * 100:5.1f}% step {step} loss {avg:.3f} "
                f"lr {lr_at(spent / 60):.2e} {rate:.0f} crops/s")
            save(last)
        if spent - last_eval > args.eval_every * 60:
            last_eval = spent
            result = evaluate(net, val, limit=1000)
            say("val " + describe(result))
            if result["all"][0] < best_cer:
                best_cer = result["all"][0]
                save(os.path.join(args.run, "best.pt"))
            save(last)

    result = evaluate(net, val)
    say("final val " + describe(result))
    if result["all"][0] < best_cer:
        best_cer = result["all"][0]
        save(os.path.join(args.run, "best.pt"))
    save(last)
    say("done")


if __name__ == "__main__":
    main()
