#!/usr/bin/python3
"""Writes a tiny dual encoder with the real model's file layout, names and shapes into a folder, for the
semantic-search tests: tokenizer.json (Gemma layout), onnx/text_model_int8.onnx and onnx/vision_model_int8.onnx.

The text model sums one embedding row per token: colour words point along their own axis ("red" 0, "blue" 1,
"green" 2), "car" a little along axis 3, every other token (specials, bytes, letters) is zero. The vision model
averages each colour channel over the picture and maps R, B, G (after a ReLU) onto axes 0, 1, 2, so a red picture
lands on "red". Usage: make_dual_encoder_fixture.py OUTPUT_FOLDER
"""
import json
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

DIM = 768
SPACE = "\u2581"
WORD_AXES = {"red": (0, 1.0), "blue": (1, 1.0), "green": (2, 1.0), "car": (3, 0.3)}


def bpe(text, merges):
    """The pieces of `text` after byte-pair merging: the lowest-ranked adjacent pair is merged first."""
    ranks = {tuple(pair): rank for rank, pair in enumerate(merges)}
    pieces = list(text)
    while len(pieces) > 1:
        ranked = [(ranks[pair], i) for i, pair in enumerate(zip(pieces, pieces[1:])) if pair in ranks]
        if not ranked:
            break
        _, i = min(ranked)
        pieces[i:i + 2] = [pieces[i] + pieces[i + 1]]
    return pieces


def tokenizer_json():
    vocab = {"<pad>": 0, "<eos>": 1, "<bos>": 2, "<unk>": 3}
    for byte in range(256):
        vocab["<0x%02X>" % byte] = len(vocab)
    for char in [SPACE] + [chr(c) for c in range(ord("a"), ord("z") + 1)]:
        vocab[char] = len(vocab)
    merges = []

    def add_word(word):
        # Left-to-right merges: each prefix joined with its next character.
        prefix = word[0]
        for char in word[1:]:
            if prefix + char not in vocab:
                vocab[prefix + char] = len(vocab)
                merges.append([prefix, char])
            prefix += char

    # Longer words first: BPE applies the lowest-ranked merge first, so "red"'s r+e ranked before "green"'s g+r
    # would split "green" into g, re, e, n, a sequence of letters that embeds to zero.
    for word in sorted(WORD_AXES, key=len, reverse=True):
        add_word(word)
        if SPACE + word not in vocab:
            vocab[SPACE + word] = len(vocab)
            merges.append([SPACE, word])
    for word in WORD_AXES:
        for text in (word, SPACE + word):
            if bpe(text, merges) != [text]:
                sys.exit("the fixture's merges split %r into %r" % (text, bpe(text, merges)))
    added = [{"id": i, "content": c, "single_word": False, "lstrip": False, "rstrip": False, "normalized": False,
              "special": True} for c, i in (("<pad>", 0), ("<eos>", 1), ("<bos>", 2), ("<unk>", 3))]
    return {
        "version": "1.0",
        "truncation": None,
        "padding": None,
        "added_tokens": added,
        "normalizer": {"type": "Replace", "pattern": {"String": " "}, "content": SPACE},
        "pre_tokenizer": {"type": "Split", "pattern": {"String": " "}, "behavior": "MergedWithPrevious",
                          "invert": False},
        "post_processor": {
            "type": "TemplateProcessing",
            "single": [{"Sequence": {"id": "A", "type_id": 0}}, {"SpecialToken": {"id": "<eos>", "type_id": 0}}],
            "pair": [{"Sequence": {"id": "A", "type_id": 0}}, {"Sequence": {"id": "B", "type_id": 1}}],
            "special_tokens": {"<eos>": {"id": "<eos>", "ids": [1], "tokens": ["<eos>"]}},
        },
        "decoder": None,
        "model": {"type": "BPE", "dropout": None, "unk_token": "<unk>", "continuing_subword_prefix": None,
                  "end_of_word_suffix": None, "fuse_unk": True, "byte_fallback": True, "ignore_merges": False,
                  "vocab": vocab, "merges": merges},
    }, vocab


def text_model(vocab):
    table = np.zeros((len(vocab), DIM), dtype=np.float32)
    for word, (axis, weight) in WORD_AXES.items():
        table[vocab[word], axis] = weight
        table[vocab[SPACE + word], axis] = weight
    nodes = [
        helper.make_node("Gather", ["table", "input_ids"], ["last_hidden_state"], axis=0),
        helper.make_node("ReduceSum", ["last_hidden_state", "axes"], ["pooler_output"], keepdims=0),
    ]
    graph = helper.make_graph(
        nodes, "fixture_text",
        [helper.make_tensor_value_info("input_ids", TensorProto.INT64, [1, "sequence"])],
        [helper.make_tensor_value_info("last_hidden_state", TensorProto.FLOAT, [1, "sequence", DIM]),
         helper.make_tensor_value_info("pooler_output", TensorProto.FLOAT, [1, DIM])],
        [numpy_helper.from_array(table, "table"), numpy_helper.from_array(np.array([1], dtype=np.int64), "axes")])
    return graph


def vision_model():
    weights = np.zeros((3, DIM), dtype=np.float32)
    weights[0, 0] = 1.0  # R
    weights[2, 1] = 1.0  # B
    weights[1, 2] = 1.0  # G
    nodes = [
        helper.make_node("ReduceMean", ["pixel_values"], ["channel_means"], axes=[2, 3], keepdims=0),
        helper.make_node("Relu", ["channel_means"], ["positive_means"]),
        helper.make_node("MatMul", ["positive_means", "weights"], ["pooler_output"]),
    ]
    graph = helper.make_graph(
        nodes, "fixture_vision",
        [helper.make_tensor_value_info("pixel_values", TensorProto.FLOAT, [1, 3, 224, 224])],
        [helper.make_tensor_value_info("pooler_output", TensorProto.FLOAT, [1, DIM])],
        [numpy_helper.from_array(weights, "weights")])
    return graph


def save(graph, path):
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, path)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_dual_encoder_fixture.py OUTPUT_FOLDER")
    out = sys.argv[1]
    os.makedirs(os.path.join(out, "onnx"), exist_ok=True)
    tokenizer, vocab = tokenizer_json()
    with open(os.path.join(out, "tokenizer.json"), "w", encoding="utf-8") as f:
        json.dump(tokenizer, f, ensure_ascii=False)
    save(text_model(vocab), os.path.join(out, "onnx", "text_model_int8.onnx"))
    save(vision_model(), os.path.join(out, "onnx", "vision_model_int8.onnx"))


if __name__ == "__main__":
    main()
