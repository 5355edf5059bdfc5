// The CHARTS tab against the real panel serving history files as the background service writes
// them, and against the real service feeding the display simulator: the value axis, line breaks,
// empty spans, the PC chart's series rule, the badges and the downloads byte for byte.
import { after, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import {
  display, expectText, eventually, sent, startDisplaySim, startRig, startService, writeHistory, writePCHistory,
} from "./harness.mjs";

const DEV = "SN-7A41C2";
const SEVEN = display({ id: DEV, port: "COM5" });
const TZ = "Asia/Kolkata"; // +05:30 all year: the offset is tested without daylight saving

let rig;
before(async () => {
  rig = await startRig();
});
after(async () => {
  await rig.stop();
});
beforeEach(() => {
  rig.settings.clear();
  rig.settings.setStatus([SEVEN]);
  rig.settings.setAgent();
});

// Whole seconds ending at the last full second.
const secondsAgo = (n) => (Math.floor(Date.now() / 1000) - n) * 1000;
// Display samples [seq, time, Temp 1, Temp 2, Ambient 1, Ambient 2, Fan 1, Fan 2, Pump 1, Pump 2].
const samples = (n, values, step = 1000) =>
  Array.from({ length: n }, (_, i) => [i + 1, secondsAgo(0) - (n - 1 - i) * step, ...values(i)]);

// Local time in the page's zone, written as the page must write it.
function iso(ms) {
  return new Date(ms + 5.5 * 3600000).toISOString().slice(0, 19) + "+05:30";
}

async function openCharts(options = {}) {
  const page = await rig.open({ storage: { zh_tab: "charts" }, timezoneId: TZ, height: 1500, ...options });
  return page;
}

// Opens the tab with the page's clock held at the moment the history files were written, so a
// browser slow to start on a busy machine still finds the newest readings seconds old (timers
// keep running: the page polls as usual).
const openChartsAsWritten = (at = secondsAgo(0)) => openCharts({ before: (page) => page.clock.setFixedTime(at) });

const vx = (page, sel) => page.locator(`#chartVx ${sel}`).first();
const pc = (page, sel) => page.locator(`#chartPc ${sel}`).first();
const painted = (page, chart) => page.locator(`#${chart} canvas`).evaluate((c) => ({ ...c.dataset }));

async function download(page, button) {
  const [d] = await Promise.all([page.waitForEvent("download"), button.click()]);
  return { name: d.suggestedFilename(), bytes: fs.readFileSync(await d.path()) };
}

describe("display chart", () => {
  test("a constant 45.0 °C gives the range 44 to 46 in steps of 0.5", async () => {
    writeHistory(rig.settings, DEV, samples(60, () => [450, 450, 250, null, 1200, 0, 2400, 0]));
    const page = await openChartsAsWritten();
    await eventually(async () => (await painted(page, "chartVx")).lo === "44", async () => JSON.stringify(await painted(page, "chartVx")));
    const p = await painted(page, "chartVx");
    assert.deepEqual([p.lo, p.hi, p.step, p.labels], ["44", "46", "0.5", "44.0°|44.5°|45.0°|45.5°|46.0°"]);
    assert.equal(await vx(page, ".chart-fig-value").textContent(), "45.0");
    await expectText(page, "#chartVx .badge", 'Live · 7" display on COM5');
    // the hover read-out of the row under the pointer
    const box = await vx(page, "canvas").boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + 100);
    await expectText(page, "#chartVx .chart-tip", /^\d\d:\d\d:\d\dTemp 1: 45\.0 °C$/);
    await page.context().close();
  });

  const gapCases = [
    ["rows a second apart", [], 1],
    ["a gap of 2.4 s keeps the line", [[30, 1400]], 1],
    ["a gap of 2.6 s breaks it", [[30, 1600]], 2],
    ["a row without a value breaks it", [[30, 0, "empty"]], 2],
  ];
  for (const [name, changes, pieces] of gapCases) {
    test(name, async () => {
      const rows = samples(60, (i) => [400 + (i % 7), 410, 250, null, 1200, 0, 2400, 0]);
      for (const [at, extra, empty] of changes) {
        for (let i = at; i < rows.length; i++) rows[i][1] += extra;
        if (empty) rows[at][2] = null;
      }
      const shift = rows[rows.length - 1][1] - secondsAgo(0);
      for (const r of rows) r[1] -= shift;
      writeHistory(rig.settings, DEV, rows);
      const page = await openCharts();
      await eventually(async () => (await painted(page, "chartVx")).pieces === String(pieces),
        async () => JSON.stringify(await painted(page, "chartVx")));
      await page.context().close();
    });
  }

  test("a series without values in the span shows the overlay and disables the downloads", async () => {
    // Ambient 1 reads only in the first 10 of 600 seconds; Ambient 2 never
    writeHistory(rig.settings, DEV, samples(600, (i) => [420, 430, i < 10 ? 250 : null, null, 1200, 0, 2400, 0]));
    const page = await openChartsAsWritten();
    await expectText(page, "#chartVx .badge", /^Live/);
    const amb2 = vx(page, '[data-series="3"]');
    assert.equal(await amb2.getAttribute("title"), "No readings in the last hour");
    await amb2.click();
    const overlay = "No readings from Ambient 2 in this time span. Is the sensor connected to the Thermavix?";
    await expectText(page, "#chartVx .chart-overlay", overlay);
    assert.deepEqual(await page.locator("#chartVx [data-save]").evaluateAll((bs) => bs.map((b) => b.disabled)), [true, true]);

    await vx(page, '[data-series="2"]').click();
    await vx(page, '[data-span="300"]').click();
    await expectText(page, "#chartVx .chart-overlay", "No readings from Ambient 1 in this time span. Is the sensor connected to the Thermavix?");
    assert.equal(await vx(page, '[data-save="png"]').isDisabled(), true);
    await vx(page, '[data-span="900"]').click();
    assert.equal(await vx(page, ".chart-overlay").isHidden(), true);
    assert.equal(await vx(page, '[data-save="csv"]').isDisabled(), false);
    assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem("zh_chart_vx"))), { sel: 2, span: 900 });
    await page.context().close();
  });

  test("the picture download is 2800 x 1440 and the data download is written exactly", async () => {
    const rows = samples(8, (i) => [450 + i, 430, 250, null, 1200, 0, 2400, 0]);
    rows[3][2] = null;
    writeHistory(rig.settings, DEV, rows);
    const page = await openChartsAsWritten();
    await expectText(page, "#chartVx .badge", /^Live/);
    const png = await download(page, vx(page, '[data-save="png"]'));
    assert.match(png.name, /^Thermavix_7in-display_Temp1_\d{8}-\d{6}\.png$/);
    assert.equal(png.bytes.subarray(1, 4).toString(), "PNG");
    assert.deepEqual([png.bytes.readUInt32BE(16), png.bytes.readUInt32BE(20)], [2800, 1440]);
    await expectText(page, "#chartVx .chart-msg", `Saved ${png.name} to your Downloads folder.`);

    const csv = await download(page, vx(page, '[data-save="csv"]'));
    assert.match(csv.name, /^Thermavix_7in-display_Temp1_\d{8}-\d{6}\.csv$/);
    const want = "\uFEFFtime,Temp 1 (°C)\r\n" +
      rows.map((r) => iso(r[1]) + "," + (r[2] === null ? "" : (r[2] / 10).toFixed(1)) + "\r\n").join("");
    assert.equal(csv.bytes.toString("utf8"), want);
    assert.deepEqual([...csv.bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
    await page.context().close();
  });
});

describe("PC chart", () => {
  const LOADS = [
    { key: "load:CPU|CPU LOAD", label: "CPU LOAD", unit: "%", sensor: "load:CPU", slot: -1 },
    { key: "load:GPU|GPU LOAD", label: "GPU LOAD", unit: "%", sensor: "load:GPU", slot: -1 },
  ];
  const FAN = { key: "/lpc/fan/0|Fan \"A\", left", label: "Fan \"A\", left", unit: "RPM", sensor: "/lpc/fan/0", slot: 2 };

  test("a series added between polls drops the next reply and the one after fetches everything", async () => {
    const rows = Array.from({ length: 20 }, (_, i) => [secondsAgo(40 - i), 10 + i, 20]);
    writePCHistory(rig.settings, 7, LOADS, rows);
    const page = await openCharts();
    await expectText(page, "#chartPc .badge", /^No new readings for \d+ s/);
    await eventually(() => sent(page, "GET", "/api/pchistory?since=" + rows[19][0] + "&rev=7").length > 0);
    const before = sent(page, "GET", "/api/pchistory").length;

    const more = rows.map((r) => [...r, null]).concat([[secondsAgo(1), 33, 21, 1500]]);
    writePCHistory(rig.settings, 7, [...LOADS, FAN], more);
    await eventually(() => sent(page, "GET", "/api/pchistory").slice(before).some((r) => r.url.endsWith("&rev=")),
      () => sent(page, "GET", "/api/pchistory").slice(before).map((r) => r.url).join(" "));
    // A poll sent just before the files changed may be the one that meets three series, so the
    // whole list is searched: the poll before the refetch kept its rows and revision.
    const all = sent(page, "GET", "/api/pchistory").map((r) => new URL(r.url).search);
    const refetch = all.findLastIndex((q) => q.endsWith("&rev="));
    assert.ok(refetch >= before, all.join(" "));
    assert.equal(all[refetch - 1], `?since=${rows[19][0]}&rev=7`);
    await expectText(page, "#chartPc .badge", "Live · 3 PC sensors (CPU and GPU load, plus the Sensors tab)");
    assert.deepEqual(await page.locator("#chartPc [data-series]").allTextContents(), ["CPU LOAD", "GPU LOAD", 'FAN "A", LEFT']);
    await page.context().close();
  });

  test("data and all-sensor downloads are written exactly", async () => {
    const base = secondsAgo(0);
    const t = (n) => base - n * 1000;
    writePCHistory(rig.settings, 3, [LOADS[0], FAN], [[t(3), 12.25, 1500.4], [t(2), 13, null], [t(0), 14.5, 1499.6]]);
    writeHistory(rig.settings, DEV, [[1, t(2), 451, null, 250, null, 1200, 0, 0, null], [2, t(1), 452, null, 251, null, 1210, 0, 0, null]]);
    const page = await openChartsAsWritten(base);
    await expectText(page, "#chartPc .badge", /^Live · 2 PC sensors/);
    // The export names the display the page knows from the service's status: a page opened
    // just as the status was written again learns of it at its next poll.
    await expectText(page, "#chartVx .badge", /7" display on COM5/);
    await pc(page, '[data-series="/lpc/fan/0|Fan \\"A\\", left"]').click();
    const csv = await download(page, pc(page, '[data-save="csv"]'));
    assert.match(csv.name, /^PC-sensors_FanAleft_\d{8}-\d{6}\.csv$/);
    assert.equal(csv.bytes.toString("utf8"),
      `\uFEFFtime,"Fan ""A"", left (RPM)"\r\n${iso(t(3))},1500\r\n${iso(t(2))},\r\n${iso(t(0))},1500\r\n`);

    const all = await download(page, pc(page, '[data-save="all"]'));
    assert.match(all.name, /^AllSensors_\d{8}-\d{6}\.csv$/);
    const text = all.bytes.toString("utf8");
    assert.ok(text.startsWith("\uFEFF") && text.endsWith("\r\n"));
    const lines = text.slice(1, -2).split("\r\n");
    assert.match(lines[4], /^# Exported: \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+05:30$/);
    lines[4] = "# Exported: -";
    assert.deepEqual(lines, [
      "# Zentrova Helmsdeck sensor export",
      "# PC sensors: read from this PC by LibreHardwareMonitor (the tiles chosen on the Sensors tab).",
      '# Thermavix: 7" display on COM5, firmware 1.0.21: Temp 1, Ambient 1 (no reading: Temp 2, Ambient 2)',
      "# Thermavix columns are its own sensors: Temp 1/2 and Ambient 1/2 probes (°C), and fans/pumps (RPM).",
      "# Exported: -",
      `# Range: ${iso(t(3))} to ${iso(t(0))} (4 rows)`,
      "# One row per second, oldest first. time = local time, ISO 8601 with UTC offset.",
      '# Each other column is one sensor: "<source>: <name> (<unit>)". An empty cell means no reading that second.',
      "# Thermavix fan and pump columns: 0 RPM = stopped or not connected.",
      "# PC: CPU LOAD = overall CPU load (always recorded)",
      '# PC: Fan "A", left = LibreHardwareMonitor sensor /lpc/fan/0',
      'time,PC: CPU LOAD (%),"PC: Fan ""A"", left (RPM)",Thermavix: Temp 1 (°C),Thermavix: Ambient 1 (°C),Thermavix: Fan 1 (RPM)',
      `${iso(t(3))},12.3,1500,,,`,
      `${iso(t(2))},13.0,,45.1,25.0,1200`,
      `${iso(t(1))},,,45.2,25.1,1210`,
      `${iso(t(0))},14.5,1500,,,`,
    ]);
    await expectText(page, "#chartPc .chart-msg", `Saved ${all.name} to your Downloads folder.`);
    await page.context().close();
  });
});

describe("with the background service and a display simulator", () => {
  test("a display without chart history shows the amber badge with its version", async () => {
    rig.settings.clear();
    const sim = await startDisplaySim(rig.tmp, ["--ver", "1.0.18"]);
    const service = await startService({ lhmURL: rig.lhm.url, configDir: rig.settings.dir, port: sim.link });
    try {
      const page = await openCharts();
      const badge = "This display’s firmware (1.0.18) has no chart history: update it to 1.0.20 or later on the Firmware tab";
      await expectText(page, "#chartVx .badge", badge, 30000);
      assert.match(await vx(page, ".badge").getAttribute("class"), /\bwarn\b/);
      assert.equal(await vx(page, ".chart-overlay").isHidden(), true, "no rows text for a display without history");
      await page.context().close();
    } finally {
      await service.stop();
      await sim.stop();
    }
  });
});
