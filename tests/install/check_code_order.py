#!/usr/bin/env python3
"""Checks that each library lays out the functions that cmake/code-order.txt names in its order,
and that the order still names the libraries' functions (scripts/code-order writes it again).

    check_code_order.py ORDER_FILE LIBRARY...
"""
import subprocess
import sys


def main():
    order_file, libraries = sys.argv[1], sys.argv[2:]
    with open(order_file) as lines:
        order = [line.strip() for line in lines if line.strip() and not line.startswith("#")]
    failures = []
    found = set()
    for library in libraries:
        out = subprocess.run(["nm", "--defined-only", library], capture_output=True, text=True, check=True).stdout
        addresses = {}
        for line in out.splitlines():
            fields = line.split()
            if len(fields) == 3 and fields[1] in "tTwW":
                addresses.setdefault(fields[2], int(fields[0], 16))
        placed = [(name, addresses[name]) for name in order if name in addresses]
        found.update(name for name, _ in placed)
        # Equal addresses are aliases of one function (a constructor's complete and base forms).
        for (before, at), (after, next_at) in zip(placed, placed[1:]):
            if next_at < at:
                failures.append(f"{library}: {after} lies before {before}, which the order puts first")
                break
    if len(found) * 2 < len(order):
        failures.append(f"the order names {len(order)} functions, of which the libraries define only {len(found)}: "
                        "run scripts/code-order")
    for failure in failures:
        print(failure)
    if not failures:
        print(f"{len(found)} of the order's {len(order)} functions, in its order in {len(libraries)} libraries")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
