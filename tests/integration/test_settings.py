"""The shared settings folder as the real program creates it: where it is, and when it is opened
to all users (the Windows build runs "icacls" for that, and a recording stand-in answers in its
place; other systems have no such step)."""
import os
import sys
import unittest

import harness
from harness import ON_WINDOWS, TOOLS, TempDirCase, base_env, hostpath, run, text

sys.path.insert(0, os.path.join(TOOLS, "fake-windows-tools"))
import record_tool  # noqa: E402

GRANT = ["/grant", "*S-1-5-32-545:(OI)(CI)M", "/T", "/C", "/Q"]


class SharedFolder(TempDirCase):
    def start_request(self, **env_vars):
        """Runs -startup, which creates the settings folder; returns the recorded tool runs."""
        log = os.path.join(self.tmp, "tools.log")
        env = base_env(**harness.fake_tools_env(log))
        env.pop("THERMAVIX_CONFIG_DIR", None)
        env.update({k: hostpath(v) for k, v in env_vars.items()})
        r = run(["-startup"], env=env, cwd=self.tmp)
        self.assertEqual(r.returncode, 0, text(r.stderr))
        return record_tool.read_log(log)

    def test_product_folder_under_programdata_is_opened_to_all_users(self):
        pd = os.path.join(self.tmp, "ProgramData")
        calls = self.start_request(ProgramData=pd, AppData="")
        folder = os.path.join(pd, "Zentrova Helmsdeck")
        self.assertTrue(os.path.isfile(os.path.join(folder, "start.request")))
        self.assertEqual(calls, [("icacls", [hostpath(folder)] + GRANT)] if ON_WINDOWS else [])

    def test_folder_from_the_environment_is_never_changed(self):
        # Even when it carries the product's folder name.
        folder = os.path.join(self.tmp, "elsewhere", "Zentrova Helmsdeck")
        calls = self.start_request(THERMAVIX_CONFIG_DIR=folder,
                                   ProgramData=os.path.join(self.tmp, "pd"))
        self.assertTrue(os.path.isfile(os.path.join(folder, "start.request")))
        self.assertEqual(calls, [])

    def test_legacy_folder_is_used_without_programdata_and_not_opened(self):
        appdata = os.path.join(self.tmp, "AppData")
        calls = self.start_request(ProgramData="", AppData=appdata)
        self.assertTrue(os.path.isfile(os.path.join(appdata, "ThermavixPC", "start.request")))
        self.assertEqual(calls, [])

    def test_legacy_folder_falls_back_to_the_working_directory(self):
        calls = self.start_request(ProgramData="", AppData="")
        self.assertTrue(os.path.isfile(os.path.join(self.tmp, "ThermavixPC", "start.request")))
        self.assertEqual(calls, [])


if __name__ == "__main__":
    unittest.main()
