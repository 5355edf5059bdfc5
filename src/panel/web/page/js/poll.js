// Talking to the server while the page lives: the /api/state poll once a second, the ping
// every 5 seconds, and closing the window when it is hidden. What a reply means is for the
// handler given to startPolling.
import { S } from "./state.js";
import { showLostConnection } from "./header.js";

const POLL_MS = 1000;
const PING_MS = 5000;

let inFlight = false;
let again = false;
let takeReply = () => {};

async function poll() {
  if (inFlight) {
    again = true;
    return;
  }
  inFlight = true;
  try {
    const r = await fetch("/api/state?dev=" + encodeURIComponent(S.selDev), { cache: "no-store" });
    if (!r.ok) throw new Error("HTTP " + r.status);
    takeReply(await r.json());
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

// take(reply) is called with every decoded /api/state reply.
export function startPolling(take) {
  takeReply = take;
  poll();
  ping();
  setInterval(poll, POLL_MS);
  setInterval(ping, PING_MS);
  document.addEventListener("visibilitychange", onVisibility);
}
