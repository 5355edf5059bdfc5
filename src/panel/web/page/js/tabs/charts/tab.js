// The CHARTS tab: the display's own temperature history and the PC's sensor history, both
// polled every second while the tab is open and shown, and the export of every sensor at once.
import { registerTab } from "../../tabs.js";
import { S, on, selectedDisplay } from "../../state.js";
import { chartNew, chartRender, chartSetBadge } from "./chart.js";
import { chartDisplayFilePart } from "./format.js";
import { CHART_PROBES, CP, chartClearAll, chartDisplayName, chartPollPc, chartPollVx } from "./polls.js";
import { chartSaveAll } from "./export.js";

const CHART_POLL_MS = 1000;

function chartNewVx() {
  const ch = chartNew("chartVx", {
    prefix: "vx",
    title: "Thermavix temp charts",
    intro: "The temperature history recorded by the Thermavix display (one reading a second, the last hour), updating live.",
    selTitle: "Temperature",
    imageTitle: "Thermavix",
    hint: "Is the sensor connected to the Thermavix?",
    extra: "",
    time: (row) => row[1],
    value: (row, s) => (row[2 + s.id] === null || row[2 + s.id] === undefined ? null : row[2 + s.id] / 10),
    noRowsText: () => (CP.vxLast && CP.vxLast.supported === -1 ? "" : "No history yet."),
    fileBase: () => {
      const d = selectedDisplay();
      return "Thermavix_" + (d ? chartDisplayFilePart(chartDisplayName(d)) : "display");
    },
    displayName: () => chartDisplayName(selectedDisplay()),
  });
  ch.series = CHART_PROBES;
  return ch;
}

function chartNewPc() {
  return chartNew("chartPc", {
    prefix: "pc",
    title: "PC sensor charts",
    intro: "Read from this PC (LibreHardwareMonitor), not from the Thermavix: CPU and GPU load, plus the sensors " +
      "chosen on the Sensors tab, recorded once a second, with or without a display connected. The last hour, updating live.",
    selTitle: "Sensor",
    imageTitle: "PC sensors",
    hint: "Check the tile’s sensor on the Sensors tab.",
    extra: "SAVE ALL SENSORS (CSV)",
    time: (row) => row[0],
    value: (row, s) => (row[1 + s.pos] === null || row[1 + s.pos] === undefined ? null : row[1 + s.pos]),
    noRowsText: () => "No readings recorded yet. They start as soon as LibreHardwareMonitor is running (see the Sensors tab).",
    fileBase: () => "PC-sensors",
    displayName: () => "",
  });
}

function chartAllButton() {
  const b = CP.pc.n.extra;
  if (!b.dataset.busy) b.disabled = !(CP.pc.rows.length || CP.vx.rows.length || S.displays.length);
}

function chartPollBoth() {
  chartPollVx();
  chartPollPc();
}

function openCharts() {
  CP.open = true;
  chartClearAll();
  chartSetBadge(CP.vx, "Waiting...", "");
  chartSetBadge(CP.pc, "Waiting...", "");
  chartRender(CP.vx);
  chartRender(CP.pc);
  chartAllButton();
  clearInterval(CP.timer);
  CP.timer = setInterval(chartPollBoth, CHART_POLL_MS);
  chartPollBoth();
}

function closeCharts() {
  CP.open = false;
  clearInterval(CP.timer);
}

export function initChartsTab() {
  CP.vx = chartNewVx();
  CP.pc = chartNewPc();
  CP.onChange = chartAllButton;
  CP.pc.n.extra.addEventListener("click", () => chartSaveAll(CP.pc));
  registerTab("charts", { open: openCharts, close: closeCharts });
  on("display", () => {
    if (CP.open) chartAllButton();
  });
  window.addEventListener("resize", () => {
    if (!CP.open) return;
    chartRender(CP.vx);
    chartRender(CP.pc);
  });
}
