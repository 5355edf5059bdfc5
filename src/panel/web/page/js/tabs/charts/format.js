// The chart's rules without page elements: which rows are visible, the figures over them, the
// value axis, and how times, values and file names are written.

export const CHART_SPANS = [
  { s: 300, name: "5 min" },
  { s: 900, name: "15 min" },
  { s: 1800, name: "30 min" },
  { s: 3600, name: "1 hour" },
];
export const CHART_DEFAULT_SPAN = 900;

export function chartSpanName(span) {
  const found = CHART_SPANS.find((x) => x.s === span);
  return found ? found.name : span + " s";
}

// Speeds and clocks are whole numbers; everything else shows one decimal.
export function chartDecimals(unit) {
  return /rpm|mhz/i.test(unit || "") ? 0 : 1;
}

export function chartFmtValue(v, unit) {
  return v === null || v === undefined || !Number.isFinite(v) ? "--" : v.toFixed(chartDecimals(unit));
}

const two = (n) => String(n).padStart(2, "0");

export function chartHMS(ms) {
  const d = new Date(ms);
  return two(d.getHours()) + ":" + two(d.getMinutes()) + ":" + two(d.getSeconds());
}

export function chartHM(ms) {
  const d = new Date(ms);
  return two(d.getHours()) + ":" + two(d.getMinutes());
}

export function chartDate(ms) {
  const d = new Date(ms);
  return d.getFullYear() + "-" + two(d.getMonth() + 1) + "-" + two(d.getDate());
}

// Local time in ISO 8601 with seconds and the UTC offset, as 2025-03-01T14:05:09+01:00.
export function chartISO(ms) {
  const d = new Date(ms);
  const off = -d.getTimezoneOffset();
  const sign = off < 0 ? "-" : "+";
  const a = Math.abs(off);
  return chartDate(ms) + "T" + chartHMS(ms) + sign + two(Math.floor(a / 60)) + ":" + two(a % 60);
}

// The local time as 20250301-140509, for file names.
export function chartStamp(ms) {
  const d = new Date(ms);
  return (
    d.getFullYear() + two(d.getMonth() + 1) + two(d.getDate()) + "-" +
    two(d.getHours()) + two(d.getMinutes()) + two(d.getSeconds())
  );
}

// One CSV field: quoted, with inner quotes doubled, when it holds a quote, comma, CR or LF.
export function chartCSVField(text) {
  const s = String(text);
  return /[",\r\n]/.test(s) ? '"' + s.replace(/"/g, '""') + '"' : s;
}

// A text with a byte order mark, the lines ended by CR LF.
export function chartCSVText(lines) {
  return "\uFEFF" + lines.map((l) => l + "\r\n").join("");
}

export function chartSeriesFilePart(name) {
  return (name || "").replace(/[^A-Za-z0-9]/g, "") || "chart";
}

// A display's name as a file name part: 7" display -> 7in-display.
export function chartDisplayFilePart(name) {
  return name.replace('"', "in").replace(/\s+/g, "-").replace(/[^A-Za-z0-9.-]/g, "");
}

export function chartFileName(base, seriesName, ext, now = Date.now()) {
  return base + "_" + chartSeriesFilePart(seriesName) + "_" + chartStamp(now) + "." + ext;
}

// "12 s" or, over two minutes, "3 min".
export function chartAgeText(age) {
  return age > 120 ? Math.round(age / 60) + " min" : Math.round(age) + " s";
}

// The rows of the last `span` seconds before the last row: [first index, end index).
export function chartVisible(rows, time, span) {
  const n = rows.length;
  if (!n) return [0, 0];
  const t0 = time(rows[n - 1]) - span * 1000;
  let i = n - 1;
  while (i > 0 && time(rows[i - 1]) >= t0) i--;
  return [i, n];
}

// Count, minimum and maximum (first occurrence) with their times, average and the latest value.
export function chartFigures(rows, [from, to], time, value) {
  const f = { count: 0, min: null, minT: 0, max: null, maxT: 0, avg: null, now: null, nowT: 0 };
  let sum = 0;
  for (let i = from; i < to; i++) {
    const v = value(rows[i]);
    if (v === null) continue;
    const t = time(rows[i]);
    f.count++;
    sum += v;
    if (f.min === null || v < f.min) [f.min, f.minT] = [v, t];
    if (f.max === null || v > f.max) [f.max, f.maxT] = [v, t];
    [f.now, f.nowT] = [v, t];
  }
  if (f.count) f.avg = sum / f.count;
  return f;
}

// The value axis: lo and hi widened to the unit's least range, then rounded out to whole steps
// of 1, 2, 2.5, 5 or 10 times a power of ten, about five steps in all.
export function chartAxis(values, unit) {
  let lo = Infinity;
  let hi = -Infinity;
  for (const v of values) {
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  }
  if (lo === Infinity) [lo, hi] = [0, 100];
  const least = /rpm/i.test(unit || "") ? 100 : 2;
  if (hi - lo < least) {
    const mid = (lo + hi) / 2;
    [lo, hi] = [mid - least / 2, mid + least / 2];
  }
  const raw = (hi - lo) / 5;
  const p = Math.pow(10, Math.floor(Math.log10(raw)));
  let step = 10 * p;
  for (const m of [1, 2, 2.5, 5, 10]) {
    if (m * p >= raw - 1e-9 * p) {
      step = m * p;
      break;
    }
  }
  const first = Math.floor(lo / step + 1e-9);
  const last = Math.ceil(hi / step - 1e-9);
  const whole = Math.abs(step - Math.round(step)) < 1e-9;
  const ticks = [];
  for (let i = first; i <= last; i++) {
    const v = i * step;
    ticks.push({ v, label: v.toFixed(whole ? 0 : 1) + (unit === "°C" ? "°" : "") });
  }
  return { lo: first * step, hi: last * step, step, ticks };
}

// Seconds between the time lines for a span.
export function chartTimeStep(span) {
  if (span <= 300) return 60;
  if (span <= 900) return 180;
  if (span <= 1800) return 300;
  return 600;
}

// The line's points: k rows a point at their mean time and value; null marks a break (a group
// without any value, or a step in time over k x the line gap).
export function chartPoints(rows, [from, to], time, value, k, gapMs) {
  const out = [];
  let prevT = null;
  for (let i = from; i < to; i += k) {
    let n = 0;
    let st = 0;
    let sv = 0;
    for (let j = i; j < Math.min(i + k, to); j++) {
      const v = value(rows[j]);
      if (v === null) continue;
      n++;
      st += time(rows[j]);
      sv += v;
    }
    if (!n) {
      if (out.length && out[out.length - 1] !== null) out.push(null);
      prevT = null;
      continue;
    }
    const t = st / n;
    if (prevT !== null && t - prevT > k * gapMs && out[out.length - 1] !== null) out.push(null);
    out.push({ t, v: sv / n });
    prevT = t;
  }
  return out;
}
