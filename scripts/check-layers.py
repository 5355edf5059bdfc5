#!/usr/bin/env python3
"""Holds the layers of the sources: every `#include "..."` under src/ must name a module that
the including module may use. Prints `file:line: <module> may not include <module>` for each
include the table below does not allow and exits with status 1; exits 0 when all hold.

    scripts/check-layers.py [--root DIR]    (DIR: the repository, default this script's)
"""
import argparse
import os
import re
import sys

# Layers, top to bottom. A module may include itself and any module of a lower layer.
LAYERS = [
    ["app"],                                        # the programs: main(), options, run modes
    ["service", "panel", "setup"],                  # the processes
    ["sensors", "tiles", "display", "history", "fans", "rgb", "firmware", "monitor"],  # domains
    ["settings"],                                   # the shared folder's files as records
    ["util", "platform"],                           # the base
]

# Includes within one layer: only these. Processes include no other process; util includes
# nothing of ours.
SIDEWAYS = {
    "history": {"display", "sensors", "tiles"},
    "fans": {"sensors"},
    "rgb": {"display"},
    "firmware": {"display"},
    "tiles": {"sensors"},
    "platform": {"util"},
}

SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".cxx", ".inc", ".ipp")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')

LAYER_OF = {m: i for i, layer in enumerate(LAYERS) for m in layer}


def may_include(a, b):
    return a == b or LAYER_OF[b] > LAYER_OF[a] or b in SIDEWAYS.get(a, ())


def sideways_loop():
    """A loop among the sideways includes, as a list of modules, or None."""
    def visit(m, path):
        if m in path:
            return path[path.index(m):] + [m]
        for n in sorted(SIDEWAYS.get(m, ())):
            found = visit(n, path + [m])
            if found:
                return found
        return None
    for m in sorted(SIDEWAYS):
        found = visit(m, [])
        if found:
            return found
    return None


def module_of_include(name, including_dir, src):
    """The module an include names: its first folder under src/, or, for a name found next to
    the including file, that file's own module. None when it is neither."""
    first = name.split("/", 1)[0]
    if "/" in name and first in LAYER_OF:
        return first
    beside = os.path.normpath(os.path.join(including_dir, name))
    if os.path.isfile(beside) and beside.startswith(src + os.sep):
        return os.path.relpath(beside, src).split(os.sep, 1)[0]
    return None


def check(root):
    """The complaints about the tree at `root`, one text each."""
    src = os.path.join(root, "src")
    problems = []
    for dirpath, dirnames, filenames in os.walk(src):
        dirnames.sort()
        for filename in sorted(filenames):
            if not filename.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(dirpath, filename)
            shown = os.path.relpath(path, root)
            module = os.path.relpath(path, src).split(os.sep, 1)[0]
            if module not in LAYER_OF:
                problems.append(f"{shown}: {module} is in no layer")
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = module_of_include(m.group(1), dirpath, src)
                    if target is None or target not in LAYER_OF:
                        problems.append(f'{shown}:{number}: "{m.group(1)}" is in no module')
                    elif not may_include(module, target):
                        problems.append(f"{shown}:{number}: {module} may not include {target}")
    return problems


def main(argv=None):
    parser = argparse.ArgumentParser(description="Checks that includes under src/ run only downward.")
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                        help="the repository whose src/ is checked")
    args = parser.parse_args(argv)
    loop = sideways_loop()
    if loop:
        print("check-layers: the table lets modules include each other: " + " -> ".join(loop),
              file=sys.stderr)
        return 2
    root = os.path.abspath(args.root)
    if not os.path.isdir(os.path.join(root, "src")):
        print(f"check-layers: no src folder in {root}", file=sys.stderr)
        return 2
    problems = check(root)
    for p in problems:
        print(p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
