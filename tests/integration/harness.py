"""Shared helpers of the integration tests: where the programs are, how to start them on the
target being tested (natively, or under Wine for the Windows build), temporary settings folders.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(os.path.dirname(HERE), "tools")
sys.path.insert(0, TOOLS)

# The turn at a fixed port, shared with the unit tests and the programs under Wine.
from port_turn import port_turn  # noqa: E402,F401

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


# The recording stand-ins of the Windows tools (tests/tools/fake-windows-tools), built with the
# Windows programs.
FAKE_WINDOWS_TOOLS = os.path.join(BUILD_DIR, "fake-windows-tools")


# The recording systemctl stand-in (tests/tools/fake-linux-tools), which base_env puts first on
# PATH on Linux.
FAKE_LINUX_TOOLS = os.path.join(TOOLS, "fake-linux-tools")


def fake_tools_env(log, **replies):
    """Variables that put the recording stand-ins first on the Windows programs' PATH (Wine puts
    WINEPATH in front of it) and have them record into `log`; `replies` sets their
    ZH_FAKE_<TOOL>_OUTPUT and ZH_FAKE_<TOOL>_EXIT (as TASKLIST_OUTPUT="...")."""
    env = {"WINEPATH": hostpath(FAKE_WINDOWS_TOOLS), "ZH_FAKE_TOOLS_LOG": hostpath(log)}
    env.update({"ZH_FAKE_" + k: str(v) for k, v in replies.items()})
    return env


def lhm_fixtures():
    d = os.path.join(FIXTURES, "lhm")
    return sorted(os.path.join(d, f) for f in os.listdir(d) if f.endswith(".json"))


def user_state_dir(config_dir):
    """The signed-in user's own folder the programs are given in a test with this settings
    folder (base_env sets it on Linux; a Windows test passes it as LOCALAPPDATA)."""
    return os.path.join(os.path.dirname(os.path.abspath(config_dir)), "user-state")


def picker_file(config_dir):
    """Where a running control panel records its address for the tests' user."""
    return os.path.join(user_state_dir(config_dir), "Zentrova Helmsdeck", "picker.url")


def user_config_dir(config_dir):
    """The signed-in user's own settings (XDG_CONFIG_HOME: the autostart entries) in a test with
    this settings folder on Linux."""
    return os.path.join(os.path.dirname(os.path.abspath(config_dir)), "user-config")


def base_env(config_dir=None, **extra):
    env = dict(os.environ)
    env.setdefault("WINEDEBUG", "-all")
    if config_dir is not None:
        env["THERMAVIX_CONFIG_DIR"] = hostpath(config_dir)
        # The user's own folders (picker.url, autostart entries) beside the settings folder,
        # never the real ones.
        if not ON_WINDOWS:
            env["XDG_RUNTIME_DIR"] = user_state_dir(config_dir)
            env["XDG_CONFIG_HOME"] = user_config_dir(config_dir)
    env.update({k: v for k, v in extra.items() if v is not None})
    if not ON_WINDOWS:
        # No test reaches the machine's own service manager: the systemctl stand-in answers,
        # as on a machine not started by systemd unless the test says otherwise.
        env["PATH"] = FAKE_LINUX_TOOLS + os.pathsep + env.get("PATH", "")
    return env


# Variables Wine sets in every Windows process from its own prefix, whatever the host
# environment says. A test that gives one of them a value of its own has the program started by
# the Windows command interpreter, which sets them first (an empty value removes the variable).
WINE_OWN_VARS = {
    "ALLUSERSPROFILE", "APPDATA", "LOCALAPPDATA", "PROGRAMDATA", "PUBLIC", "USERPROFILE",
    "USERNAME", "USERDOMAIN", "COMPUTERNAME", "TEMP", "TMP", "HOMEDRIVE", "HOMEPATH",
    "PROGRAMFILES", "PROGRAMFILES(X86)", "PROGRAMW6432", "COMMONPROGRAMFILES", "SYSTEMROOT",
    "WINDIR", "SYSTEMDRIVE", "PATHEXT",
}


WINE_CMD_START_FAILED = b"as an internal or external command"


def _command(name, args, env):
    """The host command for one program start, and whether it goes through cmd."""
    cmd = program(name) + list(args)
    if not ON_WINDOWS:
        return cmd, False
    own = [(k, v) for k, v in env.items()
           if k.upper() in WINE_OWN_VARS and os.environ.get(k) != v]
    if not own:
        return cmd, False
    sets = []
    for k, v in own:
        if any(c in v for c in ' \t"&|<>^%'):
            raise ValueError(f"{k}={v!r}: cmd cannot set this value under Wine")
        sets += ["set", f"{k}={v}&&"]
    return [WINE, "cmd", "/c"] + sets + [hostpath(cmd[1])] + cmd[2:], True


class _ProcessGroup(subprocess.Popen):
    """A program started through cmd under Wine: signals reach cmd and the program alike."""

    def send_signal(self, sig):
        if self.returncode is None:
            try:
                os.killpg(self.pid, sig)
            except ProcessLookupError:
                pass


def run(args, config_dir=None, timeout=None, env=None, cwd=None, name="ZentrovaHelmsdeck", **kw):
    """Runs the program to its end; returns the CompletedProcess with text output."""
    if timeout or not ON_WINDOWS:
        return _run_once(args, config_dir, timeout or 60, env, cwd, name, **kw)
    # Now and then a Wine start stalls for good while many Windows programs start at once: such
    # a run is ended and started once more (the programs run here end within seconds).
    try:
        r = _run_once(args, config_dir, 90, env, cwd, name, **kw)
    except subprocess.TimeoutExpired:
        sys.stderr.write("a Wine start stalled for 90 s: %s; starting it once more\n" % (args,))
        return _run_once(args, config_dir, 180, env, cwd, name, **kw)
    # Wine's cmd, which sets a test's own Windows variables, now and then fails to start the
    # program on a busy machine and says so in its own words: that start is made once more.
    err = r.stderr if isinstance(r.stderr, bytes) else (r.stderr or "").encode()
    if r.returncode != 0 and WINE_CMD_START_FAILED in err:
        sys.stderr.write("Wine's cmd did not start %s; starting it once more\n" % (args,))
        return _run_once(args, config_dir, 180, env, cwd, name, **kw)
    return r


def _run_once(args, config_dir, timeout, env, cwd, name, **kw):
    env = env or base_env(config_dir)
    cmd, grouped = _command(name, args, env)
    if not grouped:
        return subprocess.run(cmd, capture_output=True, timeout=timeout, env=env, cwd=cwd, **kw)
    with _ProcessGroup(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, cwd=cwd,
                       start_new_session=True, **kw) as p:
        try:
            out, err = p.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            p.kill()
            p.communicate()
            raise
    return subprocess.CompletedProcess(cmd, p.returncode, out, err)


def start(args, config_dir=None, env=None, cwd=None, name="ZentrovaHelmsdeck", **kw):
    """Starts the program in the background; the caller ends it."""
    env = env or base_env(config_dir)
    cmd, grouped = _command(name, args, env)
    if grouped:
        return _ProcessGroup(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                             cwd=cwd, start_new_session=True, **kw)
    return subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                            cwd=cwd, **kw)


def text(b):
    """Program output as text with Windows line ends made plain."""
    return b.decode("utf-8", errors="replace").replace("\r\n", "\n")


class TempDirCase(unittest.TestCase):
    """A test case with a fresh temporary folder in self.tmp."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="zh-test-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)


posix_only = unittest.skipIf(ON_WINDOWS, "not meaningful on the Windows build")


def wait_until(cond, timeout=20.0, step=0.05):
    """Polls `cond` until it gives a true value (returned) or the time is up (its last value)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = cond()
        if value:
            return value
        time.sleep(step)
    return cond()


def read_line(proc, timeout=120):
    """The first line the process prints, or empty text when none comes in time."""
    out = []
    t = threading.Thread(target=lambda: out.append(proc.stdout.readline()), daemon=True)
    t.start()
    t.join(timeout)
    return text(out[0]).strip() if out else ""


def stop(proc):
    """Ends a program started with start(): politely first, then for sure."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(20)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(20)
    _close_output(proc)


def kill(proc):
    """Ends a program started with start() at once. Its end is awaited, not the end of its
    output: under Wine a program the ended one started may hold that output open."""
    if proc.poll() is None:
        proc.kill()
    proc.wait(20)
    _close_output(proc)


def _close_output(proc):
    for f in (proc.stdout, proc.stderr):
        if f:
            f.close()
