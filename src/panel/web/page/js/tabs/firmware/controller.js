// The "Thermavix Controller firmware" card: which controller is connected by USB, the included
// controller firmware, the chosen file and the update.
import { $, el } from "../../util.js";
import { FW, fwBusy, fwIncluded, fwIsSelected, fwShouldPick } from "./model.js";
import { fwPick, fwRenderFile, fwRenderProgress, fwStartFlash } from "./card.js";

function fwcSetBadge(text, kind) {
  const b = $("fwcBadge");
  b.textContent = text;
  b.className = "badge" + (kind ? " " + kind : "");
}

function fwcRenderTarget() {
  const ports = FW.ports;
  if (!ports) fwcSetBadge("Controller: checking…", "");
  else if (ports.length === 0) fwcSetBadge("No controller connected by USB", "warn");
  else if (ports.length > 1) fwcSetBadge(ports.length + " controllers connected: connect only one", "warn");
  else if (ports[0].boot) fwcSetBadge("Controller in its bootloader on " + ports[0].port + " (ready to update)", "ok");
  else fwcSetBadge("Controller on " + ports[0].port, "ok");
}

function fwcRenderIncluded() {
  const inc = fwIncluded("controller", "");
  $("fwcIncluded").hidden = !inc;
  if (!inc) return;
  const selected = fwIsSelected(FW.ctrl, inc);
  $("fwcIncText").replaceChildren(
    "Included with Helmsdeck: ",
    el("strong", {}, "controller firmware " + inc.version),
    selected ? " (selected)" : "",
  );
  $("fwcUseIncluded").hidden = selected;
  $("fwcUseIncluded").disabled = fwBusy(FW.ctrl) || FW.ctrl.picking;
}

function fwcRenderButton() {
  const info = FW.ctrl.info;
  const good = !!(info && info.ok && !FW.ctrl.checking);
  const btn = $("fwcUpdate");
  btn.textContent = good && info.version ? "UPDATE CONTROLLER TO v" + info.version : "UPDATE CONTROLLER FIRMWARE";
  btn.disabled = !good || fwBusy(FW.ctrl) || !FW.ports || FW.ports.length !== 1 || FW.ctrl.picking;
}

export function fwcRender() {
  fwcRenderTarget();
  fwcRenderIncluded();
  fwRenderFile(FW.ctrl);
  fwcRenderButton();
  fwRenderProgress(FW.ctrl);
}

export function fwcAutoPick() {
  const inc = fwIncluded("controller", "");
  if (fwShouldPick(FW.ctrl, inc)) fwPick(FW.ctrl, inc, true);
}

function fwcUpdate(pollNowFn) {
  const info = FW.ctrl.info;
  if (!info || !info.ok || !FW.ports || FW.ports.length !== 1) return;
  const question =
    "Update the Thermavix Controller on " + FW.ports[0].port + " to firmware " + (info.version || info.name) +
    " now?\n\nIts fans and pumps run at 100% while it restarts. Do not unplug it until it says done.";
  if (!window.confirm(question)) return;
  fwStartFlash("/api/ctrl/flash", pollNowFn);
}

export function initFwcCard(pollNowFn) {
  $("fwcUpdate").addEventListener("click", () => fwcUpdate(pollNowFn));
  $("fwcUseIncluded").addEventListener("click", () => {
    const inc = fwIncluded("controller", "");
    if (inc && !fwBusy(FW.ctrl)) fwPick(FW.ctrl, inc, false);
  });
}
