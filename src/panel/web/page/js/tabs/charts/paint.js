// Painting one chart into a canvas context: grid and labels, the line, the latest value and the
// hovered row. Used for the page's canvas and for the saved picture.
import { chartAxis, chartHM, chartPoints, chartTimeStep } from "./format.js";

export const CHART_MARGIN = { left: 58, right: 18, top: 16, bottom: 34 };
export const CHART_COLOURS = {
  bg: "#0f0f0f",
  grid: "rgba(255,255,255,.08)",
  vgrid: "rgba(255,255,255,.05)",
  label: "#8c99a3",
  line: "#3498ef",
  hover: "rgba(255,255,255,.35)",
};
const CHART_LABEL_FONT = "12px Lato, 'Segoe UI', Arial, sans-serif";

// The plot's geometry for a width and height and the visible time range.
export function chartGeom(w, h, t0, t1) {
  const pw = w - CHART_MARGIN.left - CHART_MARGIN.right;
  const ph = h - CHART_MARGIN.top - CHART_MARGIN.bottom;
  return {
    pw,
    ph,
    t0,
    t1,
    x: (t) => CHART_MARGIN.left + ((t - t0) / Math.max(1, t1 - t0)) * pw,
    t: (x) => t0 + ((x - CHART_MARGIN.left) / pw) * (t1 - t0),
  };
}

function chartGridLines(ctx, g, axis, view, w, h) {
  const y = (v) => CHART_MARGIN.top + (1 - (v - axis.lo) / (axis.hi - axis.lo)) * g.ph;
  ctx.font = CHART_LABEL_FONT;
  ctx.lineWidth = 1;
  ctx.fillStyle = CHART_COLOURS.label;
  ctx.textAlign = "right";
  ctx.textBaseline = "middle";
  ctx.strokeStyle = CHART_COLOURS.grid;
  for (const tick of axis.ticks) {
    const yy = Math.round(y(tick.v)) + 0.5;
    ctx.beginPath();
    ctx.moveTo(CHART_MARGIN.left, yy);
    ctx.lineTo(w - CHART_MARGIN.right, yy);
    ctx.stroke();
    ctx.fillText(tick.label, CHART_MARGIN.left - 8, yy);
  }
  const every = chartTimeStep(view.span) * 1000;
  ctx.strokeStyle = CHART_COLOURS.vgrid;
  ctx.textAlign = "center";
  ctx.textBaseline = "top";
  for (let t = Math.ceil(g.t0 / every) * every; t <= g.t1; t += every) {
    const xx = Math.round(g.x(t)) + 0.5;
    ctx.beginPath();
    ctx.moveTo(xx, CHART_MARGIN.top);
    ctx.lineTo(xx, h - CHART_MARGIN.bottom);
    ctx.stroke();
    ctx.fillText(chartHM(t), xx, h - CHART_MARGIN.bottom + 8);
  }
  return y;
}

function chartDot(ctx, x, y) {
  ctx.beginPath();
  ctx.arc(x, y, 4.5, 0, 2 * Math.PI);
  ctx.fillStyle = CHART_COLOURS.line;
  ctx.fill();
  ctx.lineWidth = 2;
  ctx.strokeStyle = CHART_COLOURS.bg;
  ctx.stroke();
}

// Paints `view` (rows, visible range, time and value of a row, span, unit, line gap, figures,
// hovered row index or -1) into w x h. Returns what was painted: the axis and the line's pieces.
export function chartPaint(ctx, view, w, h) {
  ctx.fillStyle = CHART_COLOURS.bg;
  ctx.fillRect(0, 0, w, h);
  const { rows, range, time, value } = view;
  const values = [];
  for (let i = range[0]; i < range[1]; i++) {
    const v = value(rows[i]);
    if (v !== null) values.push(v);
  }
  const axis = chartAxis(values, view.unit);
  const t1 = range[1] > range[0] ? time(rows[range[1] - 1]) : Date.now();
  const g = chartGeom(w, h, t1 - view.span * 1000, t1);
  const y = chartGridLines(ctx, g, axis, view, w, h);

  const k = Math.max(1, Math.round((range[1] - range[0]) / (g.pw / 2)));
  const points = chartPoints(rows, range, time, value, k, view.gapMs);
  ctx.strokeStyle = CHART_COLOURS.line;
  ctx.lineWidth = 2;
  ctx.lineJoin = "round";
  ctx.lineCap = "round";
  let pieces = 0;
  let open = false;
  ctx.beginPath();
  for (const p of points) {
    if (p === null) {
      open = false;
      continue;
    }
    if (!open) {
      ctx.moveTo(g.x(p.t), y(p.v));
      ctx.lineTo(g.x(p.t), y(p.v)); // a lone point still shows as a round dot
      pieces++;
      open = true;
    } else ctx.lineTo(g.x(p.t), y(p.v));
  }
  ctx.stroke();

  if (view.figures && view.figures.now !== null) chartDot(ctx, g.x(view.figures.nowT), y(view.figures.now));
  if (view.hover >= 0 && view.hover < rows.length) {
    const row = rows[view.hover];
    const xx = Math.round(g.x(time(row))) + 0.5;
    ctx.strokeStyle = CHART_COLOURS.hover;
    ctx.lineWidth = 1;
    ctx.beginPath();
    ctx.moveTo(xx, CHART_MARGIN.top);
    ctx.lineTo(xx, h - CHART_MARGIN.bottom);
    ctx.stroke();
    const v = value(row);
    if (v !== null) chartDot(ctx, g.x(time(row)), y(v));
  }
  return { axis, pieces, k, geom: g };
}
