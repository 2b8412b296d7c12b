"""Starts a network from an exported recogniser: the weights of an ONNX file
that export.py wrote, put back into model.py's layers.

The export folds each batch norm into the convolution before it, so a
convolution comes back as its folded weight, and the batch norm after it as
the identity plus the folded bias (mean 0, variance 1 - eps, scale 1). Those
batch norms keep their statistics while training goes on (`freeze_norms`):
their scale and shift still learn.

The ONNX LSTM keeps its gates in the order input, output, forget, cell;
PyTorch's in the order input, forget, cell, output.

A file made with fewer classes (an earlier, shorter charset) fills the
classes it has: the blank and its characters keep their rows, its last row
(the space) becomes the new space, and the rows of the added characters
start small, with a low bias, so that they stay silent until trained.
"""

import numpy as np
import onnx
import torch
import torch.nn as nn
from onnx import numpy_helper


def _gates(w, hidden):
    i, o, f, c = (w[k * hidden:(k + 1) * hidden] for k in range(4))
    return np.concatenate([i, f, c, o])


def load(net, path, seed=0):
    """Fills `net` (model.Recogniser) from the ONNX file at `path`; returns
    the number of classes the file had."""
    m = onnx.load(path)
    inits = {t.name: numpy_helper.to_array(t) for t in m.graph.initializer}
    convs, lstms, linear_w, linear_b = [], [], None, None
    for node in m.graph.node:
        if node.op_type == "Conv":
            w = inits[node.input[1]]
            b = inits[node.input[2]] if len(node.input) > 2 and node.input[2] else np.zeros(w.shape[0], np.float32)
            convs.append((w, b))
        elif node.op_type == "LSTM":
            lstms.append([inits[name] if name in inits else None for name in node.input[1:4]])
        elif node.op_type in ("MatMul", "Gemm") and node.input[1] in inits:
            w = inits[node.input[1]]
            if node.op_type == "MatMul" or not any(a.name == "transB" and a.i for a in node.attribute):
                w = w.T  # to (classes, features)
            linear_w = w
            if node.op_type == "Gemm" and len(node.input) > 2:
                linear_b = inits[node.input[2]]
        elif node.op_type == "Add" and linear_w is not None and linear_b is None:
            for name in node.input:
                if name in inits and inits[name].shape == (linear_w.shape[0],):
                    linear_b = inits[name]

    layers = [mod for mod in net.features if isinstance(mod, (nn.Conv2d, nn.BatchNorm2d))]
    pairs = list(zip(layers[0::2], layers[1::2]))
    if len(pairs) != len(convs):
        raise ValueError(f"{path}: {len(convs)} convolutions, the network has {len(pairs)}")
    with torch.no_grad():
        for (conv, norm), (w, b) in zip(pairs, convs):
            if tuple(conv.weight.shape) != w.shape:
                raise ValueError(f"{path}: convolution {w.shape}, the network has {tuple(conv.weight.shape)}")
            conv.weight.copy_(torch.from_numpy(w))
            norm.running_mean.zero_()
            norm.running_var.fill_(1.0 - norm.eps)
            norm.weight.fill_(1.0)
            norm.bias.copy_(torch.from_numpy(b))

        rnn = net.rnn
        hidden = rnn.hidden_size
        if len(lstms) != rnn.num_layers:
            raise ValueError(f"{path}: {len(lstms)} LSTM layers, the network has {rnn.num_layers}")
        for layer, (W, R, B) in enumerate(lstms):
            for d, suffix in enumerate(["", "_reverse"]):
                getattr(rnn, f"weight_ih_l{layer}{suffix}").copy_(torch.from_numpy(_gates(W[d], hidden)))
                getattr(rnn, f"weight_hh_l{layer}{suffix}").copy_(torch.from_numpy(_gates(R[d], hidden)))
                bias = B[d] if B is not None else np.zeros(8 * hidden, np.float32)
                getattr(rnn, f"bias_ih_l{layer}{suffix}").copy_(torch.from_numpy(_gates(bias[:4 * hidden], hidden)))
                getattr(rnn, f"bias_hh_l{layer}{suffix}").copy_(torch.from_numpy(_gates(bias[4 * hidden:], hidden)))

        old = linear_w.shape[0]
        new = net.out.weight.shape[0]
        if old > new:
            raise ValueError(f"{path}: {old} classes, more than the network's {new}")
        g = torch.Generator().manual_seed(seed)
        weight = torch.randn(new, linear_w.shape[1], generator=g) * 0.01
        bias = torch.full((new,), float(linear_b.min()) - 2.0)
        weight[: old - 1] = torch.from_numpy(linear_w[: old - 1])
        bias[: old - 1] = torch.from_numpy(linear_b[: old - 1])
        weight[new - 1] = torch.from_numpy(linear_w[old - 1])
        bias[new - 1] = float(linear_b[old - 1])
        net.out.weight.copy_(weight)
        net.out.bias.copy_(bias)
    return old


def freeze_norms(net):
    """Batch norms use and keep their running statistics (call after
    net.train())."""
    for mod in net.modules():
        if isinstance(mod, nn.BatchNorm2d):
            mod.eval()
