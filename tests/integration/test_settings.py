"""The shared settings folder as the real program creates it: where it is, and when it is opened
to all users (mode 1777 here: every account adds files, none removes another's). No tool is
started for it (recording stand-ins of the Windows tools are on PATH to show that)."""
import os
import sys
import unittest

from harness import TOOLS, TempDirCase, base_env, posix_only, run, text

FAKE_TOOLS = os.path.join(TOOLS, "fake-windows-tools")
sys.path.insert(0, FAKE_TOOLS)
import record_tool  # noqa: E402



def mode(path):
    return os.stat(path).st_mode & 0o7777


@posix_only
class SharedFolder(TempDirCase):
    def start_request(self, **env_vars):
        """Runs -startup, which creates the settings folder; returns the recorded tool runs."""
        log = os.path.join(self.tmp, "tools.log")
        env = base_env(ZH_FAKE_TOOLS_LOG=log,
                       PATH=FAKE_TOOLS + os.pathsep + os.environ.get("PATH", ""))
        env.pop("THERMAVIX_CONFIG_DIR", None)
        env.update(env_vars)
        r = run(["-startup"], env=env, cwd=self.tmp)
        self.assertEqual(r.returncode, 0, text(r.stderr))
        return record_tool.read_log(log)

    def test_product_folder_under_programdata_is_opened_to_all_users(self):
        pd = os.path.join(self.tmp, "ProgramData")
        calls = self.start_request(ProgramData=pd, AppData="")
        folder = os.path.join(pd, "Zentrova Helmsdeck")
        self.assertTrue(os.path.isfile(os.path.join(folder, "start.request")))
        self.assertEqual(calls, [])
        self.assertEqual(mode(folder), 0o1777)

    def test_folder_from_the_environment_is_never_changed(self):
        # Even when it carries the product's folder name.
        folder = os.path.join(self.tmp, "elsewhere", "Zentrova Helmsdeck")
        calls = self.start_request(THERMAVIX_CONFIG_DIR=folder,
                                   ProgramData=os.path.join(self.tmp, "pd"))
        self.assertTrue(os.path.isfile(os.path.join(folder, "start.request")))
        self.assertEqual(calls, [])
        self.assertEqual(mode(folder) & 0o1022, 0)

    def test_legacy_folder_is_used_without_programdata_and_not_opened(self):
        appdata = os.path.join(self.tmp, "AppData")
        calls = self.start_request(ProgramData="", AppData=appdata)
        self.assertTrue(os.path.isfile(os.path.join(appdata, "ThermavixPC", "start.request")))
        self.assertEqual(calls, [])
        self.assertEqual(mode(os.path.join(appdata, "ThermavixPC")) & 0o1022, 0)

    def test_legacy_folder_falls_back_to_the_working_directory(self):
        calls = self.start_request(ProgramData="", AppData="")
        self.assertTrue(os.path.isfile(os.path.join(self.tmp, "ThermavixPC", "start.request")))
        self.assertEqual(calls, [])


if __name__ == "__main__":
    unittest.main()
