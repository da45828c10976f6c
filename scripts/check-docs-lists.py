#!/usr/bin/env python3
"""Checks that the documentation lists every fuzzer and every benchmark.

docs/building.md names each target of fuzz/CMakeLists.txt and
docs/benchmarks.md each target of bench/CMakeLists.txt, in backquotes. A
target made in a foreach loop ("${part}_bench") stands for each value of
the loop's list.

    scripts/check-docs-lists.py [ROOT]
"""
import pathlib
import re
import sys


def targets(cmake_file, function):
    text = cmake_file.read_text(encoding="utf-8")
    names = []
    loops = {}
    for match in re.finditer(r"foreach\((\w+)\s+([^)]*)\)", text):
        loops[match.group(1)] = match.group(2).split()
    for match in re.finditer(function + r"\(\s*([\w${}]+)", text):
        name = match.group(1)
        variable = re.search(r"\$\{(\w+)\}", name)
        if variable:
            for value in loops.get(variable.group(1), []):
                names.append(name.replace(variable.group(0), value))
        else:
            names.append(name)
    return names


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else
                        pathlib.Path(__file__).resolve().parent.parent)
    problems = []
    for cmake_file, function, doc in (
            ("fuzz/CMakeLists.txt", "tivane_add_fuzzer", "docs/building.md"),
            ("bench/CMakeLists.txt", "tivane_add_benchmark", "docs/benchmarks.md")):
        names = targets(root / cmake_file, function)
        if len(names) < 10:
            problems.append(f"{cmake_file}: only {len(names)} targets found")
        text = (root / doc).read_text(encoding="utf-8")
        for name in names:
            if f"`{name}`" not in text:
                problems.append(f"{doc} does not name `{name}` of {cmake_file}")
        print(f"{doc}: {len(names)} targets of {cmake_file}")
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
