#!/usr/bin/env python3
"""Instructions per call of the routing benchmark's two timed calls, counted
by callgrind, and their ratio: a figure that the machine's load does not
move, beside the benchmark's time ratio.

    tools/routing_instructions.py [build-release/benchmarks/routing_bench]
"""
import os
import re
import subprocess
import sys
import tempfile

# The out-of-line calls the benchmark times, and the loops that make them.
MEASURED = {"calculateRoute": "Fixture::calculateOnce", "boostDijkstra": "dijkstraOnce"}
CALLER = "BM_"


def call_costs(path):
    """{callee name: [calls, inclusive Ir]} over the call edges from CALLER."""
    names = {}
    totals = {}
    caller = callee = None
    pending = None
    with open(path) as f:
        for line in f:
            m = re.match(r"(c?fn)=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
            if m:
                kind, ident, name = m.groups()
                if name:
                    names[ident] = name
                if kind == "fn":
                    caller = names.get(ident, "")
                else:
                    callee = names.get(ident, "")
                continue
            if line.startswith("calls="):
                pending = int(line.split("=", 1)[1].split()[0])
                continue
            if pending is not None:
                # The line after calls= carries the call's inclusive cost.
                fields = line.split()
                if CALLER in caller:
                    entry = totals.setdefault(callee, [0, 0])
                    entry[0] += pending
                    entry[1] += int(fields[1]) if len(fields) > 1 else 0
                pending = None
    return totals


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else "build-release/benchmarks/routing_bench"
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "callgrind.out")
        subprocess.run(
            ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, binary,
             "--benchmark_min_time=0.05"],
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        totals = call_costs(out)
    per_call = {}
    for label, function in MEASURED.items():
        found = [v for k, v in totals.items() if function in k]
        if not found or found[0][0] == 0:
            sys.exit("no calls of %s found" % function)
        calls, ir = found[0]
        per_call[label] = ir / calls
        print("%-15s %10.0f instructions per call (%d calls)" % (label, per_call[label], calls))
    print("instruction ratio calculateRoute / boostDijkstra: %.2f"
          % (per_call["calculateRoute"] / per_call["boostDijkstra"]))


if __name__ == "__main__":
    main()
