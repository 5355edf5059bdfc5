// Shared set-up of the browser tests and the screenshot script: the real control panel
// process, the LibreHardwareMonitor stand-in, the settings folder the background service would
// write, and headless Chromium driven by playwright-core.
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const HERE = path.dirname(fileURLToPath(import.meta.url));
export const REPO = path.resolve(HERE, "..", "..");
export const BUILD_DIR = process.env.ZH_BUILD_DIR || path.join(REPO, "build", "linux-debug");
export const FIXTURE = path.join(
  process.env.ZH_FIXTURES_DIR || path.join(REPO, "tests", "fixtures"),
  "lhm",
  "lhm-0.9.6-amd7800x3d-rtx4080super-nct6687d-quadro-nvme-de.json",
);
const CHROMIUM = process.env.ZH_CHROMIUM || "/usr/bin/chromium";

// Every program started here is ended with the test process, however that ends.
const children = new Set();
process.on("exit", () => {
  for (const c of children) c.kill("SIGKILL");
});

// Starts a program and waits for the first line of its output that matches `pattern`.
function startProcess(cmd, args, { env, pattern, what, timeout = 30000 }) {
  const proc = spawn(cmd, args, { env, stdio: ["ignore", "pipe", "pipe"] });
  children.add(proc);
  proc.on("exit", () => children.delete(proc));
  let out = "";
  let err = "";
  proc.stderr.on("data", (d) => (err += d));
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      proc.kill("SIGKILL");
      reject(new Error(`${what} did not start: ${out}${err}`));
    }, timeout);
    const early = (code) => {
      clearTimeout(timer);
      reject(new Error(`${what} ended with ${code}: ${out}${err}`));
    };
    proc.on("exit", early);
    proc.stdout.on("data", (d) => {
      out += d;
      const m = out.match(pattern);
      if (m) {
        clearTimeout(timer);
        proc.removeListener("exit", early);
        resolve({ proc, match: m });
      }
    });
  });
}

function stopProcess(proc) {
  if (!proc || proc.exitCode !== null || proc.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    const kill = setTimeout(() => proc.kill("SIGKILL"), 5000);
    proc.on("exit", () => {
      clearTimeout(kill);
      resolve();
    });
    proc.kill("SIGTERM");
  });
}

// The LibreHardwareMonitor stand-in serving `documentPath`.
export async function startLhm(documentPath = FIXTURE) {
  const { proc, match } = await startProcess(
    "python3",
    [path.join(REPO, "tests", "tools", "lhm_server.py"), documentPath, "--port", "0"],
    { env: process.env, pattern: /listening (http:\/\/127\.0\.0\.1:\d+)/, what: "the sensor stand-in" },
  );
  const base = match[1];
  const control = async (query) => {
    const r = await fetch(base + "/_control?" + query);
    if (!r.ok) throw new Error("stand-in control failed");
  };
  return {
    url: base + "/data.json",
    control,
    reset: () => control("reset=1"),
    async setDocument(doc) {
      const r = await fetch(base + "/_control/document", {
        method: "POST",
        body: typeof doc === "string" ? doc : JSON.stringify(doc),
      });
      if (!r.ok) throw new Error("stand-in document change failed");
    },
    stop: () => stopProcess(proc),
  };
}

// The OpenRGB stand-in at 127.0.0.1:6742, the address the panel always uses. It holds the turn
// at that port (tests of other files wait) until stopped; `down` starts it closed, as if OpenRGB
// were not running. `extra`: further controllers in the stand-in's JSON form. Resolves null
// when something else listens there.
export async function startOpenRGB({ extra = [], down = false } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "zh-openrgb-"));
  const record = path.join(dir, "record.jsonl");
  const control = path.join(dir, "control");
  fs.writeFileSync(path.join(dir, "extra.json"), JSON.stringify(extra));
  fs.writeFileSync(record, "");
  fs.writeFileSync(control, "");
  const args = [path.join(REPO, "tests", "tools", "openrgb_server.py"), "--claim", "--record", record,
    "--control", control, "--extra", path.join(dir, "extra.json")];
  if (down) args.push("--down");
  let started;
  try {
    started = await startProcess("python3", args, {
      env: process.env, pattern: /^(\d+)\n/, what: "the OpenRGB stand-in", timeout: 240000,
    });
  } catch (e) {
    fs.rmSync(dir, { recursive: true, force: true });
    if (/busy:/.test(e.message)) return null;
    throw e;
  }
  const events = () =>
    fs.readFileSync(record, "utf8").split("\n").filter(Boolean).map((line) => JSON.parse(line));
  const command = async (text, event) => {
    const before = events().filter((e) => e.event === event).length;
    fs.appendFileSync(control, text + "\n");
    await eventually(() => events().filter((e) => e.event === event).length > before, () => text);
  };
  return {
    events,
    up: () => command("up", "up"),
    down: () => command("down", "down"),
    async stop() {
      await stopProcess(started.proc);
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

export function devKey(id) {
  return id.replace(/[^A-Za-z0-9-]/g, "_");
}

// The settings folder, with what the background service would keep writing there: status.json
// and agent.json are rewritten every 2 seconds with a fresh time while they are set.
export class Settings {
  constructor(dir) {
    this.dir = dir;
    this.status = null; // { displays, age }
    this.agent = null; // agent.json fields, plus age
    fs.mkdirSync(dir, { recursive: true });
    this.timer = setInterval(() => this.flush(), 2000);
    this.timer.unref();
  }

  file(name) {
    return path.join(this.dir, name);
  }

  flush() {
    const now = Math.floor(Date.now() / 1000);
    if (this.status) {
      const displays = this.status.displays;
      const doc = {
        time: now - (this.status.age || 0),
        display: displays.length ? displays[0].port : "",
        displays,
        lhm: true,
        sensors: 250,
        legacy: false,
      };
      fs.writeFileSync(this.file("status.json.tmp"), JSON.stringify(doc));
      fs.renameSync(this.file("status.json.tmp"), this.file("status.json"));
    }
    if (this.agent) {
      const { age = 0, ...fields } = this.agent;
      fs.writeFileSync(this.file("agent.json"), JSON.stringify({ time: now - age, active: true, user: "SYSTEM", ...fields }));
    }
  }

  // displays: records as the registry publishes them; age: seconds the status is old.
  setStatus(displays, age = 0) {
    this.status = { displays, age };
    this.flush();
  }

  setAgent(fields = {}, age = 0) {
    this.agent = { ...fields, age };
    this.flush();
  }

  // Empties the folder: no reader, no background service, no layouts.
  clear() {
    this.status = null;
    this.agent = null;
    for (const f of fs.readdirSync(this.dir)) fs.rmSync(path.join(this.dir, f), { recursive: true, force: true });
  }

  layoutPath(dev) {
    return this.file(dev ? `config-${devKey(dev)}.json` : "config.json");
  }

  readLayout(dev) {
    return JSON.parse(fs.readFileSync(this.layoutPath(dev), "utf8"));
  }

  writeLayout(dev, layout) {
    fs.writeFileSync(this.layoutPath(dev), JSON.stringify(layout, null, 2));
  }

  readJSON(name) {
    return JSON.parse(fs.readFileSync(this.file(name), "utf8"));
  }

  stop() {
    clearInterval(this.timer);
  }
}

// One display as status.json lists it.
export function display({ id, port, board = "WS7B", version = "1.0.21", ready = true, replied = true }) {
  const d = { id, port, board, reported: board, chosen: "", replied, lsync: true, rev: 0, ready };
  if (version) d.version = version;
  return d;
}

// The real control panel, `-config -nobrowser`, on a free loopback port.
export async function startPanel({ lhmURL, configDir, env = {} }) {
  const { proc, match } = await startProcess(
    path.join(BUILD_DIR, "ZentrovaHelmsdeck"),
    ["-config", "-nobrowser", "-addr", "127.0.0.1:0", "-lhm", lhmURL],
    {
      env: { ...process.env, THERMAVIX_CONFIG_DIR: configDir, ...env },
      pattern: /Zentrova Helmsdeck at (http:\/\/127\.0\.0\.1:\d+\/)/,
      what: "the control panel",
    },
  );
  return { url: match[1], stop: () => stopProcess(proc) };
}

export async function launchBrowser() {
  // playwright-core gives every launch a fresh, temporary --user-data-dir of its own
  return chromium.launch({
    executablePath: CHROMIUM,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
    ],
  });
}

// Everything one test file needs: stand-in, settings folder, panel and browser. `env`: more
// environment for the panel.
export async function startRig({ env = {} } = {}) {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "zh-browser-"));
  process.on("exit", () => fs.rmSync(tmp, { recursive: true, force: true }));
  const lhm = await startLhm();
  const settings = new Settings(path.join(tmp, "settings"));
  const bin = path.join(tmp, "bin");
  fs.mkdirSync(bin);
  // The panel opens outside pages through the desktop's opener; record instead of opening.
  const opened = path.join(tmp, "opened.log");
  fs.writeFileSync(path.join(bin, "xdg-open"), `#!/bin/sh\necho "$@" >> '${opened}'\n`, { mode: 0o755 });
  const panel = await startPanel({
    lhmURL: lhm.url,
    configDir: settings.dir,
    // The "Run at startup" switch never reaches the machine's own service manager or autostart
    // folder: the systemctl stand-in answers as on a machine without systemd.
    env: {
      PATH: [bin, path.join(REPO, "tests", "tools", "fake-linux-tools"), process.env.PATH].join(path.delimiter),
      XDG_CONFIG_HOME: path.join(tmp, "user-config"),
      TMPDIR: tmp,
      ...env,
    },
  });
  const browser = await launchBrowser();
  return {
    tmp,
    lhm,
    settings,
    panel,
    browser,
    url: panel.url,
    opened: () => (fs.existsSync(opened) ? fs.readFileSync(opened, "utf8").trim().split("\n") : []),
    // A fresh page (its own storage) at the given window size; requests are recorded.
    // before(page) runs before the page loads (to route requests, for example); `path` is
    // opened instead of the control panel page.
    // timezoneId: the page's time zone (the machine's when not given).
    async open({ width = 1100, height = 900, storage = {}, before, path: at = "", timezoneId } = {}) {
      const context = await browser.newContext({ viewport: { width, height }, acceptDownloads: true, timezoneId });
      const page = await context.newPage();
      page.requests = [];
      page.on("request", (req) => page.requests.push({ method: req.method(), url: req.url(), body: req.postData() }));
      page.dialogs = [];
      page.answer = true;
      page.on("dialog", async (d) => {
        page.dialogs.push({ type: d.type(), message: d.message() });
        if (page.answer) await d.accept();
        else await d.dismiss();
      });
      if (Object.keys(storage).length) {
        await context.addInitScript((items) => {
          for (const [k, v] of Object.entries(items)) localStorage.setItem(k, v);
        }, storage);
      }
      if (before) await before(page);
      await page.goto(panel.url + at);
      return page;
    },
    // Puts the sensor stand-in back to normal and waits until the panel has seen it: the panel
    // shares one sensor fetch among all pages for up to a second.
    async resetLhm() {
      await lhm.reset();
      await eventually(async () => (await (await fetch(panel.url + "api/state")).json()).lhm === true,
        () => "the panel still reports LibreHardwareMonitor as not reachable");
    },
    async stop() {
      await Promise.race([browser.close().catch(() => {}), new Promise((r) => setTimeout(r, 10000))]);
      await panel.stop();
      await lhm.stop();
      settings.stop();
      fs.rmSync(tmp, { recursive: true, force: true });
    },
  };
}

// The requests a page sent with `method` to a path (with its query) starting with `prefix`.
export function sent(page, method, prefix) {
  return page.requests.filter((r) => {
    const u = new URL(r.url);
    return r.method === method && (u.pathname + u.search).startsWith(prefix);
  });
}

// Waits until fn() gives a true value and returns it; on time-out fails with what `describe`
// says about the last state.
export async function eventually(fn, describe = () => "", timeout = 8000) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      const v = await fn();
      if (v) return v;
      last = undefined;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) {
      const what = await Promise.resolve(describe()).catch(() => "");
      throw new Error("condition not met" + (what ? ": " + what : "") + (last ? " (" + last.message + ")" : ""));
    }
    await new Promise((r) => setTimeout(r, 50));
  }
}

// Waits until the element's text equals `expected` (a string) or matches it (a RegExp).
export async function expectText(page, selector, expected, timeout) {
  const read = () => page.locator(selector).first().textContent();
  await eventually(
    async () => {
      const t = await read();
      return expected instanceof RegExp ? expected.test(t) : t === expected;
    },
    async () => `${selector} shows ${JSON.stringify(await read())}, wanted ${expected}`,
    timeout,
  );
}

// Resolves after the page has taken `count` more replies of /api/state.
export async function polls(page, count = 2) {
  for (let i = 0; i < count; i++) {
    await page.waitForResponse((r) => new URL(r.url()).pathname === "/api/state", { timeout: 10000 });
  }
  await page.waitForTimeout(50); // the reply's handler runs after the response arrives
}

// page.route whose handler may still be running when the test closes the page: what fails
// then no longer matters.
export function safeRoute(page, pattern, handler) {
  return page.route(pattern, async (route) => {
    try {
      await handler(route);
    } catch {
      await route.continue().catch(() => {});
    }
  });
}

// ---- chart history and pictures -------------------------------------------------------------

// The chart history file the background service keeps for display `dev`: samples are
// [seq, time ms, eight values or null]; meta members override the defaults.
export function writeHistory(settings, dev, samples, meta = {}) {
  const head = {
    downloading: false, first: 0, last: 0, period: 1000, saved: Date.now(), session: "s1", supported: 1,
    version: "1.0.21", ...meta,
  };
  const lines = ["#meta " + JSON.stringify(head)];
  for (const [seq, t, ...v] of samples) {
    const values = Array.from({ length: 8 }, (_, i) => (v[i] === null || v[i] === undefined ? "" : String(v[i])));
    lines.push([seq, t, ...values].join(","));
  }
  fs.writeFileSync(settings.file(`hist-${devKey(dev)}.txt.tmp`), lines.join("\n") + "\n");
  fs.renameSync(settings.file(`hist-${devKey(dev)}.txt.tmp`), settings.file(`hist-${devKey(dev)}.txt`));
}

// The PC history file: series as { key, label, unit, sensor, slot }, rows [time ms, values...].
export function writePCHistory(settings, rev, series, rows) {
  const lines = ["#meta " + JSON.stringify({ rev, series })];
  for (const [t, ...v] of rows) lines.push([t, ...v.map((x) => (x === null || x === undefined ? "" : String(x)))].join(","));
  fs.writeFileSync(settings.file("pchist-pc.txt.tmp"), lines.join("\n") + "\n");
  fs.renameSync(settings.file("pchist-pc.txt.tmp"), settings.file("pchist-pc.txt"));
}

// The display simulator (tests/tools/display_sim.py) on a pseudo-terminal reached through a
// link in `dir`, with a control file; the picture it stores is written to `picture`.
export async function startDisplaySim(dir, args = []) {
  const link = path.join(dir, "tty-sim");
  const control = path.join(dir, "sim-control");
  const picture = path.join(dir, "sim-picture.jpg");
  fs.writeFileSync(control, "");
  const { proc } = await startProcess(
    "python3",
    [path.join(REPO, "tests", "tools", "display_sim.py"), "--link", link, "--control", control,
      "--picture-out", picture, "--quiet", ...args],
    { env: process.env, pattern: /^\/dev\/\S+\n/, what: "the display simulator" },
  );
  return {
    link,
    id: "PORT-" + link,
    picture,
    command: (text) => fs.appendFileSync(control, text + "\n"),
    stop: () => stopProcess(proc),
  };
}

// The real background service feeding the simulator's display from the sensor stand-in and
// publishing status.json into the settings folder.
export async function startService({ lhmURL, configDir, port, interval = "200ms" }) {
  const proc = spawn(path.join(BUILD_DIR, "ZentrovaHelmsdeck"), ["-port", port, "-lhm", lhmURL, "-interval", interval], {
    env: { ...process.env, THERMAVIX_CONFIG_DIR: configDir },
    stdio: ["ignore", "ignore", "ignore"],
  });
  children.add(proc);
  proc.on("exit", () => children.delete(proc));
  return { stop: () => stopProcess(proc) };
}
