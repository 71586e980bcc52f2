#!/usr/bin/env python3
"""Synthetic CTranslate2-format translation models and a plain numpy reference for them.

`write` makes a random Transformer encoder-decoder laid out the way an OPUS-MT (Marian)
conversion lays it out: model.bin (binary version 6, "TransformerSpec"), config.json and
shared_vocabulary.json, with float32, float16 or int8 weights, post- or pre-norm, a chosen
activation and a stored or computed position table. It also keeps the weights as the file
holds them (widened to float64) in reference.npz for `reference`.

`reference` reads a request file and answers, straight from the architecture and written
apart from the C++ engine: the encoder output, the first decoder step's log-probabilities
and the beam search's token ids (or text, through Debian's spm_encode and spm_decode).

Needs Python 3 and numpy (Debian: python3-numpy); text requests need the sentencepiece tools.
"""

import argparse
import json
import math
import os
import struct
import subprocess
import sys

import numpy as np

BINARY_VERSION = 6
SPEC_NAME = "TransformerSpec"
SPEC_REVISION = 7
DTYPE_IDS = {"float32": 0, "int8": 1, "int16": 2, "int32": 3, "float16": 4}
ACTIVATIONS = {"relu": 0, "gelu_tanh": 1, "swish": 2, "gelu": 3, "gelu_sigmoid": 4}
LOWEST = float(np.finfo(np.float32).min)


# ---------------------------------------------------------------------------------------
# Writing


def marian_position_table(dim, positions=2048):
    """The sinusoidal table that the Marian converter stores (sin half, then cos half)."""
    pos = np.arange(positions)[:, None]
    timescales = np.power(10000, 2 * (np.arange(dim) // 2) / dim)[None, :]
    angles = pos / timescales
    table = np.zeros_like(angles)
    table[:, : dim // 2] = np.sin(angles[:, 0::2])
    table[:, dim // 2 :] = np.cos(angles[:, 1::2])
    return table.astype(np.float32)


def build_vocabulary(args):
    if args.vocabulary_from:
        tokens = ["</s>", "<unk>"]
        seen = set(tokens)
        for path in args.vocabulary_from:
            with open(path, encoding="utf-8") as f:
                for line in f:
                    piece = line.rstrip("\n").split("\t")[0]
                    if piece and piece not in seen and piece not in ("<s>",):
                        seen.add(piece)
                        tokens.append(piece)
        tokens.append("<pad>")
        return tokens
    # Marian vocabularies start with </s> and <unk> and have no <s>.
    return ["</s>", "<unk>"] + ["tok%d" % i for i in range(args.vocab - 3)] + ["<pad>"]


def make_model(args):
    rng = np.random.default_rng(args.seed)
    vocabulary = build_vocabulary(args)
    V, d, ff, heads = len(vocabulary), args.d_model, args.ffn, args.heads
    pre_norm = args.norm == "pre"
    weights = {}  # name -> float32 array (the trained values)
    scalars = {}  # name -> (numpy scalar)

    def linear(name, out, inp):
        weights[name + "/weight"] = rng.normal(0, 1 / math.sqrt(inp), (out, inp)).astype(np.float32)
        weights[name + "/bias"] = rng.normal(0, 0.1, out).astype(np.float32)

    def layer_norm(name):
        weights[name + "/gamma"] = (1 + rng.normal(0, 0.1, d)).astype(np.float32)
        weights[name + "/beta"] = rng.normal(0, 0.1, d).astype(np.float32)

    def attention(scope, self_attention):
        layer_norm(scope + "/layer_norm")
        if self_attention:
            linear(scope + "/linear_0", 3 * d, d)
            linear(scope + "/linear_1", d, d)
        else:
            linear(scope + "/linear_0", d, d)
            linear(scope + "/linear_1", 2 * d, d)
            linear(scope + "/linear_2", d, d)

    def ffn(scope):
        layer_norm(scope + "/layer_norm")
        linear(scope + "/linear_0", ff, d)
        linear(scope + "/linear_1", d, ff)

    embeddings = rng.normal(0, 1 / math.sqrt(d), (V, d)).astype(np.float32)
    table = marian_position_table(d) if args.positions == "table" else None
    activation = ACTIVATIONS[args.activation]

    for side in ("encoder", "decoder"):
        scalars[side + "/num_heads"] = np.int16(heads)
        scalars[side + "/pre_norm"] = np.int8(pre_norm)
        scalars[side + "/activation"] = np.int8(activation)
        scalars[side + "/scale_embeddings"] = np.int8(1)
        if table is not None:
            weights[side + "/position_encodings/encodings"] = table
        if pre_norm:
            layer_norm(side + "/layer_norm")
        if args.layernorm_embedding:
            layer_norm(side + "/layernorm_embedding")
    scalars["encoder/multi_query_attention"] = np.int8(0)
    scalars["encoder/embeddings_merge"] = np.int8(0)
    for name, value in (("alignment_layer", -1), ("alignment_heads", 1)):
        scalars["decoder/" + name] = np.int16(value)
    for name in ("alibi", "alibi_use_positive_positions", "scale_alibi"):
        scalars["decoder/" + name] = np.int8(0)
    scalars["decoder/start_from_zero_embedding"] = np.int8(args.zero_start)

    weights["encoder/embeddings_0/weight"] = embeddings
    weights["decoder/embeddings/weight"] = embeddings
    weights["decoder/projection/weight"] = embeddings
    bias = rng.normal(0, 0.1, V).astype(np.float32)
    if args.eos_bias is not None:
        bias[0] = args.eos_bias
    weights["decoder/projection/bias"] = bias

    for i in range(args.encoder_layers):
        attention("encoder/layer_%d/self_attention" % i, True)
        ffn("encoder/layer_%d/ffn" % i)
    for i in range(args.decoder_layers):
        attention("decoder/layer_%d/self_attention" % i, True)
        attention("decoder/layer_%d/attention" % i, False)
        ffn("decoder/layer_%d/ffn" % i)
    return vocabulary, weights, scalars


def is_quantizable(name):
    # LinearSpec and EmbeddingsSpec weights carry a "weight_scale" in the converter.
    return name.endswith("/weight")


def store(weights, dtype):
    """Aliases equal arrays (first name in sorted order is kept), then converts the rest
    like the converter's quantization. Returns (stored arrays, aliases)."""
    names = sorted(weights)
    aliases = {}
    kept = []
    for name in names:
        target = next((k for k in kept if weights[k] is weights[name]
                       or (weights[k].shape == weights[name].shape
                           and np.array_equal(weights[k], weights[name]))), None)
        if target is None:
            kept.append(name)
        else:
            aliases[name] = target
    stored = {}
    for name in kept:
        value = weights[name]
        if dtype == "int8" and is_quantizable(name):
            amax = np.amax(np.abs(value), axis=1)
            amax[amax == 0] = 127.0
            scale = (127.0 / amax).astype(np.float32)
            stored[name] = np.rint(value * scale[:, None]).astype(np.int8)
            stored[name + "_scale"] = scale
        elif dtype == "float16":
            stored[name] = value.astype(np.float16)
        else:
            stored[name] = value
    return stored, aliases


def widened(stored, aliases):
    """The float64 values a reader of the file computes with."""
    out = {}
    for name, value in stored.items():
        if name.endswith("_scale"):
            continue
        if value.dtype == np.int8:
            out[name] = value.astype(np.float32) / stored[name + "_scale"][:, None]
        else:
            out[name] = value
        out[name] = out[name].astype(np.float64)
    for alias, target in aliases.items():
        out[alias] = out[target]
    return out


def write_string(f, text):
    data = text.encode("utf-8")
    f.write(struct.pack("<H", len(data) + 1))
    f.write(data)
    f.write(b"\0")


def write_model_bin(path, stored, scalars, aliases):
    variables = dict(stored)
    variables.update(scalars)
    with open(path, "wb") as f:
        f.write(struct.pack("<I", BINARY_VERSION))
        write_string(f, SPEC_NAME)
        f.write(struct.pack("<I", SPEC_REVISION))
        f.write(struct.pack("<I", len(variables)))
        for name in sorted(variables):
            value = np.asarray(variables[name])
            write_string(f, name)
            f.write(struct.pack("<B", value.ndim))
            for dim in value.shape:
                f.write(struct.pack("<I", dim))
            f.write(struct.pack("<B", DTYPE_IDS[value.dtype.name]))
            f.write(struct.pack("<I", value.nbytes))
            f.write(value.astype(value.dtype.newbyteorder("<")).tobytes())
        f.write(struct.pack("<I", len(aliases)))
        for alias in sorted(aliases):
            write_string(f, alias)
            write_string(f, aliases[alias])


def command_write(args):
    os.makedirs(args.out, exist_ok=True)
    vocabulary, weights, scalars = make_model(args)
    stored, aliases = store(weights, args.dtype)
    write_model_bin(os.path.join(args.out, "model.bin"), stored, scalars, aliases)
    config = {
        "add_source_bos": False,
        "add_source_eos": bool(args.add_source_eos),
        "bos_token": "<s>",
        "decoder_start_token": "<s>",
        "eos_token": "</s>",
        "layer_norm_epsilon": args.layer_norm_epsilon,
        "multi_query_attention": False,
        "unk_token": "<unk>",
    }
    with open(os.path.join(args.out, "config.json"), "w", encoding="utf-8") as f:
        json.dump(config, f, indent=2, sort_keys=True)
        f.write("\n")
    with open(os.path.join(args.out, "shared_vocabulary.json"), "w", encoding="utf-8") as f:
        json.dump(vocabulary, f, indent=2, ensure_ascii=False)
    values = widened(stored, aliases)
    settings = {
        "encoder_layers": args.encoder_layers, "decoder_layers": args.decoder_layers,
        "heads": args.heads, "pre_norm": args.norm == "pre", "activation": args.activation,
        "positions": args.positions, "layernorm_embedding": bool(args.layernorm_embedding),
        "zero_start": bool(args.zero_start), "add_source_eos": bool(args.add_source_eos),
        "layer_norm_epsilon": args.layer_norm_epsilon,
    }
    if not args.no_reference_weights:
        np.savez(os.path.join(args.out, "reference.npz"), settings=json.dumps(settings),
                 vocabulary=json.dumps(vocabulary), **{k.replace("/", "|"): v for k, v in values.items()})


# ---------------------------------------------------------------------------------------
# Reference computation (float64, one sentence at a time)


class Reference:
    def __init__(self, model_dir):
        data = np.load(os.path.join(model_dir, "reference.npz"))
        self.s = json.loads(str(data["settings"]))
        self.vocabulary = json.loads(str(data["vocabulary"]))
        self.w = {k.replace("|", "/"): data[k] for k in data.files if k not in ("settings", "vocabulary")}
        self.d = self.w["decoder/embeddings/weight"].shape[1]
        self.heads = self.s["heads"]
        eps = self.s["layer_norm_epsilon"]
        self.eps = 1e-5 if eps is None else eps
        self.ids = {t: i for i, t in reversed(list(enumerate(self.vocabulary)))}
        self.unk = self.ids["<unk>"]
        self.eos = self.ids["</s>"]
        self.start = self.ids.get("<s>", self.unk)

    def positions(self, side, first, count):
        name = side + "/position_encodings/encodings"
        if name in self.w:
            table = self.w[name]
            assert first + count <= table.shape[0], "position table too short"
            return table[first : first + count]
        # Computed sinusoid: position p uses p + 1, log-spaced timescales over depth/2 - 1.
        half = self.d // 2
        increment = math.log(10000.0) / (half - 1)
        timescales = np.exp(-increment * np.arange(half))
        time = (np.arange(first, first + count) + 1)[:, None] * timescales[None, :]
        return np.concatenate([np.sin(time), np.cos(time)], axis=1)

    def norm(self, name, x):
        mean = x.mean(-1, keepdims=True)
        var = ((x - mean) ** 2).mean(-1, keepdims=True)
        return (x - mean) / np.sqrt(var + self.eps) * self.w[name + "/gamma"] + self.w[name + "/beta"]

    def linear(self, name, x):
        y = x @ self.w[name + "/weight"].T
        bias = self.w.get(name + "/bias")
        return y if bias is None else y + bias

    def activation(self, x):
        a = self.s["activation"]
        if a == "relu":
            return np.maximum(x, 0)
        if a == "swish":
            return x / (1 + np.exp(-x))
        if a == "gelu":
            return 0.5 * x * (1 + np.vectorize(math.erf)(x / math.sqrt(2)))
        if a == "gelu_tanh":
            return 0.5 * x * (1 + np.tanh(math.sqrt(2 / math.pi) * (x + 0.044715 * x ** 3)))
        if a == "gelu_sigmoid":
            return x / (1 + np.exp(-1.702 * x))
        raise ValueError(a)

    def attend(self, q, k, v):
        h, d = self.heads, self.d
        dh = d // h
        out = np.zeros((q.shape[0], d))
        for i in range(h):
            sl = slice(i * dh, (i + 1) * dh)
            scores = q[:, sl] @ k[:, sl].T / math.sqrt(dh)
            scores = scores - scores.max(-1, keepdims=True)
            p = np.exp(scores)
            p /= p.sum(-1, keepdims=True)
            out[:, sl] = p @ v[:, sl]
        return out

    def sublayer(self, scope, x, body):
        pre = self.s["pre_norm"]
        inner = self.norm(scope + "/layer_norm", x) if pre else x
        y = body(inner) + x
        return y if pre else self.norm(scope + "/layer_norm", y)

    def ffn(self, scope, x):
        return self.sublayer(scope, x, lambda n: self.linear(scope + "/linear_1",
                                                             self.activation(self.linear(scope + "/linear_0", n))))

    def source_ids(self, ids, max_input_length):
        ids = list(ids)
        if self.s["add_source_eos"] and (not ids or ids[-1] != self.eos):
            ids.append(self.eos)
        if max_input_length and len(ids) > max_input_length:
            keep_eos = ids[-1] == self.eos
            ids = ids[:max_input_length]
            if keep_eos:
                ids[-1] = self.eos
        return ids

    def content_length(self, tokens):
        """Source length without a leading BOS and a trailing EOS (or EOS and language code)."""
        bos = self.ids.get("<s>")
        n = len(tokens)
        if n == 1:
            return 0 if tokens[0] in (bos, self.eos) else 1
        if n >= 2:
            if tokens[0] == bos:
                n -= 1
            if tokens[-1] == self.eos:
                n -= 1
            elif tokens[-2] == self.eos:
                n -= 2
        return n

    def encode(self, ids):
        d = self.d
        x = self.w["encoder/embeddings_0/weight"][ids] * math.sqrt(d)
        x = x + self.positions("encoder", 0, len(ids))
        if self.s["layernorm_embedding"]:
            x = self.norm("encoder/layernorm_embedding", x)
        for i in range(self.s["encoder_layers"]):
            scope = "encoder/layer_%d/self_attention" % i

            def self_attention(n, scope=scope):
                qkv = self.linear(scope + "/linear_0", n)
                return self.linear(scope + "/linear_1", self.attend(qkv[:, :d], qkv[:, d:2 * d], qkv[:, 2 * d:]))

            x = self.sublayer(scope, x, self_attention)
            x = self.ffn("encoder/layer_%d/ffn" % i, x)
        if self.s["pre_norm"]:
            x = self.norm("encoder/layer_norm", x)
        return x

    def memory_keys_values(self, memory):
        return [self.linear("decoder/layer_%d/attention/linear_1" % i, memory)
                for i in range(self.s["decoder_layers"])]

    def decoder_step(self, memory_kv, state, token, step):
        """One decoder step for one hypothesis. `state` holds the per-layer keys and values
        and is replaced, not changed, so hypotheses can share it."""
        d = self.d
        if step == 0 and self.s["zero_start"]:
            x = np.zeros((1, d))
        else:
            x = self.w["decoder/embeddings/weight"][[token]] * math.sqrt(d)
        x = x + self.positions("decoder", step, 1)
        if self.s["layernorm_embedding"]:
            x = self.norm("decoder/layernorm_embedding", x)
        new_state = []
        for i in range(self.s["decoder_layers"]):
            scope = "decoder/layer_%d" % i
            keys, values = state[i] if state else (np.zeros((0, d)), np.zeros((0, d)))
            cache = {}

            def self_attention(n, scope=scope, keys=keys, values=values, cache=cache):
                qkv = self.linear(scope + "/self_attention/linear_0", n)
                cache["k"] = np.concatenate([keys, qkv[:, d:2 * d]])
                cache["v"] = np.concatenate([values, qkv[:, 2 * d:]])
                return self.linear(scope + "/self_attention/linear_1",
                                   self.attend(qkv[:, :d], cache["k"], cache["v"]))

            def cross_attention(n, scope=scope, kv=memory_kv[i]):
                q = self.linear(scope + "/attention/linear_0", n)
                return self.linear(scope + "/attention/linear_2", self.attend(q, kv[:, :d], kv[:, d:]))

            x = self.sublayer(scope + "/self_attention", x, self_attention)
            x = self.sublayer(scope + "/attention", x, cross_attention)
            x = self.ffn(scope + "/ffn", x)
            new_state.append((cache["k"], cache["v"]))
        if self.s["pre_norm"]:
            x = self.norm("decoder/layer_norm", x)
        logits = self.linear("decoder/projection", x)[0]
        return logits, new_state

    @staticmethod
    def log_softmax(logits):
        m = logits.max()
        return logits - m - math.log(np.exp(logits - m).sum())

    def beam_search(self, source, beam, max_length, min_length, max_input_length):
        if self.content_length(source) == 0:
            return []  # nothing to translate: an empty hypothesis
        ids = self.source_ids(source, max_input_length)
        memory = self.memory_keys_values(self.encode(ids))
        num_candidates = 2 * beam
        finished = []
        # Step 0 expands the start token only; later steps every alive hypothesis.
        alive = [{"tokens": [], "score": 0.0, "state": None, "last": self.start}]
        for step in range(max_length):
            candidates = []
            next_states = []
            for origin, hyp in enumerate(alive):
                logits, state = self.decoder_step(memory, hyp["state"], hyp["last"], step)
                next_states.append(state)
                if step < min_length:
                    logits = logits.copy()
                    logits[self.eos] = LOWEST
                log_probs = self.log_softmax(logits)
                for token in range(len(log_probs)):
                    candidates.append((hyp["score"] + log_probs[token], origin, token))
            # Best first; equal scores keep the lower flat index first.
            order = sorted(range(len(candidates)), key=lambda i: (-candidates[i][0], i))
            top = [candidates[i] for i in order[:num_candidates]]
            last_step = step + 1 == max_length
            next_alive = []
            secondary = beam
            for k in range(beam):
                score, origin, token = top[k]
                chosen = k
                if token == self.eos or last_step:
                    finished.append((score, alive[origin]["tokens"] + [token]))
                    for j in range(secondary, num_candidates):
                        if top[j][2] != self.eos:
                            chosen = j
                            secondary = j + 1
                            break
                score, origin, token = top[chosen]
                next_alive.append({"tokens": alive[origin]["tokens"] + [token], "score": score,
                                   "state": next_states[origin], "last": token})
            if last_step or len(finished) >= beam:
                break
            alive = next_alive
        best = max(finished, key=lambda f: f[0] / len(f[1]))
        tokens = best[1]
        while tokens and tokens[-1] == self.eos:
            tokens = tokens[:-1]
        return tokens


def spm(tool, model, text_or_pieces):
    result = subprocess.run([tool, "--model=" + model] + (["--output_format=piece"] if tool == "spm_encode"
                                                         else ["--input_format=piece"]),
                            input=text_or_pieces + "\n", capture_output=True, text=True, check=True)
    return result.stdout.rstrip("\n")


def command_reference(args):
    ref = Reference(args.model)
    with open(args.requests, encoding="utf-8") as f:
        requests = json.load(f)
    answers = []
    for request in requests:
        beam = request.get("beam", 2)
        max_length = request.get("max_length", 256)
        min_length = request.get("min_length", 1)
        max_input = request.get("max_input_length", 1024)
        answer = {}
        if "text" in request:
            pieces = spm("spm_encode", request["source_spm"], request["text"]).split(" ")
            source = [ref.ids.get(p, ref.unk) for p in pieces] + [ref.eos]
            out = ref.beam_search(source, beam, max_length, min_length, max_input)
            answer["ids"] = out
            answer["text"] = spm("spm_decode", request["target_spm"], " ".join(ref.vocabulary[t] for t in out)).strip()
        else:
            source = request["ids"]
            if request.get("encoder_output"):
                ids = ref.source_ids(source, max_input)
                answer["encoder_output"] = ref.encode(ids).ravel().tolist()
                logits, _ = ref.decoder_step(ref.memory_keys_values(ref.encode(ids)), None, ref.start, 0)
                answer["first_step_log_probs"] = ref.log_softmax(logits).tolist()
            if request.get("search", True):
                answer["ids"] = ref.beam_search(source, beam, max_length, min_length, max_input)
        answers.append(answer)
    json.dump(answers, sys.stdout)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    w = sub.add_parser("write", help="write a random model folder")
    w.add_argument("out")
    w.add_argument("--encoder-layers", type=int, default=2)
    w.add_argument("--decoder-layers", type=int, default=2)
    w.add_argument("--d-model", type=int, default=32)
    w.add_argument("--heads", type=int, default=4)
    w.add_argument("--ffn", type=int, default=64)
    w.add_argument("--vocab", type=int, default=64)
    w.add_argument("--vocabulary-from", nargs="*", help="SentencePiece .vocab files for the token list")
    w.add_argument("--dtype", choices=["float32", "float16", "int8"], default="float32")
    w.add_argument("--norm", choices=["post", "pre"], default="post")
    w.add_argument("--activation", choices=sorted(ACTIVATIONS), default="swish")
    w.add_argument("--positions", choices=["table", "computed"], default="table")
    w.add_argument("--layernorm-embedding", action="store_true")
    w.add_argument("--zero-start", type=int, choices=[0, 1], default=1)
    w.add_argument("--add-source-eos", type=int, choices=[0, 1], default=1)
    w.add_argument("--layer-norm-epsilon", type=float, default=None)
    w.add_argument("--eos-bias", type=float, default=None, help="projection bias of </s>")
    w.add_argument("--seed", type=int, default=1)
    w.add_argument("--no-reference-weights", action="store_true", help="skip reference.npz (large models)")
    r = sub.add_parser("reference", help="answer a request file for a written model")
    r.add_argument("model")
    r.add_argument("requests")
    args = parser.parse_args()
    if args.command == "write":
        if args.d_model % args.heads:
            parser.error("--d-model must be a multiple of --heads")
        command_write(args)
    else:
        command_reference(args)


if __name__ == "__main__":
    main()
