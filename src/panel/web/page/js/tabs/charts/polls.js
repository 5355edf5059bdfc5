// Keeping the two charts current: the display's history from "/api/history" and the PC's from
// "/api/pchistory", each at most one request in flight, and the badges they give.
import { getJSON } from "../../api.js";
import { S, selectedDisplay } from "../../state.js";
import { boardName } from "../../boards.js";
import { chartAgeText } from "./format.js";
import { chartRender, chartSetBadge } from "./chart.js";

const CHART_KEEP_ROWS = 3600;
const CHART_KEEP_MS = 3600 * 1000;
const CHART_STALE_S = 8;

// The four temperature probes of a display's history rows; speeds are in the export only.
export const CHART_PROBES = ["Temp 1", "Temp 2", "Ambient 1", "Ambient 2"].map((name, id) => ({ id, name, unit: "°C" }));

// What the polls know besides each chart's rows.
export const CP = {
  vx: null, // the display chart
  pc: null, // the PC chart
  open: false,
  timer: 0,
  vxDev: "", // the display the display chart's rows are of
  vxSession: "",
  vxLast: null, // the last reply for the display chart
  vxBusy: false,
  pcRev: "",
  pcBusy: false,
  onChange: () => {}, // after either chart took a reply
};

export function chartDisplayName(d) {
  return d ? boardName(d.board) : "";
}

// Both charts start from nothing (opening the tab).
export function chartClearAll() {
  CP.vxDev = "";
  CP.vxSession = "";
  CP.vxLast = null;
  CP.vx.rows = [];
  CP.pc.rows = [];
  CP.pc.series = [];
  CP.pcRev = "";
}

const chartAge = (ch) => (Date.now() - ch.opts.time(ch.rows[ch.rows.length - 1])) / 1000;

function chartVxBadge(reply, d) {
  const ch = CP.vx;
  if (reply.supported === -1) {
    const version = d.version || reply.version || "";
    chartSetBadge(ch, "This display’s firmware" + (version ? " (" + version + ")" : "") +
      " has no chart history: update it to 1.0.20 or later on the Firmware tab", "warn");
  } else if (reply.supported !== 1) {
    chartSetBadge(ch, "Waiting for the display...", "");
  } else if (reply.downloading) {
    const want = Math.max(1, (reply.last || 0) - (reply.first || 0) + 1);
    chartSetBadge(ch, "Downloading history from the display... " + Math.min(100, Math.round((ch.rows.length / want) * 100)) + "%", "");
  } else if (!ch.rows.length) {
    chartSetBadge(ch, "Waiting for readings...", "");
  } else if (chartAge(ch) > CHART_STALE_S) {
    chartSetBadge(ch, "No new readings for " + chartAgeText(chartAge(ch)), "warn");
  } else {
    chartSetBadge(ch, "Live · " + chartDisplayName(d) + " on " + d.port, "ok");
  }
}

function chartVxTake(reply, d) {
  const ch = CP.vx;
  const samples = Array.isArray(reply.samples) ? reply.samples : [];
  if (reply.full === true || (reply.session || "") !== CP.vxSession) {
    ch.rows = samples;
    CP.vxSession = reply.session || "";
  } else {
    ch.rows = ch.rows.concat(samples);
    if (ch.rows.length > CHART_KEEP_ROWS) ch.rows = ch.rows.slice(-CHART_KEEP_ROWS);
  }
  CP.vxLast = reply;
  chartVxBadge(reply, d);
}

export async function chartPollVx() {
  if (!CP.open || document.hidden || CP.vxBusy) return;
  const ch = CP.vx;
  const d = selectedDisplay();
  if (!d) {
    ch.rows = [];
    CP.vxDev = "";
    CP.vxLast = null;
    chartSetBadge(ch, "No display connected", "warn");
    chartRender(ch);
    CP.onChange();
    return;
  }
  if (d.id !== CP.vxDev) {
    CP.vxDev = d.id;
    CP.vxSession = "";
    ch.rows = [];
  }
  const since = ch.rows.length ? ch.rows[ch.rows.length - 1][0] : 0;
  CP.vxBusy = true;
  try {
    const reply = await getJSON("/api/history?dev=" + encodeURIComponent(d.id) + "&since=" +
      encodeURIComponent(since) + "&session=" + encodeURIComponent(CP.vxSession));
    if (!CP.open || S.selDev !== d.id || CP.vxDev !== d.id) return; // another display by now
    chartVxTake(reply, selectedDisplay() || d);
    chartRender(ch);
    CP.onChange();
  } catch {
    // kept as it was; the next poll tries again
  } finally {
    CP.vxBusy = false;
  }
}

function chartPcBadge() {
  const ch = CP.pc;
  if (!ch.rows.length) chartSetBadge(ch, "Waiting for readings...", "");
  else if (chartAge(ch) > CHART_STALE_S) {
    chartSetBadge(ch, "No new readings for " + chartAgeText(chartAge(ch)) + " (is LibreHardwareMonitor running?)", "warn");
  } else {
    chartSetBadge(ch, "Live · " + ch.series.length + " PC sensors (CPU and GPU load, plus the Sensors tab)", "ok");
  }
}

function chartPcSeries(list) {
  return list.map((s, pos) => ({
    id: s.key, name: s.label || s.key, unit: s.unit || "", pos, sensor: s.sensor || "", key: s.key,
  }));
}

// Returns whether the reply was taken.
function chartPcTake(reply) {
  const ch = CP.pc;
  const series = Array.isArray(reply.series) ? reply.series : [];
  const rows = Array.isArray(reply.rows) ? reply.rows : [];
  if (reply.full === true) {
    ch.rows = rows;
    CP.pcRev = reply.rev === undefined ? "" : String(reply.rev);
    ch.series = chartPcSeries(series);
    return true;
  }
  if (series.length !== ch.series.length) {
    // a series was added since the last full reply: fetch everything with the next poll
    CP.pcRev = "";
    return false;
  }
  ch.series = chartPcSeries(series);
  ch.rows = ch.rows.concat(rows);
  if (ch.rows.length) {
    const cut = ch.rows[ch.rows.length - 1][0] - CHART_KEEP_MS;
    let i = 0;
    while (i < ch.rows.length && ch.rows[i][0] < cut) i++;
    if (i) ch.rows = ch.rows.slice(i);
  }
  return true;
}

export async function chartPollPc() {
  if (!CP.open || document.hidden || CP.pcBusy) return;
  const ch = CP.pc;
  const since = ch.rows.length ? ch.rows[ch.rows.length - 1][0] : 0;
  CP.pcBusy = true;
  try {
    const reply = await getJSON("/api/pchistory?since=" + encodeURIComponent(since) + "&rev=" + encodeURIComponent(CP.pcRev));
    if (!CP.open || !chartPcTake(reply)) return;
    chartPcBadge();
    chartRender(ch);
    CP.onChange();
  } catch {
    // kept as it was; the next poll tries again
  } finally {
    CP.pcBusy = false;
  }
}
