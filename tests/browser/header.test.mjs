// The page's header, hardware monitor help and "Run at startup", driven in headless Chromium
// against the real control panel and the LibreHardwareMonitor stand-in.
import { after, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import { display, eventually, expectText, polls, safeRoute, sent, startRig } from "./harness.mjs";

let rig;
before(async () => {
  rig = await startRig();
});
after(async () => {
  await rig.stop();
});
beforeEach(async () => {
  rig.settings.clear();
  await rig.resetLhm();
});

// Lets the real /api/state reply through with some members changed.
function patchState(change) {
  return async (page) => {
    await safeRoute(page, "**/api/state*", async (route) => {
      const response = await route.fetch();
      const json = await response.json();
      change(json);
      await route.fulfill({ response, json });
    });
  };
}

async function badge(page, id) {
  return page.locator("#" + id).evaluate((n) => ({
    text: n.textContent,
    kind: n.className.replace("badge", "").trim(),
    tip: n.getAttribute("title") || "",
    shown: !n.hidden,
  }));
}

async function sensorCount() {
  const r = await fetch(rig.url + "api/state");
  return (await r.json()).sensors.length;
}

describe("LibreHardwareMonitor badge", () => {
  test("connected, with the number of sensors", async () => {
    const page = await rig.open();
    const n = await sensorCount();
    await expectText(page, "#lhmBadge", `LibreHardwareMonitor: connected (${n} sensors)`);
    assert.deepEqual(await badge(page, "lhmBadge"), {
      text: `LibreHardwareMonitor: connected (${n} sensors)`, kind: "ok", tip: "", shown: true,
    });
    await page.context().close();
  });

  test("not installed, with the fetch error as tool tip", async () => {
    await rig.lhm.control("status=500");
    const page = await rig.open();
    await expectText(page, "#lhmBadge", "LibreHardwareMonitor: not installed");
    const b = await badge(page, "lhmBadge");
    assert.equal(b.kind, "bad");
    assert.match(b.tip, /500/);
    await page.context().close();
  });

  test("starting while the background service is up, its start error as tool tip", async () => {
    await rig.lhm.control("status=500");
    rig.settings.setAgent({ lhmErr: "LibreHardwareMonitor.exe could not be started." });
    const page = await rig.open();
    await expectText(page, "#lhmBadge", "LibreHardwareMonitor: starting…");
    const b = await badge(page, "lhmBadge");
    assert.equal(b.kind, "");
    assert.equal(b.tip, "LibreHardwareMonitor.exe could not be started.");
    // with no message of its own, the bar shows the service's error beside its button
    await expectText(page, "#barMsg", "LibreHardwareMonitor.exe could not be started.");
    await page.context().close();
  });

  test("every state word the server can send", async () => {
    let word = "";
    const page = await rig.open({ before: patchState((j) => (j.lhmStatus = word)) });
    const cases = [
      ["installing", "LibreHardwareMonitor: installing…", ""],
      ["notrunning", "LibreHardwareMonitor: not running", "bad"],
      ["noweb", "LibreHardwareMonitor: running, but its web server is not answering", "bad"],
      ["surprise", "LibreHardwareMonitor: not reachable", "bad"],
    ];
    for (const [next, text, kind] of cases) {
      word = next;
      await expectText(page, "#lhmBadge", text);
      assert.equal((await badge(page, "lhmBadge")).kind, kind, word);
    }
    await page.context().close();
  });

  test("a failed poll shows the lost connection until the next good reply", async () => {
    let failing = true;
    const page = await rig.open({
      before: (p) => safeRoute(p, "**/api/state*", (route) => (failing ? route.abort() : route.continue())),
    });
    await expectText(page, "#lhmBadge", "Picker lost connection");
    assert.equal((await badge(page, "lhmBadge")).kind, "bad");
    failing = false;
    await expectText(page, "#lhmBadge", /connected \(\d+ sensors\)/);
    await page.context().close();
  });

  test("the sensor driver badge shows only with a PawnIO error", async () => {
    const page = await rig.open();
    await polls(page, 1);
    assert.equal((await badge(page, "pawnBadge")).shown, false);
    rig.settings.setAgent({ pawnErr: "The PawnIO setup ended with exit code 1603." });
    await eventually(async () => (await badge(page, "pawnBadge")).shown);
    assert.deepEqual(await badge(page, "pawnBadge"), {
      text: "Sensor driver: not installed", kind: "warn", tip: "The PawnIO setup ended with exit code 1603.", shown: true,
    });
    await page.context().close();
  });
});

describe("display badge", () => {
  test("follows the reader's status file", async () => {
    const page = await rig.open();
    const cases = [
      [null, "PC reader not running", "bad"],
      [[], "Display: not found (plug in the USB-C cable)", "warn"],
      [[display({ id: "SN-1", port: "COM5" })], 'Display: 7" display on COM5', "ok"],
      [[display({ id: "SN-1", port: "COM5", board: "" })], "Display: Unknown display on COM5", "ok"],
      [[display({ id: "SN-1", port: "COM5" }), display({ id: "SN-2", port: "COM6", board: "SC01" })],
        "2 displays connected", "ok"],
    ];
    for (const [displays, text, kind] of cases) {
      if (displays) rig.settings.setStatus(displays);
      await expectText(page, "#dispBadge", text);
      assert.equal((await badge(page, "dispBadge")).kind, kind, text);
    }
    await page.context().close();
  });

  test("a status older than 15 seconds means the reader is down and hides the selector", async () => {
    rig.settings.setStatus([display({ id: "SN-1", port: "COM5" })]);
    const page = await rig.open();
    await eventually(() => page.locator("#selector").isVisible());
    rig.settings.setStatus([display({ id: "SN-1", port: "COM5" })], 20);
    await expectText(page, "#dispBadge", "PC reader not running");
    assert.equal(await page.locator("#selector").isVisible(), false);
    await page.context().close();
  });
});

describe("hardware monitor help box", () => {
  const line = (page) => page.locator("#helpLine").evaluate((n) => ({ text: n.textContent, cls: n.className }));

  test("offers the right button, heading and line for each state", async () => {
    let patch = {};
    const page = await rig.open({ before: patchState((j) => Object.assign(j, patch)) });
    const cases = [
      [{ lhmStatus: "notrunning" }, "LibreHardwareMonitor is installed but not running.", "start",
        "Starts it in the background, without a Windows prompt."],
      [{ lhmStatus: "noweb" }, "LibreHardwareMonitor is not answering.", "download",
        "Reinstalls LibreHardwareMonitor with its web server turned on, then starts it."],
      [{ lhmStatus: "missing" }, "Sensors not reading?", "download",
        "Downloads and installs LibreHardwareMonitor and its sensor driver, then starts it."],
      [{ lhmStatus: "notrunning", agent: { pawnErr: "no driver" } }, "Sensors not reading?", "download",
        "Downloads and installs LibreHardwareMonitor and its sensor driver, then starts it."],
    ];
    for (const [next, heading, button, text] of cases) {
      patch = next;
      await expectText(page, "#helpHead", heading);
      await expectText(page, "#helpLine", text);
      assert.equal(await page.locator("#helpStart").isVisible(), button === "start");
      assert.equal(await page.locator("#helpDownload").isVisible(), button === "download");
    }
    await page.context().close();
  });

  test("shows the reinstall's progress and result from the background service", async () => {
    rig.settings.setAgent({ lhmInst: "working", lhmInstMsg: "Downloading LibreHardwareMonitor..." });
    const page = await rig.open();
    await expectText(page, "#helpLine", "Downloading LibreHardwareMonitor...");
    assert.equal(await page.locator("#helpDownload").isDisabled(), true);
    rig.settings.setAgent({ lhmInst: "error", lhmInstMsg: "The download failed." });
    await expectText(page, "#helpLine", "The download failed.");
    assert.match((await line(page)).cls, /error/);
    assert.equal(await page.locator("#helpDownload").isDisabled(), false);
    await page.context().close();
  });

  test("is hidden when all is well and on the other tabs", async () => {
    const page = await rig.open({ before: patchState((j) => (j.lhmStatus = "missing")) });
    await eventually(() => page.locator("#helpBox").isVisible());
    await page.click('[data-tab="fans"]');
    assert.equal(await page.locator("#helpBox").isVisible(), false);
    await page.click('[data-tab="sensors"]');
    assert.equal(await page.locator("#helpBox").isVisible(), true);
    await page.unrouteAll({ behavior: "ignoreErrors" });
    await eventually(async () => !(await page.locator("#helpBox").isVisible()));
    await page.context().close();
  });

  test("START HARDWARE MONITOR asks for the background service and tries again elevated", async () => {
    const page = await rig.open();
    await polls(page, 1);
    await page.click("#barStart");
    await expectText(page, "#barMsg", /^Problem: could not start the background service/);
    assert.equal(await page.locator("#barStart").isDisabled(), false);
    const posts = sent(page, "POST", "/api/hwstart");
    assert.deepEqual(posts.map((r) => new URL(r.url).search), ["", "?elevate=1"]);
    assert.equal(page.dialogs.length, 1);
    assert.equal(
      page.dialogs[0].message,
      "The Zentrova Helmsdeck background service is not running, so it cannot start LibreHardwareMonitor " +
        "without a Windows prompt.\n\nStart the background service now? Windows will ask for permission once; " +
        "after that it starts by itself at sign-in.",
    );
    await page.context().close();
  });

  test("START HARDWARE MONITOR declined stops after the first try", async () => {
    const page = await rig.open({ before: patchState((j) => (j.lhmStatus = "notrunning")) });
    page.answer = false;
    await eventually(() => page.locator("#helpStart").isVisible());
    await page.click("#helpStart");
    await expectText(page, "#barMsg", /^Problem: The Zentrova Helmsdeck background service is not running/);
    assert.equal(sent(page, "POST", "/api/hwstart").length, 1);
    assert.equal(page.dialogs.length, 1);
    await page.context().close();
  });

  test("after START HARDWARE MONITOR the help line shows its hint again; the outcome stays on the bar", async () => {
    const cases = [
      // the real server refuses without the background service; the question is declined
      ["refused", null, /^Problem: The Zentrova Helmsdeck background service is not running/],
      ["started", { ok: true }, /^Started\. Sensors appear in a few seconds\.$/],
    ];
    for (const [name, reply, outcome] of cases) {
      const page = await rig.open({
        before: async (p) => {
          await patchState((j) => (j.lhmStatus = "notrunning"))(p);
          if (reply) await p.route("**/api/hwstart*", (route) => route.fulfill({ json: reply }));
        },
      });
      page.answer = false;
      await eventually(() => page.locator("#helpStart").isVisible());
      await page.click("#helpStart");
      await expectText(page, "#barMsg", outcome);
      await polls(page, 1);
      assert.equal(await page.locator("#helpLine").textContent(),
        "Starts it in the background, without a Windows prompt.", name);
      await page.context().close();
    }
  });

  test("DOWNLOAD HARDWARE MONITOR writes the request for a live background service", async () => {
    rig.settings.setAgent();
    const page = await rig.open({ before: patchState((j) => (j.lhmStatus = "missing")) });
    await eventually(() => page.locator("#helpDownload").isVisible());
    await page.click("#helpDownload");
    await eventually(() => fs.existsSync(rig.settings.file("lhm.request")), () => "no lhm.request");
    assert.equal((await line(page)).text, "Asking the background service to download it...");
    assert.equal(page.dialogs.length, 0);
    // the button waits for the service's progress instead of asking twice
    await eventually(() => page.locator("#helpDownload").isDisabled());
    await page.context().close();
  });

  test("DOWNLOAD HARDWARE MONITOR without the service asks once, then shows the error", async () => {
    const page = await rig.open({ before: patchState((j) => (j.lhmStatus = "missing")) });
    await eventually(() => page.locator("#helpDownload").isVisible());
    await page.click("#helpDownload");
    await expectText(page, "#helpLine", /^could not start the background service/);
    assert.match((await line(page)).cls, /error/);
    assert.deepEqual(sent(page, "POST", "/api/lhm/install").map((r) => new URL(r.url).search), ["", "?elevate=1"]);
    assert.equal(page.dialogs[0].message,
      "The Zentrova Helmsdeck background service is not running, so it cannot install the hardware monitor " +
        "without a Windows prompt.\n\nStart the background service now? Windows will ask for permission once.");
    assert.equal(fs.existsSync(rig.settings.file("lhm.request")), false);
    await page.context().close();
  });

  test("the official download page opens through the server", async () => {
    const page = await rig.open({ before: patchState((j) => (j.lhmStatus = "missing")) });
    await eventually(() => page.locator("#helpLink").isVisible());
    await page.click("#helpLink");
    await eventually(() => rig.opened().some((l) => l.includes("LibreHardwareMonitor/releases")),
      () => JSON.stringify(rig.opened()));
    assert.equal(new URL(page.url()).pathname, "/");
    await page.context().close();
  });
});

test("the stored tab opens at load, SENSORS when none or an unknown one is stored", async () => {
  for (const [storedTab, opened] of [[null, "sensors"], ["firmware", "firmware"], ["weather", "sensors"]]) {
    const page = await rig.open({ storage: storedTab ? { zh_tab: storedTab } : {} });
    const shown = () =>
      page.evaluate(() => ({
        panels: [...document.querySelectorAll("[data-panel]")].filter((p) => !p.hidden).map((p) => p.dataset.panel),
        tabs: [...document.querySelectorAll("#tabs .on")].map((b) => b.dataset.tab),
        stored: localStorage.getItem("zh_tab"),
      }));
    assert.deepEqual(await shown(), { panels: [opened], tabs: [opened], stored: opened }, String(storedTab));
    await page.click('[data-tab="fans"]');
    assert.deepEqual(await shown(), { panels: ["fans"], tabs: ["fans"], stored: "fans" }, String(storedTab));
    await page.context().close();
  }
});

describe("Run at startup", () => {
  test("shows the stored switch and saves a change", async () => {
    const page = await rig.open();
    await eventually(() => page.locator("#startupBox").isChecked()); // no startup.json means on
    await page.click("#startupBox");
    await expectText(page, "#startupMsg", "Saved.");
    assert.deepEqual(rig.settings.readJSON("startup.json"), { on: false });
    assert.equal(await page.locator("#startupBox").isChecked(), false);
    await expectText(page, "#startupMsg", "", 5000); // the note goes after 3 seconds
    await page.context().close();
  });

  test("a failed change puts the box back and says why", async () => {
    const page = await rig.open({
      before: (p) => safeRoute(p, "**/api/startup", (route) =>
        route.request().method() === "POST"
          ? route.fulfill({ json: { ok: false, error: "access denied" } })
          : route.continue()),
    });
    await eventually(() => page.locator("#startupBox").isChecked());
    await page.click("#startupBox");
    await expectText(page, "#startupMsg", "Could not change: access denied");
    assert.equal(await page.locator("#startupBox").isChecked(), true);
    await page.context().close();
  });
});

test("READ ME opens the read-me in a new window", async () => {
  const page = await rig.open();
  const [popup] = await Promise.all([page.waitForEvent("popup"), page.click("#readmeBtn")]);
  await popup.waitForLoadState();
  assert.equal(new URL(popup.url()).pathname, "/readme");
  await page.context().close();
});

test("a hidden window tells the server and closes itself", async () => {
  // Like the app window, a window that a script opened may close itself.
  const opener = await rig.open();
  const [page] = await Promise.all([
    opener.waitForEvent("popup"),
    opener.evaluate((url) => window.open(url, "_blank", "width=1100,height=900"), rig.url),
  ]);
  await polls(page, 1);
  const closed = page.waitForEvent("close", { timeout: 5000 });
  const beacon = page.waitForRequest((r) => new URL(r.url()).pathname === "/api/minimized" && r.method() === "POST");
  await page.evaluate(() => {
    Object.defineProperty(document, "visibilityState", { get: () => "hidden" });
    document.dispatchEvent(new Event("visibilitychange"));
  });
  await beacon;
  await closed;
  await opener.context().close();
});
