// The FIRMWARE tab: display firmware and controller firmware. From load on the page follows
// the display flash every 800 ms, whatever tab is open, so a flash started earlier is seen from
// anywhere; the controllers and their flash are polled only while the tab is open.
import { getJSON } from "../../api.js";
import { on } from "../../state.js";
import { registerTab } from "../../tabs.js";
import { FW } from "./model.js";
import { fwBindChooser } from "./card.js";
import { fwdAutoPick, fwdRender, initFwdCard } from "./display.js";
import { fwcAutoPick, fwcRender, initFwcCard } from "./controller.js";

const FW_POLL_MS = 800;

// One request of a kind at a time; asked again while one is under way, it runs once more after.
function fwPoller(fn) {
  let inFlight = false;
  let again = false;
  const run = async () => {
    if (inFlight) {
      again = true;
      return;
    }
    inFlight = true;
    try {
      await fn();
    } catch {
      // a failed poll is tried again by the next tick
    } finally {
      inFlight = false;
    }
    if (again) {
      again = false;
      run();
    }
  };
  return run;
}

const fwPollDisplay = fwPoller(async () => {
  FW.disp.flash = await getJSON("/api/flash");
  FW.render();
});

const fwPollCtrl = fwPoller(async () => {
  if (!FW.open) return;
  try {
    const reply = await getJSON("/api/ctrl/ports");
    FW.ports = Array.isArray(reply.ports) ? reply.ports : [];
  } catch {
    // the flash state below is still worth asking for
  }
  FW.ctrl.flash = await getJSON("/api/ctrl/flash");
  FW.render();
});

let fwCtrlTimer = 0;

function openFirmware() {
  FW.open = true;
  clearInterval(fwCtrlTimer);
  fwCtrlTimer = setInterval(fwPollCtrl, FW_POLL_MS);
  fwPollCtrl();
}

function closeFirmware() {
  FW.open = false;
  clearInterval(fwCtrlTimer);
}

// The selections and the included firmware, once at load.
async function fwLoad(part, path) {
  try {
    part.info = await getJSON(path);
  } catch {
    // no selection known: the included firmware is still picked
  }
  part.loaded = true;
  FW.render();
}

async function fwLoadBundled() {
  try {
    const list = await getJSON("/api/firmware/bundled");
    FW.bundled = Array.isArray(list) ? list : [];
  } catch {
    FW.bundled = [];
  }
  FW.bundledLoaded = true;
  FW.render();
}

export function initFirmwareTab() {
  FW.render = () => {
    fwdRender();
    fwcRender();
    fwdAutoPick();
    fwcAutoPick();
  };
  fwBindChooser(FW.disp);
  fwBindChooser(FW.ctrl);
  initFwdCard(fwPollDisplay);
  initFwcCard(fwPollCtrl);
  on("display", () => FW.render());
  registerTab("firmware", { open: openFirmware, close: closeFirmware });
  FW.render();
  fwLoad(FW.disp, "/api/firmware");
  fwLoad(FW.ctrl, "/api/ctrl/firmware");
  fwLoadBundled();
  fwPollDisplay();
  setInterval(fwPollDisplay, FW_POLL_MS);
}
