// The tab bar. The tabs are the buttons in its markup; each tab's work registers its hooks
// here, so the shell opens and closes tabs without knowing any of them.
import { storageSet } from "./util.js";
import { S } from "./state.js";
import { renderSelector } from "./selector.js";

const hooks = new Map();

function tabNames() {
  return [...document.querySelectorAll("#tabs [data-tab]")].map((b) => b.dataset.tab);
}

// hooks: { open(), close() }, both optional. open runs each time the tab is opened (also when
// it is opened again while open), close when another tab is opened.
export function registerTab(name, tabHooks) {
  hooks.set(name, tabHooks);
}

// Opens `name`, or the first tab when there is no tab of that name.
export function openTab(name) {
  const names = tabNames();
  if (!names.includes(name)) name = names[0];
  const previous = S.tab;
  S.tab = name;
  storageSet("zh_tab", name);
  for (const b of document.querySelectorAll("#tabs [data-tab]")) {
    const on = b.dataset.tab === name;
    b.classList.toggle("on", on);
    b.setAttribute("aria-selected", on ? "true" : "false");
  }
  for (const p of document.querySelectorAll("[data-panel]")) p.hidden = p.dataset.panel !== name;
  renderSelector();
  if (previous !== name) hooks.get(previous)?.close?.();
  hooks.get(name)?.open?.();
}

export function initTabs() {
  for (const b of document.querySelectorAll("#tabs [data-tab]")) {
    b.addEventListener("click", () => openTab(b.dataset.tab));
  }
}
