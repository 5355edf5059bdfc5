"""A recording stand-in for a Windows tool that the programs start by name (icacls, reg, ...).

Each run appends one JSON line {"tool": name, "args": [...]} to the file named by the
environment variable ZH_FAKE_TOOLS_LOG (nothing is recorded when it is unset). The reply can be
chosen per tool: ZH_FAKE_<TOOL>_OUTPUT is printed on standard output and ZH_FAKE_<TOOL>_EXIT is
the exit code (0 by default), <TOOL> being the tool's name in upper case.
"""
import json
import os
import sys


def main():
    tool = os.path.basename(sys.argv[0])
    log = os.environ.get("ZH_FAKE_TOOLS_LOG")
    if log:
        line = json.dumps({"tool": tool, "args": sys.argv[1:]}) + "\n"
        with open(log, "a", encoding="utf-8") as f:
            f.write(line)
    key = "ZH_FAKE_" + tool.upper().replace("-", "_")
    out = os.environ.get(key + "_OUTPUT")
    if out:
        sys.stdout.write(out)
        sys.stdout.flush()
    sys.exit(int(os.environ.get(key + "_EXIT", "0")))


def read_log(path):
    """The recorded runs, oldest first, as (tool, args) pairs; empty when nothing ran."""
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        return [(r["tool"], r["args"]) for r in map(json.loads, f) if r]
