#!/usr/bin/env python3
"""Writes the fuzz target's seed programs into tests/fuzz/corpus/: for each
model, every request of the generated table once with exact sizes and a
zeroed in-record, split over programs of at most 60 steps; then a program
of each lasting step (sleep and wake, fatal status, reload, fault switch,
reset). The byte layout follows tests/support/fuzzProgram.cpp."""
import os
import re
import sys

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(os.path.dirname(here))
header = open(os.path.join(root, "include/vqy13k/zorvikIoctl.h")).read()
names = re.findall(r"X\((\w+), 0x[0-9A-Fa-f]+u, VQY13K_GATE_\w+\)", header)
sizes = dict(re.findall(r"sizeof\(vqy13k_(\w+)_in\) == (\d+)", header))
assert len(names) == 125, len(names)

OP_IOCTL, OP_OPEN, OP_RESET, OP_SLEEP, OP_FATAL, OP_RELOAD, OP_FAULT = 0, 24, 27, 28, 29, 30, 31


def request(index):
    # op, session, table pick, index, in size exact, out size exact, addresses good
    out = [OP_IOCTL, 0, 0, index, 0, 0, 1]
    out += [4] * (int(sizes[names[index]]) // 4)   # every word zero
    out += [0]                                    # status seed 0
    return out


def write(name, data):
    with open(os.path.join(here, "corpus", name), "wb") as f:
        f.write(bytes(data))


for model in range(6):
    for part, start in enumerate(range(0, 125, 60)):
        program = [model, OP_OPEN]
        for i in range(start, min(start + 60, 125)):
            program += request(i)
        write("seed-m%d-requests%d" % (model, part), program)
    lasting = [model, OP_OPEN, OP_SLEEP, OP_SLEEP] + request(names.index("unreserveClock"))
    lasting += [OP_RESET, 0, OP_FAULT, 0, 3, OP_FATAL, 0] + request(names.index("commit"))
    write("seed-m%d-lasting" % model, lasting)
    write("seed-m%d-reload" % model, [model, OP_OPEN, OP_RELOAD] + request(names.index("selfTest")))

# Routes: one calculated, then routing requests that answer errors, so the
# read-back of the routes after a refused routing request has a route to see.
WORD_RAW, WORD_ZERO, WORD_BUFFER = 0, 4, 5
BUFFER_SIZES = [0, 1, 2, 4, 8, 12, 16, 24, 32, 48, 64, 100, 256, 1024, 4096, 65536]


def raw(value):
    return [WORD_RAW] + list(value.to_bytes(4, "little"))


def user_buffer(size, data=b""):
    return [WORD_BUFFER, BUFFER_SIZES.index(size)] + list(data.ljust(min(size, 64), b"\0"))


def routing(name, words):
    return [OP_IOCTL, 0, 0, names.index(name), 0, 0, 1] + words + [0]


def calculate(seed, target):
    return routing("routing_calculateRoute",
                   raw(0xA) + [WORD_ZERO]
                   + user_buffer(12, seed.to_bytes(8, "little")) + raw(1) + [WORD_ZERO]
                   + user_buffer(4, target.to_bytes(4, "little")) + raw(1) + [WORD_ZERO]
                   + user_buffer(100) + raw(4) + [WORD_ZERO])


def reserve(route):
    return routing("routing_reserveRoute", raw(route) + [WORD_ZERO] + user_buffer(64) + raw(4) + [WORD_ZERO])


def program(route):
    return routing("routing_programRoute", raw(route) + [WORD_ZERO])


write("seed-m0-routes", [0, OP_OPEN] + calculate(42, 230) + reserve(99) + program(99)
      + calculate(42, 0xFFFFFF) + program(1) + reserve(1) + program(1) + calculate(42, 230)
      + reserve(2))
