"""The layer check (scripts/check-layers.py) run as the build runs it: it holds on the real
sources and names the file and line of every include that runs against the layers."""
import contextlib
import io
import os
import runpy
import shutil
import subprocess
import sys
import tempfile
import unittest

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SCRIPT = os.path.join(REPO, "scripts", "check-layers.py")


def run(root):
    p = subprocess.run([sys.executable, SCRIPT, "--root", root], capture_output=True, text=True,
                       timeout=60)
    return p.returncode, p.stdout + p.stderr


def plant(root, files):
    for rel, text in files.items():
        path = os.path.join(root, "src", rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


class LayerCheck(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="zh-layers-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)

    def test_the_sources_hold_the_layers(self):
        self.assertEqual(run(REPO), (0, ""))

    def test_an_upward_include_planted_in_the_sources_fails_with_its_place(self):
        src = os.path.join(self.tmp, "src")
        shutil.copytree(os.path.join(REPO, "src"), src,
                        ignore=shutil.ignore_patterns("web", "*.png"))
        with open(os.path.join(src, "sensors", "value.h"), encoding="utf-8") as f:
            lines = f.read().splitlines()
        lines.insert(3, '#include "panel/http.h"')
        with open(os.path.join(src, "sensors", "value.h"), "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        self.assertEqual(run(self.tmp),
                         (1, "src/sensors/value.h:4: sensors may not include panel\n"))

    def test_each_kind_of_wrong_include_is_named(self):
        base = {"util/text.h": "#pragma once\n", "platform/env.h": '#include "util/text.h"\n',
                "sensors/tree.h": "", "display/protocol.h": "", "service/reader.h": "",
                "panel/http.h": "", "settings/paths.h": "", "fans/curve.h": "",
                "platform/windows/wide.h": ""}
        cases = [
            # (file, its text, the complaint; None when the include is allowed)
            ("util/log.cpp", '#include "util/text.h"\n#include "platform/env.h"\n',
             "src/util/log.cpp:2: util may not include platform"),
            ("settings/agent.cpp", '\n#  include  "panel/http.h"  // the panel\n',
             "src/settings/agent.cpp:2: settings may not include panel"),
            ("panel/routes.cpp", '#include "service/reader.h"\n',
             "src/panel/routes.cpp:1: panel may not include service"),
            ("service/worker.cpp", '#include "panel/http.h"\n',
             "src/service/worker.cpp:1: service may not include panel"),
            ("sensors/fetch.cpp", '#include "fans/curve.h"\n',
             "src/sensors/fetch.cpp:1: sensors may not include fans"),
            ("display/registry.cpp", '#include "sensors/tree.h"\n',
             "src/display/registry.cpp:1: display may not include sensors"),
            ("platform/posix/env.cpp", '#include "platform/env.h"\n#include "settings/paths.h"\n',
             "src/platform/posix/env.cpp:2: platform may not include settings"),
            ("tiles/lines.cpp", '#include "nowhere/thing.h"\n',
             'src/tiles/lines.cpp:1: "nowhere/thing.h" is in no module'),
            ("tools/extra.cpp", "", "src/tools/extra.cpp: tools is in no layer"),
            ("history/pchist.cpp", '#include "display/protocol.h"\n#include "sensors/tree.h"\n', None),
            ("fans/control.cpp", '#include "sensors/tree.h"\n#include "settings/paths.h"\n', None),
            ("app/main.cpp", '#include "panel/http.h"\n#include "service/reader.h"\n', None),
            ("platform/windows/wide.cpp", '#include "wide.h"\n#include <windows.h>\n', None),
            ("panel/table.cpp", '// #include "service/reader.h" is not an include\n', None),
        ]
        for rel, text, complaint in cases:
            with self.subTest(file=rel):
                root = tempfile.mkdtemp(dir=self.tmp)
                plant(root, dict(base, **{rel: text}))
                want = (1, complaint + "\n") if complaint else (0, "")
                self.assertEqual(run(root), want)

    def test_every_wrong_include_is_reported_not_just_the_first(self):
        plant(self.tmp, {"util/a.h": '#include "sensors/b.h"\n#include "app/c.h"\n',
                         "sensors/b.h": "", "app/c.h": ""})
        code, out = run(self.tmp)
        self.assertEqual(code, 1)
        self.assertEqual(out.splitlines(), ["src/util/a.h:1: util may not include sensors",
                                            "src/util/a.h:2: util may not include app"])

    def test_a_table_letting_domains_include_each_other_is_refused(self):
        script = runpy.run_path(SCRIPT)
        script["SIDEWAYS"]["display"] = {"history"}
        self.assertEqual(script["sideways_loop"](), ["display", "history", "display"])
        with contextlib.redirect_stderr(io.StringIO()) as err:
            self.assertEqual(script["main"](["--root", REPO]), 2)
        self.assertIn("display -> history -> display", err.getvalue())


if __name__ == "__main__":
    unittest.main()
