"""The Windows Installer package that scripts/pack-msi.sh makes of
packaging/windows/ZentrovaHelmsdeck.wxs.

Its tables (read back with msitools) start setup-helper's steps in the right order and on the
right conditions, the steps before any file changes from the package's own copy of the program;
optional files go in only when given, and every build upgrades the one installed.

Under Wine, in a prefix of this module's own made fresh: a quiet installation puts the files
into Program Files\\Zentrova Helmsdeck and runs the steps in order (install.log shows each "---"
line), and removal runs the pre-uninstall and takes the files away while install.log and the
settings stay. With the real setup-helper of the build, the steps' own work is checked too (the
carried LibreHardwareMonitor unpacked, the "Reader" task registered and removed); without it a
stand-in that only logs its runs takes its place (tests/tools/setup_helper_standin.cpp)."""
import glob
import os
import shutil
import subprocess
import tempfile
import unittest
import zipfile

import harness
from harness import ON_WINDOWS, TempDirCase, text

ROOT = os.path.abspath(os.path.join(harness.HERE, "..", ".."))
PACK = os.path.join(ROOT, "scripts", "pack-msi.sh")
LICENSES = os.path.join(ROOT, "packaging", "windows", "licenses")
VERSION = "1.0.0"
PROGRAMS = ["ZentrovaHelmsdeck.exe", "ZentrovaHelmsdeckBackground.exe", "setup-helper.exe"]
TASK_DESCRIPTION = ("Zentrova Helmsdeck background service: sends PC sensor data to the Thermavix "
                    "display and starts LibreHardwareMonitor and OpenRGB.")


def pack(folder, out):
    return subprocess.run([PACK, folder, out, VERSION], capture_output=True, timeout=120)


def table(msi, name):
    """The rows of one table as lists of columns (msiinfo export: three header lines first)."""
    # (Exporting a table of streams also writes them into a folder of the table's name.)
    r = subprocess.run(["msiinfo", "export", msi, name], capture_output=True, timeout=60,
                       check=True, cwd=os.path.dirname(msi))
    lines = text(r.stdout).replace("\r", "").split("\n")[3:]
    return [line.split("\t") for line in lines if line]


def installed_files(msi):
    """Where the package puts each of its files, relative to the installation folder."""
    dirs = {row[0]: (row[1], row[2]) for row in table(msi, "Directory")}
    component_dir = {row[0]: row[2] for row in table(msi, "Component")}

    def path(d):
        if d == "INSTALLDIR":
            return []
        parent, name = dirs[d]
        return path(parent) + ([] if name == "." else [name])
    return sorted("/".join(path(component_dir[row[1]]) + [row[2]]) for row in table(msi, "File"))


def placeholder_folder(folder, **extra):
    """A program folder of small stand-in files: the package does not look inside them."""
    files = {name: f"{name} contents\n" for name in PROGRAMS + ["README.html", "app.ico"]}
    files.update(extra)
    for name, data in files.items():
        path = os.path.join(folder, *name.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(data)
    shutil.copytree(LICENSES, os.path.join(folder, "licenses"))
    return folder


class PackageTablesTest(TempDirCase):
    def setUp(self):
        super().setUp()
        self.assertTrue(shutil.which("wixl") and shutil.which("msibuild"),
                        "wixl and msitools are not installed (scripts/install-deps.sh)")

    def build(self, name="package", **extra):
        folder = placeholder_folder(os.path.join(self.tmp, name), **extra)
        msi = os.path.join(self.tmp, name + ".msi")
        r = pack(folder, msi)
        self.assertEqual(r.returncode, 0, text(r.stderr))
        return msi

    def test_steps_run_in_order_on_their_conditions(self):
        msi = self.build()
        actions = {row[0]: row[1:4] for row in table(msi, "CustomAction")}
        # 2: a program from the Binary table, 18: the installed file; + 64 result ignored,
        # + 1024 deferred, + 2048 with the installer's rights (not as the user).
        self.assertEqual(actions, {
            "PreFiles": ["3138", "SetupHelperBinary", "-prefiles"],
            "StopPrograms": ["3138", "SetupHelperBinary", "-kill"],
            "PreUninstall": ["3138", "SetupHelperBinary", '-preuninstall -dir "[INSTALLDIR]"'],
            "PostInstall": ["3154", "SetupHelperExe", '-postinstall -pawnio -dir "[INSTALLDIR]"'],
            "AskOpenRGB": ["1106", "SetupHelperExe", "-askopenrgb"],
            "OpenRGB": ["3154", "SetupHelperExe", '-openrgb -dir "[INSTALLDIR]"'],
        })
        files = {row[0]: row[2] for row in table(msi, "File")}
        self.assertEqual(files["SetupHelperExe"], "setup-helper.exe")

        sequence = sorted(table(msi, "InstallExecuteSequence"), key=lambda row: int(row[2]))
        order = [row[0] for row in sequence]
        conditions = {row[0]: row[1] for row in sequence}
        wanted = ["InstallValidate", "RemoveExistingProducts", "InstallInitialize",
                  "PreFiles", "StopPrograms", "PreUninstall", "RemoveFiles", "InstallFiles",
                  "PostInstall", "AskOpenRGB", "OpenRGB", "InstallFinalize"]
        self.assertEqual([a for a in order if a in wanted], wanted)
        self.assertEqual({a: conditions[a] for a in actions}, {
            "PreFiles": "NOT Installed",
            "StopPrograms": "",
            "PreUninstall": 'REMOVE~="ALL" AND NOT UPGRADINGPRODUCTCODE',
            "PostInstall": 'NOT (REMOVE~="ALL")',
            "AskOpenRGB": "NOT Installed AND UILevel > 3",
            "OpenRGB": 'NOT (REMOVE~="ALL")',
        })

    def test_early_steps_carry_the_setup_helper_that_was_packed(self):
        msi = self.build()
        self.assertEqual(table(msi, "Binary"), [["SetupHelperBinary", "Binary.SetupHelperBinary"]])
        r = subprocess.run(["msiinfo", "extract", msi, "Binary.SetupHelperBinary"],
                           capture_output=True, timeout=60, check=True)
        self.assertEqual(r.stdout, b"setup-helper.exe contents\n")

    def test_files_shortcut_and_optional_files(self):
        licenses = sorted("licenses/" + f for f in os.listdir(LICENSES))
        minimal = self.build("minimal")
        self.assertEqual(installed_files(minimal), sorted(PROGRAMS + ["README.html", "app.ico"] + licenses))
        full = self.build("full", **{"LibreHardwareMonitor.zip": "zip", "bossac/bossac.exe": "b",
                                     "firmware/display.bin": "fw"})
        self.assertEqual(installed_files(full),
                         sorted(PROGRAMS + ["README.html", "app.ico", "LibreHardwareMonitor.zip",
                                            "bossac/bossac.exe", "firmware/display.bin"] + licenses))
        # Every component is 64-bit, in the 64-bit Program Files folder.
        self.assertEqual({row[3] for row in table(full, "Component")}, {"256"})
        dirs = {row[0]: row[1:] for row in table(full, "Directory")}
        self.assertEqual(dirs["INSTALLDIR"], ["ProgramFiles64Folder", "Zentrova Helmsdeck"])

        shortcuts = [row[:6] for row in table(full, "Shortcut")]
        self.assertEqual(shortcuts, [["PanelShortcut", "ProgramMenuFolder", "Zentrova Helmsdeck",
                                      "Program", "[#ProgramExe]", "-config"]])

    def test_every_build_replaces_the_installed_one(self):
        first, second = self.build("first"), self.build("second")
        props = [{row[0]: row[1] for row in table(msi, "Property")} for msi in (first, second)]
        self.assertNotEqual(props[0]["ProductCode"], props[1]["ProductCode"])
        self.assertEqual(props[0]["UpgradeCode"], props[1]["UpgradeCode"])
        self.assertEqual(props[0]["ProductVersion"], VERSION)
        code = props[0]["UpgradeCode"].upper()
        # Versions up to this one, this one included (513), are removed first; a newer one
        # stops the installation.
        self.assertEqual(sorted(table(first, "Upgrade")), sorted([
            [code, "", VERSION, "", "513", "", "WIX_UPGRADE_DETECTED"],
            [code, VERSION, "", "", "2", "", "WIX_DOWNGRADE_DETECTED"],
        ]))
        self.assertIn(["NOT WIX_DOWNGRADE_DETECTED",
                       "A newer version of Zentrova Helmsdeck is already installed."],
                      table(first, "LaunchCondition"))

    def test_no_package_without_setup_helper(self):
        folder = placeholder_folder(os.path.join(self.tmp, "program"))
        os.remove(os.path.join(folder, "setup-helper.exe"))
        msi = os.path.join(self.tmp, "out.msi")
        r = pack(folder, msi)
        self.assertEqual(r.returncode, 1)
        self.assertIn("setup-helper.exe is missing", text(r.stderr))
        self.assertFalse(os.path.exists(msi))


# --- Under Wine -------------------------------------------------------------------------

windows_only = unittest.skipUnless(ON_WINDOWS, "installs the Windows package under Wine")
PREFIX = None


def wine_loader():
    with open(os.path.join(harness.BUILD_DIR, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith("ZH_WINE64_LOADER:"):
                return line.split("=", 1)[1].strip()
    raise AssertionError("the build names no Wine loader")


def wine_env():
    env = dict(os.environ, WINEPREFIX=PREFIX, WINEDEBUG="-all", LC_ALL="C.UTF-8",
               WINEDLLOVERRIDES="mscoree,mshtml=")
    env.pop("WINEPATH", None)
    return env


def wine(*args, timeout=240):
    return subprocess.run([wine_loader(), *args], capture_output=True, timeout=timeout,
                          env=wine_env())


def wineserver(*args):
    subprocess.run([os.path.join(os.path.dirname(wine_loader()), "wineserver"), *args],
                   capture_output=True, timeout=120, env=wine_env())


def setUpModule():
    """One fresh Wine prefix for the whole module (making one takes several seconds)."""
    global PREFIX
    if not ON_WINDOWS:
        return
    PREFIX = tempfile.mkdtemp(prefix="zh-msi-wine-")
    wine("wineboot", "-i", timeout=300)
    wineserver("-w")


def tearDownModule():
    if PREFIX:
        wineserver("-k")
        shutil.rmtree(PREFIX, ignore_errors=True)


def drive_c(*parts):
    return os.path.join(PREFIX, "drive_c", *parts)


def winpath(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


INSTALL_DIR = ("Program Files", "Zentrova Helmsdeck")
DATA_DIR = ("ProgramData", "Zentrova Helmsdeck")


def program_folder(folder, helper):
    """The files scripts/dist-windows.sh gathers, from this build, with `helper` as setup-helper
    and a carried LibreHardwareMonitor archive."""
    os.makedirs(folder)
    build = harness.BUILD_DIR
    for name in PROGRAMS[:2]:
        shutil.copy(os.path.join(build, name), folder)
    shutil.copy(helper, os.path.join(folder, "setup-helper.exe"))
    shutil.copy(os.path.join(build, "web", "readme.html"), os.path.join(folder, "README.html"))
    shutil.copy(os.path.join(build, "icon", "app.ico"), folder)
    shutil.copytree(LICENSES, os.path.join(folder, "licenses"))
    with zipfile.ZipFile(os.path.join(folder, "LibreHardwareMonitor.zip"), "w") as z:
        z.write(os.path.join(build, "lhm_standin.exe"), "LibreHardwareMonitor.exe")
    return folder


def log_lines():
    path = drive_c(*DATA_DIR, "install.log")
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8", errors="replace") as f:
        # Each line: "HH:MM:SS " and the message.
        return [line.rstrip("\r\n")[9:] for line in f]


def runs(lines):
    """The argument lines of the helper's runs, with the folder's stray quote taken off."""
    return [line[4:].replace('"', "") for line in lines if line.startswith("--- ")]


def uninstall_entries():
    r = wine("reg", "query", "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", "/s")
    return [line for line in text(r.stdout).split("\n")
            if line.split() == ["DisplayName", "REG_SZ", "Zentrova", "Helmsdeck"]]


def shortcuts():
    return glob.glob(drive_c("**", "Start Menu", "Programs", "Zentrova Helmsdeck.lnk"),
                     recursive=True)


class WineCase(TempDirCase):
    def msiexec(self, *args):
        log = os.path.join(self.tmp, "msiexec.log")
        r = wine("msiexec", *args, "/l*v", winpath(log))
        details = ""
        if os.path.exists(log):
            with open(log, "rb") as f:
                details = text(f.read())[-3000:]
        self.assertEqual(r.returncode, 0, details + text(r.stdout + r.stderr))

    def tearDown(self):
        # The next test starts from a machine without the program.
        for msi in glob.glob(os.path.join(self.tmp, "*.msi")):
            wine("msiexec", "/x", winpath(msi), "/qn")
        shutil.rmtree(drive_c(*DATA_DIR), ignore_errors=True)
        super().tearDown()

    def package(self, helper, name="package"):
        folder = program_folder(os.path.join(self.tmp, name), helper)
        msi = os.path.join(self.tmp, name + ".msi")
        r = pack(folder, msi)
        self.assertEqual(r.returncode, 0, text(r.stderr))
        return msi


DIR = "-dir C:\\Program Files\\Zentrova Helmsdeck"


@windows_only
class QuietInstallTest(WineCase):
    """msiexec /i with /qn, then msiexec /x, with the build's setup-helper when it has one."""

    def setUp(self):
        super().setUp()
        real = os.path.join(harness.BUILD_DIR, "setup-helper.exe")
        self.real = os.path.exists(real)
        helper = real if self.real else os.path.join(harness.BUILD_DIR, "setup_helper_standin.exe")
        self.msi = self.package(helper)
        # Settings the user has, an OpenRGB answer of no, and PawnIO in place: the steps then
        # need nothing from the internet.
        os.makedirs(drive_c(*DATA_DIR))
        for name, data in (("startup.json", '{"enabled":false}'), ("openrgb.choice", "0\n")):
            with open(drive_c(*DATA_DIR, name), "w") as f:
                f.write(data)
        os.makedirs(drive_c("Program Files", "PawnIO"), exist_ok=True)
        self.addCleanup(shutil.rmtree, drive_c("Program Files", "PawnIO"), ignore_errors=True)

    def test_install_then_remove(self):
        self.msiexec("/i", winpath(self.msi), "/qn")

        installed = sorted(os.path.relpath(os.path.join(d, f), drive_c(*INSTALL_DIR))
                           for d, _, fs in os.walk(drive_c(*INSTALL_DIR)) for f in fs)
        for name in PROGRAMS + ["README.html", "app.ico", "LibreHardwareMonitor.zip",
                                "licenses/README.txt", "licenses/libgcrypt.txt",
                                "licenses/LGPL-2.1.txt"]:
            self.assertIn(name, installed)
        with open(drive_c(*INSTALL_DIR, "ZentrovaHelmsdeckBackground.exe"), "rb") as f, \
                open(os.path.join(harness.BUILD_DIR, "ZentrovaHelmsdeckBackground.exe"), "rb") as g:
            self.assertEqual(f.read(), g.read())
        links = shortcuts()
        self.assertEqual(len(links), 1, links)
        with open(links[0], "rb") as f:
            link = f.read()
        self.assertIn(b"ZentrovaHelmsdeck.exe", link)
        self.assertIn("-config".encode("utf-16-le"), link)

        lines = log_lines()
        self.assertEqual(runs(lines), ["-prefiles", "-kill", "-postinstall -pawnio " + DIR,
                                       "-openrgb " + DIR])
        post = lines.index(next(line for line in lines if line.startswith("--- -postinstall")))
        self.assertIn("post-install done", lines[post:lines.index(
            next(line for line in lines if line.startswith("--- -openrgb")))])
        if self.real:
            self.check_real_post_install(lines)

        self.msiexec("/x", winpath(self.msi), "/qn")
        after = log_lines()
        self.assertEqual(after[:len(lines)], lines)
        self.assertEqual(runs(after[len(lines):]), ["-kill", "-preuninstall " + DIR])
        self.assertEqual(after[-1], "pre-uninstall done")
        self.assertFalse(os.path.exists(drive_c(*INSTALL_DIR, "ZentrovaHelmsdeck.exe")))
        self.assertFalse(os.path.exists(drive_c(*INSTALL_DIR, "setup-helper.exe")))
        self.assertEqual(shortcuts(), [])
        self.assertEqual(uninstall_entries(), [])
        with open(drive_c(*DATA_DIR, "startup.json")) as f:
            self.assertEqual(f.read(), '{"enabled":false}')
        if self.real:
            # The helper took its downloads and the task away with it.
            self.assertFalse(os.path.exists(drive_c(*INSTALL_DIR)))
            self.assertFalse(os.path.exists(drive_c(*DATA_DIR, "openrgb.choice")))
            self.assertFalse(os.path.exists(self.task_file()))

    def task_file(self):
        return drive_c("windows", "system32", "tasks", "Zentrova Helmsdeck", "Reader")

    def check_real_post_install(self, lines):
        for message in ("old installs cleaned", "LibreHardwareMonitor unpacked from the installer",
                        "PawnIO already installed", "OpenRGB skipped (not selected)"):
            self.assertIn(message, lines)
        self.assertTrue(os.path.isfile(drive_c(*INSTALL_DIR, "LibreHardwareMonitor",
                                               "LibreHardwareMonitor.exe")))
        # Wine's task scheduler keeps the task's description and settings, not its command or
        # its sign-in trigger; these settings differ from Wine's defaults.
        with open(self.task_file(), encoding="utf-8-sig") as f:
            task = f.read()
        for element in (f"<Description>{TASK_DESCRIPTION}</Description>",
                        "<StartWhenAvailable>true</StartWhenAvailable>",
                        "<DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>",
                        "<Priority>5</Priority>"):
            self.assertIn(element, task)


@windows_only
class InstallWithTheStandInTest(WineCase):
    """The package's own decisions, shown by a setup-helper that only logs its runs."""

    def setUp(self):
        super().setUp()
        self.helper = os.path.join(harness.BUILD_DIR, "setup_helper_standin.exe")

    @unittest.skipUnless(os.environ.get("DISPLAY"), "the installer's window needs an X display")
    def test_the_openrgb_question_comes_with_the_installer_window(self):
        self.msiexec("/i", winpath(self.package(self.helper)), "/qr")
        self.assertEqual(runs(log_lines()), ["-prefiles", "-kill", "-postinstall -pawnio " + DIR,
                                             "-askopenrgb", "-openrgb " + DIR])

    def test_a_new_build_replaces_the_installed_one(self):
        first = self.package(self.helper, "first")
        second = self.package(self.helper, "second")
        self.msiexec("/i", winpath(first), "/qn")
        os.remove(drive_c(*DATA_DIR, "install.log"))
        self.msiexec("/i", winpath(second), "/qn")
        self.assertEqual(len(uninstall_entries()), 1)
        # The older one's removal stops the programs first; the new one installs as usual.
        # (Wine does not tell that removal it is part of an upgrade, so the pre-uninstall that
        # Windows leaves out runs here as well.)
        got = runs(log_lines())
        self.assertEqual(got[0], "-kill")
        self.assertEqual(got[-4:], ["-prefiles", "-kill", "-postinstall -pawnio " + DIR,
                                    "-openrgb " + DIR])
        self.assertTrue(os.path.isfile(drive_c(*INSTALL_DIR, "ZentrovaHelmsdeck.exe")))


if __name__ == "__main__":
    unittest.main()
