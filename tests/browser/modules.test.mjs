// The build that joins the page's script modules: modules that import each other in a loop stop
// it with the loop's module names; shared modules that form no loop are joined once each, after
// what imports them needs.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { REPO } from "./harness.mjs";

const { bundle } = await import(path.join(REPO, "src", "panel", "web", "build.mjs"));

// Writes one module per entry of `graph` (path -> the paths it imports, all relative to the
// folder of main.js); each exports one function named after its path.
function plant(graph) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "zh-modules-"));
  const fn = (file) => "f_" + file.replace(/\W/g, "_");
  for (const [file, imports] of Object.entries(graph)) {
    const lines = imports.map((dep) => {
      let rel = path.posix.relative(path.posix.dirname(file), dep);
      if (!rel.startsWith(".")) rel = "./" + rel;
      return `import { ${fn(dep)} } from "${rel}";`;
    });
    lines.push(`export function ${fn(file)}() {}`);
    fs.mkdirSync(path.join(dir, path.dirname(file)), { recursive: true });
    fs.writeFileSync(path.join(dir, file), lines.join("\n") + "\n");
  }
  return { entry: path.join(dir, "main.js"), remove: () => fs.rmSync(dir, { recursive: true, force: true }) };
}

test("modules that import each other in a loop stop the build, which names the loop", () => {
  const cases = [
    ["two modules", { "main.js": ["a.js"], "a.js": ["b.js"], "b.js": ["a.js"] }, "a.js -> b.js -> a.js"],
    ["back to the entry", { "main.js": ["a.js"], "a.js": ["main.js"] }, "main.js -> a.js -> main.js"],
    ["a module importing itself", { "main.js": ["a.js"], "a.js": ["a.js"] }, "a.js -> a.js"],
    [
      "through folders, after a branch without a loop",
      {
        "main.js": ["util.js", "tabs/x/tab.js"],
        "util.js": [],
        "tabs/x/tab.js": ["util.js", "tabs/x/view.js"],
        "tabs/x/view.js": ["shell.js"],
        "shell.js": ["util.js", "tabs/x/tab.js"],
      },
      "tabs/x/tab.js -> tabs/x/view.js -> shell.js -> tabs/x/tab.js",
    ],
  ];
  for (const [name, graph, loop] of cases) {
    const planted = plant(graph);
    try {
      assert.throws(() => bundle(planted.entry), { message: "modules import each other in a loop: " + loop }, name);
    } finally {
      planted.remove();
    }
  }
});

test("a module shared without a loop is joined once, before every module that imports it", () => {
  const planted = plant({
    "main.js": ["a.js", "tabs/b/tab.js"],
    "a.js": ["util.js"],
    "tabs/b/tab.js": ["util.js", "a.js"],
    "util.js": [],
  });
  try {
    const heads = [...bundle(planted.entry).matchAll(/^\/\/ ---- (.+)$/gm)].map((m) => m[1]);
    assert.deepEqual(heads, ["util.js", "a.js", "tabs/b/tab.js", "main.js"]);
  } finally {
    planted.remove();
  }
});
