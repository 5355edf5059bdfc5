"""Shared helpers of the integration tests: where the programs are, how to start them on the
target being tested (natively, or under Wine for the Windows build), temporary settings folders.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(os.path.dirname(HERE), "tools")
sys.path.insert(0, TOOLS)

BUILD_DIR = os.environ.get("ZH_BUILD_DIR", os.path.join(HERE, "..", "..", "build", "linux-debug"))
FIXTURES = os.environ.get("ZH_FIXTURES_DIR", os.path.join(HERE, "..", "fixtures"))
TARGET = os.environ.get("ZH_TARGET", "posix")
WINE = os.environ.get("ZH_WINE", "")
ON_WINDOWS = TARGET == "windows"


def program(name="ZentrovaHelmsdeck"):
    """The command that starts one of our programs on the target under test."""
    path = os.path.join(BUILD_DIR, name + (".exe" if ON_WINDOWS else ""))
    return [WINE, path] if ON_WINDOWS else [path]


def hostpath(path):
    """A file path as the program under test must be given it."""
    if ON_WINDOWS and path.startswith("/"):
        return "Z:" + path.replace("/", "\\")
    return path


def lhm_fixtures():
    d = os.path.join(FIXTURES, "lhm")
    return sorted(os.path.join(d, f) for f in os.listdir(d) if f.endswith(".json"))


def base_env(config_dir=None, **extra):
    env = dict(os.environ)
    env.setdefault("WINEDEBUG", "-all")
    if config_dir is not None:
        env["THERMAVIX_CONFIG_DIR"] = hostpath(config_dir)
    env.update({k: v for k, v in extra.items() if v is not None})
    return env


def run(args, config_dir=None, timeout=60, env=None, cwd=None, name="ZentrovaHelmsdeck", **kw):
    """Runs the program to its end; returns the CompletedProcess with text output."""
    return subprocess.run(program(name) + list(args), capture_output=True, timeout=timeout,
                          env=env or base_env(config_dir), cwd=cwd, **kw)


def start(args, config_dir=None, env=None, cwd=None, name="ZentrovaHelmsdeck", **kw):
    """Starts the program in the background; the caller ends it."""
    return subprocess.Popen(program(name) + list(args), stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=env or base_env(config_dir), cwd=cwd, **kw)


def text(b):
    """Program output as text with Windows line ends made plain."""
    return b.decode("utf-8", errors="replace").replace("\r\n", "\n")


class TempDirCase(unittest.TestCase):
    """A test case with a fresh temporary folder in self.tmp."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="zh-test-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)


posix_only = unittest.skipIf(ON_WINDOWS, "not meaningful on the Windows build")
