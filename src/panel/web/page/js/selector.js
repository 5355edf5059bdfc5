// The display selector: one card per connected display, the model question for displays
// that cannot name their model, and the choice of the display the page works on.
import { $, el, errorText, storageSet } from "./util.js";
import { S, emit, selectedDisplay } from "./state.js";
import { BOARDS, boardName } from "./boards.js";
import { postJSON } from "./api.js";
import { flash, renderDirty } from "./header.js";
import { pollNow } from "./poll.js";

const READER_STALE_S = 15;

let shownDisplays = null;
let shownSelected = null;

// Makes `id` the selected display; the next reply for it brings its layout.
function setSelected(id) {
  S.selDev = id;
  storageSet("zh_dev", id);
  S.takeLayout = true;
}

function displaysKey() {
  return JSON.stringify([
    S.selDev,
    S.displays.map((d) => [d.id, d.board, d.port, d.version || "", !!d.ready, !!d.replied]),
  ]);
}

// Redraws the selector when the displays or the choice changed, and tells the tabs when the
// selected display, or what is known of it, changed.
function refreshDisplays() {
  const key = displaysKey();
  if (key === shownDisplays) return;
  shownDisplays = key;
  renderSelector();
  const selected = selectedDisplay();
  const selectedKey = JSON.stringify(selected);
  if (selectedKey !== shownSelected) {
    shownSelected = selectedKey;
    emit("display", selected);
  }
}

// The reader's displays from a reply, and the choice among them: the stored one while it is
// connected, else the first. Returns false for a reply that answers an earlier choice of display
// after a layout was taken: the page ignores the rest of it.
export function takeDisplays(reply) {
  const reader = reply.reader;
  S.readerUp = !!reader && typeof reader.age === "number" && reader.age < READER_STALE_S;
  S.displays = S.readerUp && Array.isArray(reader.displays) ? reader.displays : [];
  if (S.displays.length && !S.displays.some((d) => d.id === S.selDev)) {
    setSelected(S.displays[0].id);
    pollNow(); // the layout of the display just chosen, without waiting a second
  }
  refreshDisplays();
  return (reply.dev || "") === S.selDev || !S.layoutTaken || S.takeLayout;
}

function chooseDisplay(id) {
  if (id === S.selDev) return;
  if (S.dirty && !window.confirm("The tile changes for this display are not applied yet. Discard them?")) return;
  setSelected(id);
  S.dirty = false;
  renderDirty();
  refreshDisplays();
  pollNow(); // the new display's layout and state, without waiting a second
}

async function setBoard(d, board) {
  try {
    const reply = await postJSON("/api/board", { id: d.id, board });
    if (reply && reply.ok === false) flash("Could not save: " + (reply.error || ""), true);
    else flash("Saved. Helmsdeck will treat it as the " + BOARDS[board].name + ".");
  } catch (e) {
    flash("Could not save: " + errorText(e), true);
  }
  pollNow();
}

function subLine(d) {
  let text = d.port || "";
  if (d.version) text += " · firmware " + d.version;
  else if (d.ready && !d.replied) text += " · older firmware";
  return text;
}

function card(d) {
  const node = el(
    "div",
    { class: "dcard" + (d.id === S.selDev ? " on" : ""), role: "button", tabindex: "0", "data-id": d.id },
    el("div", { class: "d-title" }, boardName(d.board)),
    el("div", { class: "d-sub" }, subLine(d)),
  );
  if (!d.ready) {
    node.append(el("div", { class: "d-wait" }, "connecting..."));
  } else if (!d.board) {
    node.classList.add("ask");
    const models = el("div", { class: "d-models" });
    for (const b of Object.values(BOARDS)) {
      const btn = el("button", { class: "btn small", type: "button", "data-board": b.id }, b.name);
      btn.addEventListener("click", (e) => {
        e.stopPropagation();
        setBoard(d, b.id);
      });
      models.append(btn);
    }
    node.append(el("div", { class: "d-ask" }, "This firmware cannot say which display it is. Which one is it?"), models);
  }
  node.addEventListener("click", () => chooseDisplay(d.id));
  node.addEventListener("keydown", (e) => {
    if (e.target === node && (e.key === "Enter" || e.key === " ")) {
      e.preventDefault();
      chooseDisplay(d.id);
    }
  });
  return node;
}

// Hidden while no display is known, and on a tab whose panel says it works without one.
export function renderSelector() {
  const list = S.displays;
  const panel = document.querySelector(`[data-panel="${S.tab}"]`);
  $("selector").hidden = list.length === 0 || !!(panel && panel.hasAttribute("data-no-selector"));
  $("selectorHint").hidden = list.length <= 1;
  $("cards").replaceChildren(...list.map(card));
}
