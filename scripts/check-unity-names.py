#!/usr/bin/env python3
"""Checks that the file-local names of each library's sources differ.

The test command compiles every library in unity batches of a few sources of
one folder; which sources share a batch changes whenever a source is added.
This compiles all the sources of each library as one translation unit
(syntax only), so that two file-local names that would clash in some future
batch clash now.

    scripts/check-unity-names.py BUILD_DIR [TARGET ...]

BUILD_DIR is a configured build without library batches (its
compile_commands.json lists every source); TARGET defaults to every library
object target (`*_obj`). Exits 1 when a library does not compile as a whole.
"""
import collections
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile


def compile_line(entry, unity):
    words = shlex.split(entry["command"])
    # Drop the launcher (env ...; ccache) in front of the compiler.
    for i, word in enumerate(words):
        if re.search(r"(g\+\+|c\+\+|clang\+\+)(-\d+)?$", word):
            words = words[i:]
            break
    kept = []
    skip = False
    for word in words:
        if skip:
            skip = False
            continue
        if word in ("-o", "-c", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if word in ("-MD", "-MMD"):
            continue
        kept.append(word)
    return kept + ["-fsyntax-only", "-Wno-subobject-linkage", "-fmax-errors=50", "-c", unity]


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    build = sys.argv[1]
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    targets = collections.defaultdict(list)
    for entry in entries:
        found = re.search(r"CMakeFiles/([^/]+)\.dir/", entry.get("output", entry["command"]))
        if found:
            targets[found.group(1)].append(entry)
    wanted = sys.argv[2:] or sorted(t for t in targets if t.endswith("_obj"))
    failed = False
    with tempfile.TemporaryDirectory() as scratch:
        for name in wanted:
            sources = [e for e in targets.get(name, []) if e["file"].endswith(".cpp")]
            if any(os.path.abspath(e["file"]).startswith(os.path.abspath(build) + os.sep)
                   for e in sources):
                print("%s: %s is built in batches; give a build without library batches"
                      % (name, build), file=sys.stderr)
                return 2
            if len(sources) < 2:
                continue
            unity = os.path.join(scratch, name + ".cpp")
            with open(unity, "w") as f:
                for entry in sources:
                    f.write('#include "%s"\n' % os.path.join(entry["directory"], entry["file"]))
            result = subprocess.run(compile_line(sources[0], unity), cwd=sources[0]["directory"],
                                    capture_output=True, text=True)
            errors = [line for line in result.stderr.splitlines() if " error: " in line]
            print("%-24s %4d sources  %s" % (name, len(sources),
                                             "ok" if result.returncode == 0 else
                                             "%d errors" % len(errors)))
            if result.returncode != 0:
                failed = True
                sys.stderr.write(result.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
