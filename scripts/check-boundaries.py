#!/usr/bin/env python3
"""Checks the boundaries between the kernel's subsystem folders.

    scripts/check-boundaries.py [--table]

Fails (exit 1) when a source or header under kernel/<a>/ includes a private
header (a name ending in _p.h) of another folder kernel/<b>/: what one
subsystem offers the others lives in its headers under
kernel/include/kernel/<b>/.

With --table it also prints the include arrows between folders that run up
the floors (docs/architecture.md draws them): a folder standing on a higher
one, and the same arrows grouped by why they are there (KINDS below). They
are the design's own: the job record holds every subsystem's part, the job
file is one container, start-up calls each subsystem's start, and a caller
that needs a result of a higher floor includes its header; a call up that
only notifies goes through a registration instead (the job model's refresh
steps, job events, the block registry). The table is for reading, not a gate.

It also fails when docs/architecture.md, in its list of what each folder owns,
names other folders than those whose headers the folder includes ("Includes
the headers of ..."): the list is kept true by this check, not by hand.
"""
import collections
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
KERNEL = os.path.join(ROOT, "kernel")

# The floors, from the job record at the bottom to output at the top.
FLOORS = ["job", "parameters", "separation", "screening", "paint", "picture",
          "contone", "geometry", "creator", "edit", "render", "output"]

# The job folder's sources that make up the job-file container: opening,
# reading and saving the file with the blocks and records of every owner.
CONTAINER = {"archive.cpp", "contone_file.cpp", "file_open_save.cpp", "job_model_blocks.cpp",
             "job_file.cpp", "job_file_blocks.cpp", "job_opener.cpp", "object_records.cpp",
             "partial_reads.cpp"}

# Why an upward arrow is there: the first kind whose test takes
# (source path relative to kernel/, from folder, to folder) wins.
KINDS = [
    ("start-up calls each subsystem's start",
     lambda src, a, b: src == "job/startup.cpp"),
    ("the job-file container reads and writes every owner's blocks and records",
     lambda src, a, b: a == "job" and os.path.basename(src) in CONTAINER),
    ("the job record holds, copies and undoes every subsystem's part",
     lambda src, a, b: a == "job"),
    ("renders through the render engine (a result the caller needs)",
     lambda src, a, b: b == "render"),
    ("the paint table reaches up to what it paints with (pictures, maps, groups, the blender)",
     lambda src, a, b: a == "paint"),
    ("the output device, the TIFF writer and stroke facts (a result the caller needs)",
     lambda src, a, b: b == "output"),
    ("object kinds of creators and edit: shapes, boxes, transforms, texts (a result)",
     lambda src, a, b: b in ("creator", "edit")),
    ("queries of separations, screens, paints, pictures and maps (a result the caller needs)",
     lambda src, a, b: True),
]

INCLUDE = re.compile(r'^\s*#\s*include\s+[<"]kernel/(\w+)/([\w/.]+)[">]')


def owner(path):
    """The subsystem folder a file under kernel/ belongs to, or None."""
    parts = os.path.relpath(path, KERNEL).split(os.sep)
    if parts[0] == "include":
        return parts[2] if len(parts) > 3 and parts[1] == "kernel" else None
    return parts[0] if len(parts) > 1 else None


def scan():
    crossings = []
    arrows = collections.Counter()
    kinds = collections.defaultdict(collections.Counter)
    floor = {f: i for i, f in enumerate(FLOORS)}
    for folder, _, files in os.walk(KERNEL):
        for name in sorted(files):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(folder, name)
            a = owner(path)
            if a not in FLOORS:
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m or m.group(1) not in FLOORS or m.group(1) == a:
                        continue
                    b, header = m.group(1), m.group(2)
                    arrows[(a, b)] += 1
                    if floor[b] > floor[a]:
                        src = os.path.relpath(path, KERNEL)
                        kind = next(k for k, test in KINDS if test(src, a, b))
                        kinds[kind][(a, b)] += 1
                    if header.endswith("_p.h"):
                        crossings.append((os.path.relpath(path, ROOT), number,
                                          f"kernel/{b}/{header}"))
    return crossings, arrows, kinds


DOCS = os.path.join(ROOT, "docs", "architecture.md")
OWNS = re.compile(r"^- \*\*(\w+)\*\*(.*?)(?=^- \*\*|^#|\Z)", re.M | re.S)
INCLUDES = re.compile(r"Includes the headers of ([^.]*)\.")


def documented_includes():
    """Each folder's bullet in the docs, and the folders it says it includes
    (None where the bullet has no such sentence)."""
    with open(DOCS, encoding="utf-8") as f:
        text = f.read()
    start = text.find("## What each folder owns")
    named = {}
    for m in OWNS.finditer(text, start if start >= 0 else len(text)):
        said = INCLUDES.search(" ".join(m.group(2).split()))
        named[m.group(1)] = (set(re.split(r",\s*|\s+and\s+", said.group(1).strip()))
                             if said else None)
    return named


def check_docs(arrows):
    """Messages for every folder whose documented includes differ from the code."""
    actual = collections.defaultdict(set)
    for (a, b) in arrows:
        actual[a].add(b)
    named = documented_includes()
    problems = []
    for folder in FLOORS:
        said = named.get(folder)
        if said is None:
            problems.append(f"{folder}: no 'Includes the headers of ...' sentence")
        elif said != actual[folder]:
            order = {f: i for i, f in enumerate(FLOORS)}
            missing = sorted(actual[folder] - said, key=lambda f: order.get(f, 99))
            extra = sorted(said - actual[folder], key=lambda f: order.get(f, 99))
            problems.append(f"{folder}: the code includes {', '.join(missing) or 'nothing more'}"
                            f" beyond the docs; the docs name {', '.join(extra) or 'nothing more'}"
                            " beyond the code")
    return problems


def main(argv):
    table = "--table" in argv[1:]
    unknown = [a for a in argv[1:] if a != "--table"]
    if unknown:
        print(f"check-boundaries: unknown argument '{unknown[0]}'", file=sys.stderr)
        return 2
    missing = [f for f in FLOORS if not os.path.isdir(os.path.join(KERNEL, f))]
    present = sorted(d for d in os.listdir(KERNEL)
                     if os.path.isdir(os.path.join(KERNEL, d)) and d != "include")
    unplaced = [d for d in present if d not in FLOORS]
    if missing or unplaced:
        print("check-boundaries: the floors list does not match kernel/: "
              f"missing {missing}, not placed {unplaced}", file=sys.stderr)
        return 1
    crossings, arrows, kinds = scan()
    if table:
        floor = {f: i for i, f in enumerate(FLOORS)}
        up = sorted(((a, b), n) for (a, b), n in arrows.items() if floor[b] > floor[a])
        print("include arrows running up the floors (from -> to: includes)")
        for (a, b), n in sorted(up, key=lambda x: (floor[x[0][0]], floor[x[0][1]])):
            print(f"  {a:>10} -> {b:<10} {n:4}")
        print(f"{sum(n for _, n in up)} of {sum(arrows.values())} include arrows between "
              "folders run up; by kind:")
        for kind, _ in KINDS:
            counts = kinds.get(kind, {})
            pairs = sorted(counts.items(), key=lambda x: (floor[x[0][0]], floor[x[0][1]]))
            print(f"  {sum(counts.values()):4}  {kind}")
            if pairs:
                print("        " + ", ".join(f"{a}->{b} {n}" for (a, b), n in pairs))
    for path, number, header in crossings:
        print(f"{path}:{number}: includes {header}, a private header of another subsystem",
              file=sys.stderr)
    if crossings:
        print(f"check-boundaries: {len(crossings)} include(s) of another subsystem's "
              "private header", file=sys.stderr)
        return 1
    problems = check_docs(arrows)
    for problem in problems:
        print(f"docs/architecture.md: {problem}", file=sys.stderr)
    if problems:
        print("check-boundaries: docs/architecture.md does not say which folders each "
              "folder includes", file=sys.stderr)
        return 1
    print("check-boundaries: no subsystem includes another's private header")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
