// SAVE ALL SENSORS (CSV): every PC series and every connected display's channels, one row a
// second over the last hour, with comment lines that say where each column comes from.
import { getJSON } from "../../api.js";
import { S } from "../../state.js";
import { boardName } from "../../boards.js";
import { chartCSVField, chartCSVText, chartFmtValue, chartISO, chartStamp } from "./format.js";
import { CP } from "./polls.js";
import { chartDownload, chartSetMessage } from "./chart.js";

const CHART_CHANNELS = [
  ["Temp 1", "°C"], ["Temp 2", "°C"], ["Ambient 1", "°C"], ["Ambient 2", "°C"],
  ["Fan 1", "RPM"], ["Fan 2", "RPM"], ["Pump 1", "RPM"], ["Pump 2", "RPM"],
].map(([name, unit]) => ({ name, unit, temp: unit === "°C" }));
const CHART_HOUR_S = 3600;

function chartPcNote(s) {
  let what;
  if (s.sensor.startsWith("load:")) what = "overall " + s.sensor.slice(5) + " load (always recorded)";
  else if (s.sensor.startsWith("auto:")) what = "automatic " + s.sensor.slice(5) + " sensor";
  else what = "LibreHardwareMonitor sensor " + s.sensor;
  return "PC: " + s.name + " = " + what;
}

// columns: { name, unit, cells: Map(second -> value) }
function chartPcColumns(ch) {
  return ch.series.map((s) => {
    const cells = new Map();
    for (const row of ch.rows) {
      const v = ch.opts.value(row, s);
      if (v !== null) cells.set(Math.floor(row[0] / 1000), v);
    }
    return { name: "PC: " + s.name + (s.unit ? " (" + s.unit + ")" : ""), unit: s.unit, cells, note: chartPcNote(s) };
  });
}

async function chartDisplaySamples(d) {
  try {
    const reply = await getJSON("/api/history?dev=" + encodeURIComponent(d.id) + "&since=0&session=");
    return { samples: Array.isArray(reply.samples) ? reply.samples : [], supported: reply.supported };
  } catch {
    return { samples: [], supported: 0 };
  }
}

// One display's columns and its note.
function chartDisplayColumns(d, got, several) {
  const name = boardName(d.board);
  const desc = name + " on " + d.port + (d.version ? ", firmware " + d.version : "");
  if (!got.samples.length) {
    const why = got.supported === -1 ? "its firmware has no chart history: update it to 1.0.20 or later"
      : "no history received from it yet";
    return { columns: [], note: desc + ": no temperatures included (" + why + ")" };
  }
  const prefix = several ? "Thermavix (" + name + ", " + d.port + "): " : "Thermavix: ";
  const columns = [];
  const temps = [];
  const missing = [];
  CHART_CHANNELS.forEach((c, i) => {
    const cells = new Map();
    let wanted = false;
    for (const row of got.samples) {
      const raw = row[2 + i];
      if (raw === null || raw === undefined) continue;
      const v = c.temp ? raw / 10 : raw;
      cells.set(Math.floor(row[1] / 1000), v);
      if (c.temp || v !== 0) wanted = true;
    }
    if (c.temp) (wanted ? temps : missing).push(c.name);
    if (wanted) columns.push({ name: prefix + c.name + " (" + c.unit + ")", unit: c.unit, cells });
  });
  const note = desc + ": " + (temps.length ? temps.join(", ") : "no temperature probes reading") +
    (missing.length ? " (no reading: " + missing.join(", ") + ")" : "");
  return { columns, note };
}

// The file's text for the columns and notes at `now`.
export function chartAllText(pcColumns, displayNotes, displayColumns, now) {
  const columns = pcColumns.concat(displayColumns);
  const cutoff = Math.floor(now / 1000) - CHART_HOUR_S;
  let first = Infinity;
  let last = -Infinity;
  for (const c of columns) {
    for (const sec of c.cells.keys()) {
      if (sec < cutoff) continue;
      if (sec < first) first = sec;
      if (sec > last) last = sec;
    }
  }
  const count = first <= last ? last - first + 1 : 0;
  const lines = [
    "# Zentrova Helmsdeck sensor export",
    "# PC sensors: read from this PC by LibreHardwareMonitor (the tiles chosen on the Sensors tab).",
    ...displayNotes.map((n) => "# Thermavix: " + n),
    "# Thermavix columns are its own sensors: Temp 1/2 and Ambient 1/2 probes (°C), and fans/pumps (RPM).",
    "# Exported: " + chartISO(now),
    "# Range: " + (count ? chartISO(first * 1000) + " to " + chartISO(last * 1000) : "no data") + " (" + count + " rows)",
    "# One row per second, oldest first. time = local time, ISO 8601 with UTC offset.",
    '# Each other column is one sensor: "<source>: <name> (<unit>)". An empty cell means no reading that second.',
    "# Thermavix fan and pump columns: 0 RPM = stopped or not connected.",
    ...pcColumns.map((c) => "# " + c.note),
    ["time", ...columns.map((c) => c.name)].map(chartCSVField).join(","),
  ];
  for (let sec = first; count && sec <= last; sec++) {
    const cells = columns.map((c) => (c.cells.has(sec) ? chartFmtValue(c.cells.get(sec), c.unit) : ""));
    lines.push([chartISO(sec * 1000), ...cells].join(","));
  }
  return chartCSVText(lines);
}

export async function chartSaveAll(ch) {
  const button = ch.n.extra;
  button.disabled = true;
  button.dataset.busy = "1";
  try {
    const displays = S.displays.filter((d) => d.connected !== false);
    const notes = [];
    const dispColumns = [];
    for (const d of displays) {
      const got = await chartDisplaySamples(d);
      const { columns, note } = chartDisplayColumns(d, got, S.displays.length > 1);
      notes.push(note);
      dispColumns.push(...columns);
    }
    if (!displays.length) notes.push("not included (no Thermavix display connected)");
    const now = Date.now();
    const text = chartAllText(chartPcColumns(ch), notes, dispColumns, now);
    chartDownload(ch, new Blob([text], { type: "text/csv;charset=utf-8" }), "AllSensors_" + chartStamp(now) + ".csv");
  } catch (e) {
    chartSetMessage(ch, "Could not save: " + (e && e.message ? e.message : e), true);
  } finally {
    delete button.dataset.busy;
    button.disabled = false;
    CP.onChange();
  }
}
