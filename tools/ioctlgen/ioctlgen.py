#!/usr/bin/env python3
"""Generates the user-mode ABI header of the board's I/O-control requests
from requests.table: every code by name with its gate mode, every in- and
out-record as a struct with static checks of its size and status offset,
and one X-macro list of all requests for the decoder and the tests.

usage: ioctlgen.py requests.table -o include/vqy13k/zorvikIoctl.h
"""
import argparse
import re
import sys

TYPES = {"u8": ("uint8_t", 1), "u16": ("uint16_t", 2), "u32": ("uint32_t", 4),
         "i32": ("int32_t", 4), "u64": ("uint64_t", 8), "status": ("int32_t", 4)}
GATES = {"S": "VQY13K_GATE_SHARED", "X": "VQY13K_GATE_EXCLUSIVE",
         "-": "VQY13K_GATE_NONE", "own": "VQY13K_GATE_OWN"}


def fail(message):
    sys.exit("ioctlgen: " + message)


def parse(path):
    settings, requests, records = {}, [], []
    for number, raw in enumerate(open(path), 1):
        line = raw.strip()
        if not line or line.startswith("#"):
            continue
        kind, _, rest = line.partition(" ")
        if kind == "settings":
            name, size = rest.split()
            settings[name] = int(size)
        elif kind == "request":
            code, name, insize, outsize, gate = rest.split()
            if gate not in GATES:
                fail("line %d: unknown gate %s" % (number, gate))
            requests.append({"code": int(code, 16), "name": name, "in": int(insize),
                             "out": int(outsize), "gate": gate})
        elif kind == "record":
            parts = [p.strip() for p in rest.split("|")]
            if len(parts) != 3:
                fail("line %d: a record has codes, in-record and out-record" % number)
            records.append((number, parts))
        else:
            fail("line %d: unknown line kind %s" % (number, kind))
    return settings, requests, records


def expand_codes(text, codes_in_order, number):
    if " to " in text:
        first, last = (int(x, 16) for x in text.split(" to "))
        picked = [c for c in codes_in_order if first <= c <= last]
        if not picked or picked[0] != first or picked[-1] != last:
            fail("line %d: range %s does not start and end at request codes" % (number, text))
        return picked
    return [int(x.strip(), 16) for x in text.split(",")]


def parse_fields(text, size, settings, where):
    """The record's fields as (offset, name, C type, count) with pads made
    explicit, checked against the record size."""
    items = []
    for item in (x.strip() for x in text.split(";")):
        m = re.match(r"^(\d+) (\w+)(?: (.+))?$", item)
        if not m:
            fail("%s: cannot read item '%s'" % (where, item))
        offset, name, kind = int(m.group(1)), m.group(2), (m.group(3) or "").strip()
        if name == "pad":
            continue
        if name == "status":
            items.append((offset, "status", "int32_t", 1, 4))
            continue
        if kind in TYPES:
            ctype, width = TYPES[kind]
            items.append((offset, name, ctype, 1, width))
        elif kind in settings:
            items.append((offset, name, "uint8_t", settings[kind], 1))
        else:
            b = re.match(r"^\((\d+) bytes\)$", kind)
            if not b:
                fail("%s: unknown type '%s'" % (where, kind))
            items.append((offset, name, "uint8_t", int(b.group(1)), 1))
    fields, at, pads = [], 0, 0
    for offset, name, ctype, count, width in sorted(items):
        if offset < at:
            fail("%s: %s at %d overlaps the field before" % (where, name, offset))
        if width > 1 and offset % width:
            fail("%s: %s at %d is not naturally aligned" % (where, name, offset))
        if offset > at:
            fields.append((at, "pad%d" % pads, "uint8_t", offset - at))
            pads += 1
        fields.append((offset, name, ctype, count))
        at = offset + count * width
    if at > size:
        fail("%s: fields end at %d, past the record size %d" % (where, at, size))
    if at < size:
        fields.append((at, "pad%d" % pads, "uint8_t", size - at))
    if sum(1 for f in fields if f[1] == "status") != 1:
        fail("%s: a record carries exactly one status" % where)
    return fields


def generate(settings, requests, records):
    by_code = {r["code"]: r for r in requests}
    codes_in_order = sorted(by_code)
    texts = {}
    for number, (codes, intext, outtext) in records:
        for code in expand_codes(codes, codes_in_order, number):
            if code not in by_code:
                fail("line %d: 0x%08X is no request" % (number, code))
            if code in texts:
                fail("line %d: 0x%08X has two records" % (number, code))
            texts[code] = [intext, outtext]
    for code, pair in texts.items():
        for i in range(2):
            m = re.match(r"^as (0x[0-9A-Fa-f]+)$", pair[i])
            if m:
                pair[i] = texts[int(m.group(1), 16)][i]
    missing = [c for c in codes_in_order if c not in texts]
    if missing:
        fail("no record for " + ", ".join("0x%08X" % c for c in missing))

    out = []
    w = out.append
    w("/* Generated by tools/ioctlgen/ioctlgen.py from tools/ioctlgen/requests.table;")
    w("   do not edit. */")
    w("/* The board driver's I/O-control requests as user mode sees them: the")
    w("   request codes, the gate mode each runs in, and every in- and out-record.")
    w("   Records are little-endian with natural alignment; settings records sit")
    w("   at their offsets as bytes. Needs only the freestanding C headers. */")
    w("#ifndef VQY13K_ZORVIKIOCTL_H")
    w("#define VQY13K_ZORVIKIOCTL_H")
    w("")
    w("#include <stddef.h>")
    w("#include <stdint.h>")
    w("")
    w("#ifdef __cplusplus")
    w("#define VQY13K_STATIC_ASSERT(condition, text) static_assert(condition, text)")
    w("#else")
    w("#define VQY13K_STATIC_ASSERT(condition, text) _Static_assert(condition, text)")
    w("#endif")
    w("")
    w("/* How a request is admitted: shared or exclusive gate, answered by the")
    w("   decoder without a gate, or the reset's own locking. */")
    w("#define VQY13K_GATE_SHARED 0")
    w("#define VQY13K_GATE_EXCLUSIVE 1")
    w("#define VQY13K_GATE_NONE 2")
    w("#define VQY13K_GATE_OWN 3")
    w("")
    w("#define VQY13K_REQUEST_COUNT %d" % len(requests))
    w("#define VQY13K_MAX_IN_RECORD %d" % max(r["in"] for r in requests))
    w("#define VQY13K_MAX_OUT_RECORD %d" % max(r["out"] for r in requests))
    w("")
    w("/* Settings record sizes. */")
    for name, size in settings.items():
        w("#define VQY13K_SIZEOF_%s %d" % (name, size))
    w("")
    w("/* X(name, code, gate) for every request, in code order. */")
    w("#define VQY13K_REQUESTS(X) \\")
    for i, code in enumerate(codes_in_order):
        r = by_code[code]
        tail = " \\" if i + 1 < len(codes_in_order) else ""
        w("  X(%s, 0x%08Xu, %s)%s" % (r["name"], code, GATES[r["gate"]], tail))
    w("")
    for code in codes_in_order:
        r = by_code[code]
        w("#define VQY13K_IOCTL_%s 0x%08Xu" % (r["name"], code))
        w("#define VQY13K_GATE_OF_%s %s" % (r["name"], GATES[r["gate"]]))
    w("")
    for code in codes_in_order:
        r = by_code[code]
        for side, size, text in (("in", r["in"], texts[code][0]), ("out", r["out"], texts[code][1])):
            where = "0x%08X %s-record" % (code, side)
            fields = parse_fields(text, size, settings, where)
            tag = "vqy13k_%s_%s" % (r["name"], side)
            w("typedef struct %s {" % tag)
            status_at = None
            for offset, name, ctype, count in fields:
                if name == "status":
                    status_at = offset
                w("  %s %s%s; /* %d */" % (ctype, name, "[%d]" % count if count > 1 or name.startswith("pad") else "", offset))
            w("} %s;" % tag)
            w("VQY13K_STATIC_ASSERT(sizeof(%s) == %d, \"%s size\");" % (tag, size, tag))
            w("VQY13K_STATIC_ASSERT(offsetof(%s, status) == %d, \"%s status offset\");"
              % (tag, status_at, tag))
        w("")
    w("#endif /* VQY13K_ZORVIKIOCTL_H */")
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("table")
    parser.add_argument("-o", "--output", required=True)
    args = parser.parse_args()
    settings, requests, records = parse(args.table)
    text = generate(settings, requests, records)
    with open(args.output, "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
