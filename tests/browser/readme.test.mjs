// The read-me: served by the panel at /readme and written out by `-readme`, a document that
// stands on its own (its fonts and logo inside it, no script) with working links.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { BUILD_DIR, startRig } from "./harness.mjs";

let rig;
before(async () => {
  rig = await startRig();
});
after(async () => {
  await rig.stop();
});

const SECTIONS = [
  "What it does", "How it works", "Getting started", "Sensors", "Charts", "Fans", "Background", "Firmware", "RGB",
  "Several displays", "Run at startup, tray icon", "Troubleshooting", "Files and uninstall",
  "Outside software and licences",
];

// What a reader sees of the document now open in `page`.
function survey(page) {
  return page.evaluate(async () => {
    await document.fonts.ready;
    const links = [...document.querySelectorAll("a[href]")].map((a) => a.getAttribute("href"));
    return {
      title: document.title,
      headings: [...document.querySelectorAll("section > h2")].map((h) => h.textContent),
      contents: [...document.querySelectorAll("nav.contents a")].map((a) => a.getAttribute("href")),
      brokenAnchors: links.filter((h) => h.startsWith("#") && !document.getElementById(h.slice(1))),
      otherLinks: links.filter((h) => !h.startsWith("#")),
      scripts: document.querySelectorAll("script").length,
      fonts: ["400 15px Lato", "700 15px Lato", "700 18px Montserrat"].map((f) => document.fonts.check(f)),
      loadedFaces: [...document.fonts].filter((f) => f.status === "loaded").length,
      logo: document.querySelector("img.logo").naturalWidth,
      troubleRows: document.querySelectorAll("#trouble tbody tr").length,
    };
  });
}

function checkDocument(got) {
  assert.equal(got.title, "Zentrova Helmsdeck - Read me");
  assert.deepEqual(got.headings, SECTIONS);
  assert.equal(got.contents.length, SECTIONS.length);
  assert.deepEqual(got.brokenAnchors, []);
  for (const href of got.otherLinks) assert.match(href, /^https:\/\/[a-z0-9.-]+\.[a-z]+\//, href);
  assert.ok(got.otherLinks.length >= 8);
  assert.equal(got.scripts, 0);
  assert.ok(got.loadedFaces >= 3, "the fonts inside the document are used");
  assert.ok(got.logo > 0, "the logo shows");
  assert.ok(got.troubleRows >= 8);
}

test("the panel serves a complete read-me that loads nothing else", async () => {
  const page = await rig.open({ path: "readme" });
  checkDocument(await survey(page));
  assert.deepEqual(page.requests.map((r) => new URL(r.url).pathname), ["/readme"]);
  // the contents line leads to its sections
  await page.click('nav.contents a[href="#trouble"]');
  await page.waitForFunction(() => Math.abs(document.getElementById("trouble").getBoundingClientRect().top) < 40);
  await page.context().close();
});

test("-readme writes the same document to the temporary folder and opens it", async () => {
  const tmp = fs.mkdtempSync(path.join(rig.tmp, "readme-"));
  const bin = path.join(tmp, "bin");
  fs.mkdirSync(bin);
  const log = path.join(tmp, "opened.log");
  fs.writeFileSync(path.join(bin, "xdg-open"), `#!/bin/sh\necho "$@" >> '${log}'\n`, { mode: 0o755 });
  const run = spawnSync(path.join(BUILD_DIR, "ZentrovaHelmsdeck"), ["-readme"], {
    env: { ...process.env, PATH: bin + path.delimiter + process.env.PATH, TMPDIR: tmp },
    timeout: 60000,
  });
  assert.equal(run.status, 0, String(run.stderr));
  const file = path.join(tmp, "Zentrova Helmsdeck README.html");
  // The browser is started detached: it may write its log just after the program ended, and
  // the shell makes the file before it writes the line.
  const opened = () => (fs.existsSync(log) ? fs.readFileSync(log, "utf8") : "");
  for (let i = 0; i < 200 && !opened().endsWith("\n"); i++) await new Promise((r) => setTimeout(r, 50));
  assert.equal(opened().trim(), file);
  const served = await (await fetch(rig.url + "readme")).text();
  assert.equal(fs.readFileSync(file, "utf8"), served);

  // opened from the file, away from the panel, it still looks the same
  const page = await rig.open();
  await page.goto("file://" + file);
  checkDocument(await survey(page));
  await page.context().close();
});
