// The display selector: one card per connected display, the model question for displays
// that cannot name their model, and the choice of the display the page works on.
import { $, el, errorText, storageSet } from "./util.js";
import { S, selectedDisplay } from "./state.js";
import { BOARDS, boardName } from "./boards.js";
import { postJSON } from "./api.js";
import { flash, renderDirty } from "./header.js";
import { pollNow } from "./poll.js";

// Makes `id` the selected display; the next reply for it brings its layout.
export function setSelected(id) {
  S.selDev = id;
  storageSet("zh_dev", id);
  S.takeLayout = true;
}

export function chooseDisplay(id) {
  if (id === S.selDev) return;
  if (S.dirty && !window.confirm("The tile changes for this display are not applied yet. Discard them?")) return;
  setSelected(id);
  S.dirty = false;
  renderDirty();
  renderSelector();
  pollNow(); // the poll tells the other tabs about the new display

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

export function renderSelector() {
  const list = S.displays;
  $("selector").hidden = list.length === 0 || S.tab === "rgb";
  $("selectorHint").hidden = list.length <= 1;
  $("cards").replaceChildren(...list.map(card));
  const d = selectedDisplay();
  $("scaleNote").hidden = !(d && d.board === "SC01");
}
