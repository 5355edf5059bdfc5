"""The OS boundary as a real process on the target under test (natively, or under Wine for the
Windows build): hidden runs with a time limit, detached starts, environment, folders, signals.
The probe program in tests/tools drives each call and prints what it got back."""
import os
import shlex
import shutil
import signal
import subprocess
import time
import unittest
import uuid

import harness
from harness import ON_WINDOWS, hostpath, posix_only

PROBE = "platform_probe"
BUILD = os.path.realpath(harness.BUILD_DIR)
PROBE_PATH = hostpath(os.path.join(BUILD, PROBE + (".exe" if ON_WINDOWS else "")))


def probe(*args, env=None, timeout=60):
    """Runs the probe to its end; returns (exit status, text output)."""
    r = harness.run(list(args), name=PROBE, env=env, timeout=timeout)
    return r.returncode, harness.text(r.stdout)


def hidden(limit_ms, program, *args, setenv=(), cwd=None, timeout=60):
    """runHidden through the probe: returns a dict with exit, timedOut, output (or error)."""
    pre = [x for kv in setenv for x in ("-env", kv)] + (["-cwd", hostpath(cwd)] if cwd else [])
    status, out = probe(*pre, "run", str(limit_ms), program, *args, timeout=timeout)
    result = {}
    rest = out
    for key in ("exit", "timedOut"):
        line, _, rest = rest.partition("\n")
        if line.startswith("error="):
            return {"error": line[len("error="):], "status": status}
        k, _, v = line.partition("=")
        assert k == key, out
        result[k] = v
    assert rest.startswith("output="), out
    result["output"] = rest[len("output="):]
    return result


def shell(*words):
    """The platform's command interpreter running one command line made of `words` (operators
    such as "&&" included; no word may need quoting for the interpreter)."""
    if ON_WINDOWS:
        return ["cmd", "/c", *words]
    return ["sh", "-c", " ".join(w if w in ("&&", ";") else shlex.quote(w) for w in words)]


def processes_tagged(tag):
    """Host process ids whose command line carries `tag` (Windows programs under Wine are host
    processes too)."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if tag.encode() in f.read():
                    found.append(int(pid))
        except OSError:
            pass
    return found


class HiddenRunTest(harness.TempDirCase):
    def test_returns_tool_output(self):
        r = hidden(20000, *shell("echo", "hello", "world"))
        self.assertEqual(r["exit"], "0")
        self.assertEqual(r["timedOut"], "false")
        self.assertEqual(r["output"].strip(), "hello world")

    def test_output_and_error_share_one_pipe_and_exit_status_is_kept(self):
        cases = [
            (["print", "to-out", "to-err"], "0", "to-out\nto-err\n"),
            (["exit", "7"], "7", ""),
        ]
        for args, status, output in cases:
            with self.subTest(args=args):
                r = hidden(20000, PROBE_PATH, *args)
                self.assertEqual((r["exit"], r["timedOut"], r["output"]), (status, "false", output))

    def test_arguments_reach_the_program_unchanged(self):
        args = ["a b", 'q"uote', "back\\", "tr ail\\", "", "ünï ☃", 'x\\"y', "tab\there", "%PATH%"]
        r = hidden(20000, PROBE_PATH, "args", *args)
        self.assertEqual(r["output"], "".join(f"<{a}>\n" for a in args))

    def test_runs_in_the_given_working_folder(self):
        folder = os.path.realpath(self.tmp)
        r = hidden(20000, *shell("cd" if ON_WINDOWS else "pwd"), cwd=folder)
        self.assertEqual(r["output"].strip(), hostpath(folder))

    def test_missing_program_fails_to_start(self):
        r = hidden(20000, "no-such-tool-zh")
        self.assertEqual(r["status"], 1)
        self.assertTrue(r["error"].startswith('exec: "no-such-tool-zh": '), r["error"])

    def test_tool_outliving_its_limit_is_ended_with_what_it_started(self):
        # Directly, and through the command interpreter whose child holds the output pipe.
        cases = [
            ("direct", lambda tag: [PROBE_PATH, "sleep", "60000", tag]),
            ("child", lambda tag: shell(PROBE_PATH, "sleep", "60000", tag)),
        ]
        for name, command in cases:
            with self.subTest(name):
                tag = "zh-probe-" + uuid.uuid4().hex
                self.addCleanup(self.kill_tagged, tag)
                r = hidden(1000, *command(tag), timeout=30)
                self.assertEqual(r["timedOut"], "true")
                self.assertNotEqual(r["exit"], "0")
                self.assertEqual(self.wait_gone(tag), [])

    def test_output_written_before_the_limit_is_kept(self):
        r = hidden(1500, *shell("echo", "early", "&&", PROBE_PATH, "sleep", "60000"), timeout=30)
        self.assertEqual(r["timedOut"], "true")
        self.assertEqual(r["output"].strip(), "early")

    @staticmethod
    def wait_gone(tag, within=10.0):
        end = time.monotonic() + within
        while (left := processes_tagged(tag)) and time.monotonic() < end:
            time.sleep(0.1)
        return left

    @staticmethod
    def kill_tagged(tag):
        for pid in processes_tagged(tag):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass


class DetachedStartTest(unittest.TestCase):
    def test_waiter_reports_the_exit_status(self):
        status, out = probe("detached", PROBE_PATH, "exit", "5")
        self.assertEqual(status, 0, out)
        self.assertRegex(out, r"^pid=\d+\nexited=5\n$")

    def test_missing_program_fails_to_start(self):
        status, out = probe("detached", "no-such-tool-zh")
        self.assertEqual(status, 1)
        self.assertTrue(out.startswith('error=exec: "no-such-tool-zh": '), out)


class EnvironmentTest(harness.TempDirCase):
    def test_variables_are_utf8_and_inherited_by_started_programs(self):
        value = "Zentrova ünï ☃"
        status, out = probe("-env", "ZH_PROBE_VALUE=" + value, "env", "ZH_PROBE_VALUE")
        self.assertEqual(out, f"[{value}]\n")
        r = hidden(20000, PROBE_PATH, "env", "ZH_PROBE_VALUE", setenv=["ZH_PROBE_VALUE=" + value])
        self.assertEqual(r["output"], f"[{value}]\n")
        # An empty value removes the variable.
        r = hidden(20000, PROBE_PATH, "env", "ZH_PROBE_VALUE",
                   setenv=["ZH_PROBE_VALUE=x", "ZH_PROBE_VALUE="])
        self.assertEqual(r["output"], "[]\n")

    def test_program_and_temp_folders(self):
        tmp_var = "TMP" if ON_WINDOWS else "TMPDIR"
        status, out = probe("-env", f"{tmp_var}={hostpath(self.tmp)}", "dirs")
        self.assertEqual(status, 0, out)
        lines = dict(line.split("=", 1) for line in out.splitlines())
        self.assertEqual(lines["programPath"], PROBE_PATH)
        self.assertEqual(lines["programDir"], hostpath(BUILD))
        self.assertEqual(lines["tempDir"], hostpath(self.tmp))

    def test_command_line_arguments_are_utf8(self):
        args = ["ä b", "", 'c"d', "☃"]
        status, out = probe("args", *args)
        self.assertEqual(out, "".join(f"<{a}>\n" for a in args))


class ProgramsTest(harness.TempDirCase):
    """Programs by name, against a real program running under a name of its own."""

    def start_named(self):
        """A copy of the probe named after nobody else, waiting; returns (name, process)."""
        name = "zhProbe" + uuid.uuid4().hex[:12]
        ext = ".exe" if ON_WINDOWS else ""
        copy = os.path.join(self.tmp, name + ext)
        shutil.copy(os.path.join(BUILD, PROBE + ext), copy)
        cmd = ([harness.WINE] if ON_WINDOWS else []) + [copy, "signal"]
        p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                             env=harness.base_env())
        self.addCleanup(self.end, p)
        self.assertEqual(harness.text(p.stdout.readline()), "ready\n")
        return name, p

    @staticmethod
    def end(p):
        if p.poll() is None:
            p.kill()
        p.communicate()

    def test_a_running_program_is_found_and_stopped(self):
        name, p = self.start_named()
        # (Wine's own process list tool lists nothing; its answers are checked with the
        # recording stand-in in test_platform_windows.)
        if not ON_WINDOWS:
            for asked in (name, name.upper()):
                self.assertEqual(probe("running", asked), (0, "running=true\n"))
        self.assertEqual(probe("stop", name), (0, "ok\n"))
        try:
            p.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.fail("the program still runs")
        self.assertEqual(probe("running", name), (0, "running=false\n"))
        # Nothing of that name runs now, which is what stopping asks for.
        self.assertEqual(probe("stop", name), (0, "ok\n"))


@posix_only
class UnavailableActionsTest(unittest.TestCase):
    def test_windows_actions_say_they_are_not_available(self):
        cases = [
            (["signin", "Zentrova Helmsdeck", "zh -tray"], "run at sign-in"),
            (["signin", "Zentrova Helmsdeck"], "run at sign-in"),
            (["elevate", "Zentrova Helmsdeck\\Reader"], "elevated task start"),
            (["openfolder", BUILD], "opening a folder to all users"),
            (["driver", "PawnIO"], "driver check"),
            (["signature", PROBE_PATH], "file signature"),
        ]
        for args, action in cases:
            with self.subTest(args):
                self.assertEqual(probe(*args),
                                 (1, f"error={action}: not available on this system\n"))


class SignalTest(unittest.TestCase):
    # Under Wine an interrupt of the host process arrives as Ctrl+C.
    def signals(self):
        return [signal.SIGINT] if ON_WINDOWS else [signal.SIGINT, signal.SIGTERM, signal.SIGHUP]

    def test_interrupt_and_termination_run_the_handler(self):
        for sig in self.signals():
            with self.subTest(signal=sig.name):
                p = harness.start(["signal"], name=PROBE)
                try:
                    self.assertEqual(harness.text(p.stdout.readline()), "ready\n")
                    p.send_signal(sig)
                    out, _ = p.communicate(timeout=30)
                finally:
                    if p.poll() is None:
                        p.kill()
                        p.communicate()
                self.assertEqual((p.returncode, harness.text(out)), (0, "terminating\n"))


if __name__ == "__main__":
    unittest.main()
