// The chart component, used twice on the CHARTS tab (the display's history and the PC's): its
// card, series and span buttons, figures, canvas with hover read-out, and the picture and data
// downloads. Each use gives its options: texts, how a row gives its time and a series' value,
// the series list, and what the files are named after.
import { $, el, storageGet, storageSet } from "../../util.js";
import {
  CHART_DEFAULT_SPAN, CHART_SPANS, chartCSVField, chartCSVText, chartDate, chartFigures, chartFileName,
  chartFmtValue, chartHMS, chartISO, chartSpanName, chartVisible,
} from "./format.js";
import { CHART_COLOURS, chartPaint } from "./paint.js";

const CHART_CANVAS_H = 340;
const CHART_IMAGE = { w: 1400, h: 720, scale: 2 };
const CHART_HEAD_FONT = "Montserrat, 'Segoe UI', Arial, sans-serif";
const CHART_TEXT_FONT = "Lato, 'Segoe UI', Arial, Helvetica, sans-serif";

function chartLoadStored(prefix) {
  try {
    const v = JSON.parse(storageGet("zh_chart_" + prefix, "{}"));
    const span = CHART_SPANS.some((x) => x.s === v.span) ? v.span : CHART_DEFAULT_SPAN;
    return { sel: v.sel === undefined ? null : v.sel, span };
  } catch {
    return { sel: null, span: CHART_DEFAULT_SPAN };
  }
}

function chartStore(ch) {
  storageSet("zh_chart_" + ch.opts.prefix, JSON.stringify({ sel: ch.sel, span: ch.span }));
}

function chartFigBox(label) {
  const value = el("span", { class: "chart-fig-value" }, "--");
  const unit = el("span", { class: "chart-fig-unit" });
  const sub = el("div", { class: "chart-fig-sub" });
  const node = el("div", { class: "chart-fig" }, el("div", { class: "chart-fig-label" }, label),
    el("div", {}, value, unit), sub);
  return { node, value, unit, sub };
}

function chartBuild(ch) {
  const o = ch.opts;
  const n = {};
  n.badge = el("span", { class: "badge" }, "Waiting...");
  n.series = el("div", { class: "segment chart-series", role: "group", "aria-label": o.selTitle });
  n.spans = el("div", { class: "segment chart-spans", role: "group", "aria-label": "Time span" });
  for (const s of CHART_SPANS) {
    const b = el("button", { type: "button", class: "btn seg", "data-span": s.s }, s.name.toUpperCase());
    b.addEventListener("click", () => {
      ch.span = s.s;
      chartStore(ch);
      chartRender(ch);
    });
    n.spans.append(b);
  }
  n.figs = ["Now", "Minimum", "Maximum", "Average"].map(chartFigBox);
  n.canvas = el("canvas", { class: "chart-canvas", height: CHART_CANVAS_H });
  n.overlay = el("div", { class: "chart-overlay", hidden: true });
  n.tip = el("div", { class: "chart-tip", hidden: true });
  n.savePng = el("button", { type: "button", class: "btn", "data-save": "png" }, "SAVE IMAGE (PNG)");
  n.saveCsv = el("button", { type: "button", class: "btn", "data-save": "csv" }, "SAVE DATA (CSV)");
  n.msg = el("span", { class: "chart-msg", role: "status" });
  n.extra = o.extra ? el("button", { type: "button", class: "btn green", "data-save": "all" }, o.extra) : null;
  ch.root.replaceChildren(
    el("div", { class: "chart-head" }, el("h2", {}, o.title), n.badge),
    el("p", { class: "chart-intro" }, o.intro),
    el("div", { class: "chart-controls" },
      el("div", { class: "chart-group" }, el("div", { class: "chart-label" }, o.selTitle), n.series),
      el("div", { class: "chart-group" }, el("div", { class: "chart-label" }, "Time span"), n.spans)),
    el("div", { class: "chart-figs" }, ...n.figs.map((f) => f.node)),
    el("div", { class: "chart-plot" }, n.canvas, n.overlay, n.tip),
    el("div", { class: "chart-actions" }, n.savePng, n.saveCsv, n.extra, n.msg),
  );
  n.savePng.addEventListener("click", () => chartSaveImage(ch));
  n.saveCsv.addEventListener("click", () => chartSaveData(ch));
  n.canvas.addEventListener("mousemove", (e) => chartHoverAt(ch, e));
  n.canvas.addEventListener("mouseleave", () => {
    ch.hover = -1;
    chartRender(ch);
  });
  ch.n = n;
}

// A chart in the element with id `rootId`. opts: prefix, title, intro, selTitle, imageTitle,
// hint, extra (the extra button's text or ""), time(row), value(row, series),
// noRowsText(), fileBase(), displayName() (the image heading's display, or "").
export function chartNew(rootId, opts) {
  const stored = chartLoadStored(opts.prefix);
  const ch = { opts, root: $(rootId), rows: [], series: [], sel: stored.sel, span: stored.span, hover: -1 };
  ch.gapMs = 2500;
  chartBuild(ch);
  return ch;
}

// The current series: the selected one while the list has it, else the first (then selected).
export function chartCurrent(ch) {
  const found = ch.series.find((s) => s.id === ch.sel);
  if (found) return found;
  const first = ch.series[0] || null;
  if (first && ch.sel !== first.id) {
    ch.sel = first.id;
    chartStore(ch);
  }
  return first;
}

function chartView(ch) {
  const cur = chartCurrent(ch);
  const time = ch.opts.time;
  const value = cur ? (row) => ch.opts.value(row, cur) : () => null;
  const range = chartVisible(ch.rows, time, ch.span);
  const figures = chartFigures(ch.rows, range, time, value);
  return { cur, rows: ch.rows, range, time, value, figures, span: ch.span, unit: cur ? cur.unit : "", gapMs: ch.gapMs };
}

function chartHasValue(ch, s) {
  return ch.rows.some((r) => ch.opts.value(r, s) !== null);
}

function chartRenderSeries(ch) {
  const key = JSON.stringify([ch.series.map((s) => [s.id, s.name, chartHasValue(ch, s)]), ch.sel, ch.rows.length > 0]);
  if (key === ch.seriesKey) return;
  ch.seriesKey = key;
  if (!ch.series.length) {
    ch.n.series.replaceChildren(el("span", { class: "hint" }, "Nothing recorded yet."));
    return;
  }
  ch.n.series.replaceChildren(...ch.series.map((s) => {
    const dim = ch.rows.length > 0 && !chartHasValue(ch, s);
    const b = el("button", {
      type: "button",
      class: "btn seg" + (s.id === ch.sel ? " on" : "") + (dim ? " dim" : ""),
      "data-series": String(s.id),
      title: dim ? "No readings in the last hour" : undefined,
    }, s.name.toUpperCase());
    b.addEventListener("click", () => {
      ch.sel = s.id;
      chartStore(ch);
      chartRender(ch);
    });
    return b;
  }));
}

function chartRenderFigures(ch, v) {
  const f = v.figures;
  const unit = v.unit;
  const set = (box, value, sub) => {
    box.value.textContent = chartFmtValue(value, unit);
    box.unit.textContent = value !== null && unit ? " " + unit : "";
    box.sub.textContent = value !== null ? sub : "";
  };
  set(ch.n.figs[0], f.now, chartHMS(f.nowT));
  set(ch.n.figs[1], f.min, "at " + chartHMS(f.minT));
  set(ch.n.figs[2], f.max, "at " + chartHMS(f.maxT));
  set(ch.n.figs[3], f.avg, "over " + chartSpanName(ch.span));
}

function chartOverlayText(ch, v) {
  if (!ch.rows.length) return ch.opts.noRowsText();
  if (!v.figures.count && v.cur) {
    return "No readings from " + v.cur.name + " in this time span. " + ch.opts.hint;
  }
  return "";
}

function chartDrawCanvas(ch, v) {
  const c = ch.n.canvas;
  const w = c.clientWidth;
  if (!w) return; // not shown: drawn when the tab opens
  const dpr = window.devicePixelRatio || 1;
  c.width = Math.round(w * dpr);
  c.height = Math.round(CHART_CANVAS_H * dpr);
  const ctx = c.getContext("2d");
  ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
  const painted = chartPaint(ctx, { ...v, hover: ch.hover }, w, CHART_CANVAS_H);
  ch.painted = painted;
  // what was painted, readable from the page
  c.dataset.lo = String(painted.axis.lo);
  c.dataset.hi = String(painted.axis.hi);
  c.dataset.step = String(painted.axis.step);
  c.dataset.labels = painted.axis.ticks.map((t) => t.label).join("|");
  c.dataset.pieces = String(painted.pieces);
}

// Draws the whole card again from the chart's state.
export function chartRender(ch) {
  chartRenderSeries(ch);
  for (const b of ch.n.spans.children) b.classList.toggle("on", Number(b.dataset.span) === ch.span);
  const v = chartView(ch);
  chartRenderFigures(ch, v);
  const overlay = chartOverlayText(ch, v);
  ch.n.overlay.textContent = overlay;
  ch.n.overlay.hidden = !overlay;
  ch.n.savePng.disabled = ch.n.saveCsv.disabled = v.figures.count === 0;
  chartDrawCanvas(ch, v);
  chartRenderTip(ch, v);
}

export function chartSetBadge(ch, text, kind) {
  ch.n.badge.textContent = text;
  ch.n.badge.className = "badge" + (kind ? " " + kind : "");
}

export function chartSetMessage(ch, text, isError) {
  ch.n.msg.textContent = text;
  ch.n.msg.classList.toggle("error", !!isError);
}

// ---- hover ----------------------------------------------------------------------------------

function chartHoverAt(ch, e) {
  if (!ch.painted) return;
  const r = ch.n.canvas.getBoundingClientRect();
  const t = ch.painted.geom.t(e.clientX - r.left);
  const [from, to] = chartVisible(ch.rows, ch.opts.time, ch.span);
  let best = -1;
  let bestD = Infinity;
  for (let i = from; i < to; i++) {
    const d = Math.abs(ch.opts.time(ch.rows[i]) - t);
    if (d < bestD) [best, bestD] = [i, d];
  }
  if (best === ch.hover) return;
  ch.hover = best;
  chartRender(ch);
}

function chartRenderTip(ch, v) {
  const tip = ch.n.tip;
  if (ch.hover < 0 || ch.hover >= ch.rows.length || !v.cur || !ch.painted) {
    tip.hidden = true;
    return;
  }
  const row = ch.rows[ch.hover];
  const value = v.value(row);
  tip.replaceChildren(
    el("div", { class: "chart-tip-time" }, chartHMS(v.time(row))),
    el("div", {}, v.cur.name + ": " + (value === null ? "no reading" : chartFmtValue(value, v.unit) + (v.unit ? " " + v.unit : ""))),
  );
  tip.hidden = false;
  const x = ch.painted.geom.x(v.time(row)) + 12;
  const max = ch.n.canvas.clientWidth - tip.offsetWidth - 2;
  tip.style.left = Math.max(0, Math.min(x, max)) + "px";
  tip.style.top = "14px";
}

// ---- downloads ------------------------------------------------------------------------------

export function chartDownload(ch, blob, name) {
  const a = el("a", { href: URL.createObjectURL(blob), download: name, hidden: true });
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 10000);
  chartSetMessage(ch, "Saved " + name + " to your Downloads folder.");
}

function chartValueText(v, unit) {
  return v === null ? "--" : chartFmtValue(v, unit) + (unit ? " " + unit : "");
}

function chartImageHeading(ctx, ch, v) {
  const f = v.figures;
  const display = ch.opts.displayName();
  const head = [v.cur.name, ch.opts.imageTitle].concat(display ? [display] : []).join(" · ").toUpperCase();
  ctx.textBaseline = "alphabetic";
  ctx.textAlign = "left";
  ctx.fillStyle = "#ffffff";
  ctx.font = "bold 22px " + CHART_HEAD_FONT;
  ctx.fillText(head, 32, 26);
  const first = v.time(v.rows[v.range[0]]);
  const last = v.time(v.rows[v.range[1] - 1]);
  ctx.fillStyle = "#8c99a3";
  ctx.font = "14px " + CHART_TEXT_FONT;
  ctx.fillText(chartDate(first) + " " + chartHMS(first) + "  –  " + chartHMS(last) + "   (one reading a second)", 32, 58);
  ctx.fillStyle = "#ffffff";
  ctx.font = "bold 16px " + CHART_TEXT_FONT;
  const gap = "     ";
  ctx.fillText("Now " + chartValueText(f.now, v.unit) + gap + "Min " + chartValueText(f.min, v.unit) + gap +
    "Max " + chartValueText(f.max, v.unit) + gap + "Average " + chartValueText(f.avg, v.unit), 32, 86);
}

// The chart as a 1400 x 720 picture drawn at twice that resolution.
export function chartImageCanvas(ch) {
  const v = chartView(ch);
  const c = document.createElement("canvas");
  c.width = CHART_IMAGE.w * CHART_IMAGE.scale;
  c.height = CHART_IMAGE.h * CHART_IMAGE.scale;
  const ctx = c.getContext("2d");
  ctx.scale(CHART_IMAGE.scale, CHART_IMAGE.scale);
  ctx.fillStyle = CHART_COLOURS.bg;
  ctx.fillRect(0, 0, CHART_IMAGE.w, CHART_IMAGE.h);
  chartImageHeading(ctx, ch, v);
  ctx.save();
  ctx.translate(16, 120);
  chartPaint(ctx, { ...v, hover: -1 }, 1368, 580);
  ctx.restore();
  ctx.fillStyle = "#5d626b";
  ctx.font = "12px " + CHART_TEXT_FONT;
  ctx.textAlign = "right";
  ctx.fillText("Zentrova Helmsdeck", 1376, 698);
  return c;
}

function chartSaveImage(ch) {
  const v = chartView(ch);
  if (!v.figures.count) return;
  const name = chartFileName(ch.opts.fileBase(), v.cur.name, "png");
  chartImageCanvas(ch).toBlob((blob) => {
    if (blob) chartDownload(ch, blob, name);
    else chartSetMessage(ch, "Could not make the picture.", true);
  }, "image/png");
}

// The visible rows of the current series as CSV text.
export function chartDataCSV(ch) {
  const v = chartView(ch);
  const head = v.cur.name + (v.unit ? " (" + v.unit + ")" : "");
  const lines = ["time," + chartCSVField(head)];
  for (let i = v.range[0]; i < v.range[1]; i++) {
    const value = v.value(v.rows[i]);
    lines.push(chartISO(v.time(v.rows[i])) + "," + (value === null ? "" : chartFmtValue(value, v.unit)));
  }
  return chartCSVText(lines);
}

function chartSaveData(ch) {
  const v = chartView(ch);
  if (!v.figures.count) return;
  const name = chartFileName(ch.opts.fileBase(), v.cur.name, "csv");
  chartDownload(ch, new Blob([chartDataCSV(ch)], { type: "text/csv;charset=utf-8" }), name);
}
