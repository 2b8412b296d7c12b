#!/usr/bin/python3
"""Writes a trained recogniser as the ONNX file the reading engine opens,
and optionally its copy with int8 weights.

    export.py --checkpoint RUN/best.pt --out ctc.onnx [--int8 ctc.int8.onnx]
    export.py --charset charset_v2f.txt

The graph takes "image" (n, 3, 48, L) as the engine fills it and gives
"probs" (n, L/4, classes), already in logical order (see model.EngineGraph).

The int8 copy keeps the float graph and replaces each large weight by int8
values with one scale per output channel and a DequantizeLinear in front of
the operator that uses it: the same network, a quarter of the weight bytes.
Files are written under a temporary name and renamed, so a reader never sees
half a file.
"""

import argparse
import os
import sys

import numpy as np
import onnx
from onnx import helper, numpy_helper, TensorProto

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import charset  # noqa: E402

OPSET = 13


def write_atomic(path, data):
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def export_float(checkpoint, out):
    import torch
    import model as models

    state = torch.load(checkpoint, map_location="cpu")
    net = models.make(state["config"])
    net.load_state_dict(state["net"])
    graph = models.EngineGraph(net).eval()
    dummy = torch.rand(2, 3, 48, 160) * 2 - 1
    tmp = out + ".export.tmp"
    torch.onnx.export(graph, dummy, tmp, input_names=["image"], output_names=["probs"],
                      dynamic_axes={"image": {0: "n", 3: "width"}, "probs": {0: "n", 1: "steps"}},
                      opset_version=OPSET, do_constant_folding=True)
    m = onnx.load(tmp)
    os.remove(tmp)
    m.producer_name = "hovra-ocr-train"
    # No step count or date in the file: its size stays the same from one
    # checkpoint to the next, only its digest changes.
    m.doc_string = f"Hebrew screen-text recogniser ({state['config']})"
    onnx.checker.check_model(m)
    write_atomic(out, m.SerializeToString())
    return m


# Which axis of a weight holds the output channels, per operator and input.
QUANTISED_INPUTS = {"Conv": {1: 0}, "LSTM": {1: 1, 2: 1}, "MatMul": {1: 1}, "Gemm": {1: None}}


def quantise(m, minimum=1024):
    """A copy of `m` with int8 weights and DequantizeLinear nodes."""
    m = onnx.ModelProto.FromString(m.SerializeToString())
    g = m.graph
    inits = {t.name: t for t in g.initializer}
    users = {}
    for node in g.node:
        for i, name in enumerate(node.input):
            users.setdefault(name, []).append((node, i))
    new_nodes = []
    for name, tensor in list(inits.items()):
        uses = users.get(name, [])
        if not uses or tensor.data_type != TensorProto.FLOAT:
            continue
        axes = set()
        for node, i in uses:
            table = QUANTISED_INPUTS.get(node.op_type, {})
            if i not in table:
                axes = None
                break
            axis = table[i]
            if node.op_type == "Gemm":
                trans_b = next((a.i for a in node.attribute if a.name == "transB"), 0)
                axis = 0 if trans_b else 1
            axes.add(axis)
        if not axes or len(axes) != 1:
            continue
        w = numpy_helper.to_array(tensor).astype(np.float32)
        if w.size < minimum:
            continue
        axis = axes.pop()
        moved = np.moveaxis(w, axis, 0).reshape(w.shape[axis], -1)
        scale = np.abs(moved).max(axis=1) / 127.0
        scale[scale == 0] = 1.0
        shape = [1] * w.ndim
        shape[axis] = -1
        q = np.clip(np.round(w / scale.reshape(shape)), -127, 127).astype(np.int8)
        g.initializer.remove(tensor)
        g.initializer.extend([
            numpy_helper.from_array(q, name + "_int8"),
            numpy_helper.from_array(scale.astype(np.float32), name + "_scale"),
            numpy_helper.from_array(np.zeros(len(scale), np.int8), name + "_zero"),
        ])
        new_nodes.append(helper.make_node("DequantizeLinear",
                                          [name + "_int8", name + "_scale", name + "_zero"],
                                          [name], axis=axis, name=name + "_dequantise"))
    # Dequantisers first: every other node may use their outputs.
    nodes = new_nodes + list(g.node)
    del g.node[:]
    g.node.extend(nodes)
    onnx.checker.check_model(m)
    return m


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--checkpoint")
    ap.add_argument("--out")
    ap.add_argument("--int8")
    ap.add_argument("--charset")
    args = ap.parse_args()
    if args.charset:
        write_atomic(args.charset, charset.charset_text().encode("utf-8"))
    if args.checkpoint:
        m = export_float(args.checkpoint, args.out)
        print(f"{args.out}: {os.path.getsize(args.out)} bytes")
        if args.int8:
            q = quantise(m)
            write_atomic(args.int8, q.SerializeToString())
            print(f"{args.int8}: {os.path.getsize(args.int8)} bytes")


if __name__ == "__main__":
    main()
