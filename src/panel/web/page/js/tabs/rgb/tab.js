// The RGB tab: the OpenRGB server, Thermavix Sync and manual lighting. Opening it fetches the
// full lighting state; while it is open the light form follows the display and the sync every
// 2 seconds. The tab hears the shell only through registerTab.
import { getJSON } from "../../api.js";
import { registerTab } from "../../tabs.js";
import { RT, rgbLoadManOff, takeRgbFull, takeRgbLite } from "./model.js";
import { initRgbServer, rgbRenderServer, rgbStateTaken } from "./server.js";
import { initRgbSync, rgbRenderSyncCard } from "./sync.js";
import { rgbRenderManual } from "./manual.js";

const RGB_LITE_MS = 2000;
const RGB_INSTALL_AGAIN_MS = 1500;

const rgbPolls = { lite: 0, install: 0, fullInFlight: false, fullAgain: false, liteInFlight: false };

// A reply asked for before the page sent sync settings may carry the older ones (and the
// display the older master gave): the page's copy stands until a reply asked for afterwards.
function rgbKeepSentSync(seq, take) {
  const sent = RT.sync.cfg;
  const shown = RT.display;
  take();
  if (RT.syncSeq !== seq) {
    RT.sync.cfg = sent;
    RT.display = shown;
  }
}

function rgbRenderAll() {
  rgbRenderServer();
  rgbRenderSyncCard();
  rgbRenderManual(false);
}

async function rgbFetchFull() {
  if (rgbPolls.fullInFlight) {
    rgbPolls.fullAgain = true;
    return;
  }
  rgbPolls.fullInFlight = true;
  const seq = RT.syncSeq;
  try {
    const reply = await getJSON("/api/rgb");
    rgbKeepSentSync(seq, () => takeRgbFull(reply));
    rgbStateTaken();
  } catch {
    RT.failed = true;
  } finally {
    rgbPolls.fullInFlight = false;
  }
  if (!RT.open) return;
  rgbRenderAll();
  // while OpenRGB is being installed, its progress is fetched again and again
  clearTimeout(rgbPolls.install);
  if (!RT.failed && (RT.openrgb.install || {}).state === "working") {
    rgbPolls.install = setTimeout(rgbFetchFull, RGB_INSTALL_AGAIN_MS);
  }
  if (rgbPolls.fullAgain) {
    rgbPolls.fullAgain = false;
    rgbFetchFull();
  }
}

async function rgbFetchLite() {
  if (!RT.loaded || rgbPolls.liteInFlight || rgbPolls.fullInFlight) return;
  rgbPolls.liteInFlight = true;
  const seq = RT.syncSeq;
  try {
    const reply = await getJSON("/api/rgb?lite=1");
    if (RT.open) {
      rgbKeepSentSync(seq, () => takeRgbLite(reply));
      RT.renderSync();
    }
  } catch {
    // the next tick tries again
  } finally {
    rgbPolls.liteInFlight = false;
  }
}

function openRgb() {
  RT.open = true;
  rgbFetchFull();
  clearInterval(rgbPolls.lite);
  rgbPolls.lite = setInterval(rgbFetchLite, RGB_LITE_MS);
}

function closeRgb() {
  RT.open = false;
  clearInterval(rgbPolls.lite);
  clearTimeout(rgbPolls.install);
}

export function initRgbTab() {
  rgbLoadManOff();
  RT.refresh = rgbFetchFull;
  RT.renderSync = () => {
    rgbRenderSyncCard();
    rgbRenderManual(false);
  };
  initRgbServer();
  initRgbSync();
  registerTab("rgb", { open: openRgb, close: closeRgb });
}
