"""Reading what the recording stand-ins of the Windows tools were asked to do.

The stand-in (fake_tool.cpp) is built with the Windows programs and copied under each tool's
name (reg.exe, taskkill.exe, tasklist.exe, schtasks.exe, powershell.exe, icacls.exe, sc.exe)
into the build's "fake-windows-tools" folder; harness.fake_tools_env puts that folder first on
the Windows programs' PATH. Each run appends one JSON line {"tool": name, "args": [...]} to the
file named by ZH_FAKE_TOOLS_LOG; ZH_FAKE_<TOOL>_OUTPUT and ZH_FAKE_<TOOL>_EXIT choose its reply.
"""
import json
import os


def read_log(path):
    """The recorded runs, oldest first, as (tool, args) pairs; empty when nothing ran."""
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        return [(r["tool"], r["args"]) for r in map(json.loads, f) if r]
