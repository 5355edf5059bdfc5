// The tab bar. Tabs that do work of their own register hooks for being opened and closed.
import { storageSet } from "./util.js";
import { S, emit } from "./state.js";
import { renderSelector } from "./selector.js";
import { renderHelp } from "./helpbox.js";
import { fitPreview } from "./sensors/preview.js";

export const TABS = ["sensors", "charts", "fans", "background", "firmware", "rgb"];

const hooks = new Map();

// hooks: { open(), close() }, both optional.
export function registerTab(name, tabHooks) {
  hooks.set(name, tabHooks);
}

export function openTab(name) {
  if (!TABS.includes(name)) name = "sensors";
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
  renderHelp();
  if (name === "sensors") fitPreview();
  if (previous !== name) hooks.get(previous)?.close?.();
  hooks.get(name)?.open?.();
  emit("tab", name);
}

export function initTabs() {
  for (const b of document.querySelectorAll("#tabs [data-tab]")) {
    b.addEventListener("click", () => openTab(b.dataset.tab));
  }
}
