// Talking to the server while the page lives: the /api/state poll once a second, the ping
// every 5 seconds, and closing the window when it is hidden.
import { S, emit, selectedDisplay } from "./state.js";
import { AUTO_KEYS } from "./boards.js";
import { layoutKey, normaliseLayout } from "./tiles.js";
import { renderBadges, renderDirty, showLostConnection } from "./header.js";
import { renderBarMsg, renderHelp } from "./helpbox.js";
import { renderSelector, setSelected } from "./selector.js";
import { bindEditor, fillEditor, refreshLive } from "./sensors/editor.js";
import { rebuildSensorList } from "./sensors/sensorlist.js";
import { renderPreview } from "./sensors/preview.js";

const POLL_MS = 1000;
const PING_MS = 5000;
const READER_STALE_S = 15;

let inFlight = false;
let again = false;
let shownDisplays = null;
let shownDev = null;

function displaysKey() {
  return JSON.stringify([
    S.selDev,
    S.displays.map((d) => [d.id, d.board, d.port, d.version || "", !!d.ready, !!d.replied]),
  ]);
}

// Steps 1 and 2: the displays and the selection. Returns false for a reply to ignore.
function takeDisplays(reply) {
  const reader = reply.reader;
  S.readerUp = !!reader && typeof reader.age === "number" && reader.age < READER_STALE_S;
  S.displays = S.readerUp && Array.isArray(reader.displays) ? reader.displays : [];
  if (S.displays.length && !S.displays.some((d) => d.id === S.selDev)) {
    setSelected(S.displays[0].id);
    pollNow(); // the layout of the display just chosen, without waiting a second
  }
  const key = displaysKey();
  if (key !== shownDisplays) {
    shownDisplays = key;
    renderSelector();
    if (shownDev !== S.selDev) {
      shownDev = S.selDev;
      emit("display", selectedDisplay());
    }
  }
  return (reply.dev || "") === S.selDev || !S.layoutTaken || S.takeLayout;
}

// Step 3: the layout, unless the user has changes of their own.
function takeLayout(reply) {
  if ((reply.dev || "") !== S.selDev || !reply.config) return false;
  if (!(S.takeLayout || !S.layoutTaken || !S.dirty)) return false;
  S.takeLayout = false;
  S.layoutTaken = true;
  if (S.dirty) {
    // only after a change of display: what was not applied belonged to the other one
    S.dirty = false;
    renderDirty();
  }
  const incoming = normaliseLayout(reply.config);
  if (layoutKey(incoming) === layoutKey(S.layout)) return false;
  S.layout = incoming;
  return true;
}

function takeState(reply) {
  if (!takeDisplays(reply)) return;
  if (reply.defaults) S.defaults = normaliseLayout(reply.defaults);
  S.autoKeys = Array.isArray(reply.autoKeys) && reply.autoKeys.length ? reply.autoKeys : AUTO_KEYS;
  const replaced = takeLayout(reply);
  S.lhm = !!reply.lhm;
  S.sensors = Array.isArray(reply.sensors) ? reply.sensors : [];
  S.sensorIndex = new Map(S.sensors.map((s) => [s.id, s]));
  S.auto = reply.auto && typeof reply.auto === "object" ? reply.auto : {};
  S.agent = reply.agent || null;
  S.last = reply;

  renderBadges(reply);
  renderHelp();
  renderBarMsg();
  if (!S.loaded) {
    S.loaded = true;
    bindEditor();
    fillEditor();
  } else if (replaced) {
    fillEditor();
  }
  renderPreview(false);
  refreshLive();
  rebuildSensorList(false);
  emit("state", reply);
}

export async function poll() {
  if (inFlight) {
    again = true;
    return;
  }
  inFlight = true;
  try {
    const r = await fetch("/api/state?dev=" + encodeURIComponent(S.selDev), { cache: "no-store" });
    if (!r.ok) throw new Error("HTTP " + r.status);
    takeState(await r.json());
  } catch {
    showLostConnection();
  } finally {
    inFlight = false;
    if (again) {
      again = false;
      poll();
    }
  }
}

// Polls at once (after the request under way, if there is one).
export function pollNow() {
  poll();
}

function ping() {
  fetch("/api/ping", { cache: "no-store" }).catch(() => {});
}

// A hidden app window closes itself; the server stays in the notification area and the icon
// opens a new window.
function onVisibility() {
  if (document.visibilityState !== "hidden") return;
  try {
    navigator.sendBeacon("/api/minimized");
  } catch {
    fetch("/api/minimized", { method: "POST", keepalive: true }).catch(() => {});
  }
  window.close();
}

export function startPolling() {
  poll();
  ping();
  setInterval(poll, POLL_MS);
  setInterval(ping, PING_MS);
  document.addEventListener("visibilitychange", onVisibility);
}
