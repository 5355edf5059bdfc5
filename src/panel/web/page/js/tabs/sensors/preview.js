// The preview of the display's system page: 1024 x 600, scaled to the window, with the tiles
// drawn from the layout. A click on a tile and a tile dropped onto another are handed to the
// handlers given to initPreview.
import { $, el } from "../../util.js";
import { ST, tileCtx } from "./model.js";
import {
  FIXED_TILES, fixedRect, largeRect, layoutKey, overWarn, previewScale, simpleRect, simpleSlots, tileTitle,
  valueText,
} from "./tiles.js";

const DRAG_START_PX = 5;

let shownPreviewKey = "";
let scale = 1;
let tileGestures = { select() {}, swap() {} };

function place(node, r) {
  node.style.left = r.x + "px";
  node.style.top = r.y + "px";
  node.style.width = r.w + "px";
  node.style.height = r.h + "px";
  return node;
}

function slotTile(i, rect, texts) {
  const slot = ST.layout.slots[i];
  const node = place(el("div", { class: "tile", "data-slot": i }), rect);
  if (!slot.enabled) {
    node.classList.add("empty");
    node.append(el("div", { class: "t-title" }, "empty slot " + (i + 1) + " - click to add"));
  } else {
    node.append(el("div", { class: "t-title" }, tileTitle(slot, i)), el("div", { class: "t-value" }, texts[i]));
    if (overWarn(slot, tileCtx())) node.classList.add("warnon");
  }
  if (i === ST.selTile) node.classList.add("sel");
  return node;
}

function fixedTile(k) {
  return place(
    el(
      "div",
      { class: "tile fixed", title: "Fan and pump speeds come from the Thermavix controller" },
      el("div", { class: "t-title" }, FIXED_TILES[k]),
      el("div", { class: "t-value" }, "controller"),
    ),
    fixedRect(k),
  );
}

// Redraws when the layout, the view, the selected tile or a shown text changed (or when
// forced), and never while a tile is being dragged.
export function renderPreview(force) {
  if (ST.dragging) return;
  const box = $("pvTiles");
  if (!ST.layout) {
    box.replaceChildren();
    shownPreviewKey = "";
    return;
  }
  const texts = ST.layout.slots.map((s) => valueText(s, tileCtx()));
  const warns = ST.layout.slots.map((s) => overWarn(s, tileCtx()));
  const key = JSON.stringify([layoutKey(ST.layout), ST.view, ST.selTile, texts, warns]);
  if (!force && key === shownPreviewKey) return;
  shownPreviewKey = key;
  $("pvView").textContent = ST.view === "simple" ? "VIEW: SIMPLE" : "VIEW: LARGE";
  const nodes = [];
  if (ST.view === "simple") {
    simpleSlots(ST.layout).forEach((i, k) => nodes.push(slotTile(i, simpleRect(k), texts)));
  } else {
    for (let i = 0; i < 9; i++) nodes.push(slotTile(i, largeRect(i), texts));
    for (let k = 0; k < 4; k++) nodes.push(fixedTile(k));
  }
  box.replaceChildren(...nodes);
}

// Scales the whole page to the window: s = max(0.6, min(1, (W - 40) / 1024, (H - 400) / 600)).
export function fitPreview() {
  scale = previewScale(window.innerWidth, window.innerHeight);
  const pv = $("preview");
  pv.style.transform = `scale(${scale})`;
  pv.dataset.scale = String(scale);
  const box = $("previewBox");
  box.style.width = 1024 * scale + "px";
  box.style.height = 600 * scale + "px";
}

function tileAt(x, y) {
  const hit = document.elementFromPoint(x, y);
  return hit ? hit.closest("#pvTiles .tile[data-slot]") : null;
}

function onPointerDown(e) {
  const tile = e.target.closest(".tile[data-slot]");
  if (!tile || e.button !== 0 || !ST.layout) return;
  e.preventDefault();
  const from = Number(tile.dataset.slot);
  const start = { x: e.clientX, y: e.clientY };
  const box = tile.getBoundingClientRect();
  const grab = { x: e.clientX - box.left, y: e.clientY - box.top };
  let ghost = null;
  let over = null;

  const move = (ev) => {
    if (!ghost) {
      if (Math.hypot(ev.clientX - start.x, ev.clientY - start.y) < DRAG_START_PX) return;
      ST.dragging = true;
      ghost = tile.cloneNode(true);
      ghost.classList.remove("sel", "drop");
      ghost.classList.add("tile-ghost");
      ghost.style.transform = `scale(${scale})`;
      document.body.append(ghost);
      tile.classList.add("lifted");
    }
    ghost.style.left = ev.clientX - grab.x + "px";
    ghost.style.top = ev.clientY - grab.y + "px";
    const under = tileAt(ev.clientX, ev.clientY);
    const target = under && under !== tile ? under : null;
    if (target !== over) {
      if (over) over.classList.remove("drop");
      over = target;
      if (over) over.classList.add("drop");
    }
  };
  const end = (ev, dropped) => {
    window.removeEventListener("pointermove", move);
    window.removeEventListener("pointerup", up);
    window.removeEventListener("pointercancel", cancel);
    if (!ghost) {
      if (dropped) tileGestures.select(from);
      return;
    }
    ghost.remove();
    tile.classList.remove("lifted");
    if (over) over.classList.remove("drop");
    ST.dragging = false;
    if (dropped && over) tileGestures.swap(from, Number(over.dataset.slot));
    else renderPreview(true);
  };
  const up = (ev) => end(ev, true);
  const cancel = (ev) => end(ev, false);
  window.addEventListener("pointermove", move);
  window.addEventListener("pointerup", up);
  window.addEventListener("pointercancel", cancel);
}

function setView(view) {
  ST.view = view;
  for (const b of document.querySelectorAll("[data-view]")) b.classList.toggle("on", b.dataset.view === view);
  renderPreview(false);
}

// gestures: { select(slot), swap(from, to) }.
export function initPreview(gestures) {
  tileGestures = gestures;
  $("pvTiles").addEventListener("pointerdown", onPointerDown);
  for (const b of document.querySelectorAll("[data-view]")) b.addEventListener("click", () => setView(b.dataset.view));
  setView(ST.view);
  fitPreview();
  window.addEventListener("resize", () => {
    if (ST.shown) fitPreview();
  });
}
