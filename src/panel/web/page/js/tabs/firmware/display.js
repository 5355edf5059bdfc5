// The "Display firmware" card: which display is updated, the included firmware for its model,
// the chosen file and how it matches the display, and the update.
import { $, el } from "../../util.js";
import { selectedDisplay } from "../../state.js";
import { BOARDS, boardName } from "../../boards.js";
import { FW, fwBusy, fwIncluded, fwIsSelected, fwShouldPick, fwVerCmp } from "./model.js";
import { fwPick, fwRenderFile, fwRenderProgress, fwStartFlash } from "./card.js";

// The selected display with a known model, or null.
function fwdTarget() {
  const d = selectedDisplay();
  return d && BOARDS[d.board] ? d : null;
}

function fwdSetBadge(text, kind) {
  const b = $("fwdBadge");
  b.textContent = text;
  b.className = "badge" + (kind ? " " + kind : "");
}

function fwdRenderTarget() {
  const d = selectedDisplay();
  if (!d) fwdSetBadge("No display connected", "warn");
  else if (!BOARDS[d.board]) fwdSetBadge("Unknown display on " + d.port + ": choose which display it is above", "warn");
  else fwdSetBadge("Updating: " + boardName(d.board) + " on " + d.port + (d.version ? " (firmware " + d.version + ")" : ""), "ok");
  const t = fwdTarget();
  $("fwdNeeds").textContent = t ? "The " + boardName(t.board) + " needs " : "The display needs ";
  $("fwdFile").textContent = (t ? BOARDS[t.board] : BOARDS.WS7B).file;
}

function fwdRenderIncluded() {
  const box = $("fwdIncluded");
  const t = fwdTarget();
  const inc = t && fwIncluded("display", t.board);
  const text = $("fwdIncText");
  if (inc) {
    const selected = fwIsSelected(FW.disp, inc);
    text.replaceChildren(
      "Included with Helmsdeck: ",
      el("strong", {}, "firmware " + inc.version),
      " for the " + boardName(inc.board) + (selected ? " (selected)" : ""),
    );
    $("fwdUseIncluded").hidden = selected;
    $("fwdUseIncluded").disabled = fwBusy(FW.disp) || FW.disp.picking;
    box.hidden = false;
    return;
  }
  const all = FW.bundled.filter((b) => b.kind === "display" && BOARDS[b.board]);
  box.hidden = !!t || all.length === 0;
  if (box.hidden) return;
  const parts = ["Included with Helmsdeck: "];
  all.forEach((b, i) => parts.push(...(i ? [", "] : []), el("strong", {}, boardName(b.board) + " " + b.version)));
  parts.push(". Connect a display to use it.");
  text.replaceChildren(...parts);
  $("fwdUseIncluded").hidden = true;
}

// The file against the display: another model's file is refused, else the versions compared.
// Returns whether the boards differ.
function fwdRenderMatch() {
  const line = $("fwdMatch");
  const info = FW.disp.info;
  const t = fwdTarget();
  line.hidden = true;
  if (FW.disp.checking || !info || !info.ok || !t) return false;
  line.hidden = false;
  if (info.board !== t.board) {
    line.textContent =
      "✗ This file is for the " + boardName(info.board) + ", but the selected display is the " +
      boardName(t.board) + ". Choose " + BOARDS[t.board].file + ".";
    line.className = "fw-match error";
    return true;
  }
  const v = t.version;
  if (!v) {
    line.hidden = true;
    return false;
  }
  const cmp = fwVerCmp(info.version, v);
  if (cmp > 0) [line.textContent, line.className] = ["✓ Newer than the display's firmware (" + v + ").", "fw-match good"];
  else if (cmp === 0) [line.textContent, line.className] = ["This is the version the display already has (" + v + ").", "fw-match"];
  else [line.textContent, line.className] = ["Older than the display's firmware (" + v + "): this would downgrade it.", "fw-match note"];
  return false;
}

function fwdRenderButton(mismatch) {
  const info = FW.disp.info;
  const good = !!(info && info.ok && !FW.disp.checking);
  const btn = $("fwdUpdate");
  btn.textContent = good && info.version ? "UPDATE DISPLAY TO v" + info.version : "UPDATE DISPLAY FIRMWARE";
  btn.disabled = !good || fwBusy(FW.disp) || !fwdTarget() || mismatch || FW.disp.picking;
}

export function fwdRender() {
  fwdRenderTarget();
  fwdRenderIncluded();
  fwRenderFile(FW.disp);
  fwdRenderButton(fwdRenderMatch());
  fwRenderProgress(FW.disp);
}

// Picks the included firmware for the selected display's model when the rules allow it.
export function fwdAutoPick() {
  const t = fwdTarget();
  const inc = t && fwIncluded("display", t.board);
  if (fwShouldPick(FW.disp, inc)) fwPick(FW.disp, inc, true);
}

function fwdUpdate(pollNowFn) {
  const t = fwdTarget();
  const info = FW.disp.info;
  if (!t || !info || !info.ok) return;
  const question =
    "Update the " + boardName(t.board) + " on " + t.port + " to firmware " + info.version + " now?\n\n" +
    "Do not unplug the display until it says done.";
  if (!window.confirm(question)) return;
  fwStartFlash("/api/flash?dev=" + encodeURIComponent(t.id), pollNowFn);
}

export function initFwdCard(pollNowFn) {
  $("fwdUpdate").addEventListener("click", () => fwdUpdate(pollNowFn));
  $("fwdUseIncluded").addEventListener("click", () => {
    const t = fwdTarget();
    const inc = t && fwIncluded("display", t.board);
    if (inc && !fwBusy(FW.disp)) fwPick(FW.disp, inc, false);
  });
}
