// The header: status badges, the short message area and the READ ME button.
import { $ } from "./util.js";
import { S } from "./state.js";
import { boardName } from "./boards.js";

const LHM_TEXTS = {
  starting: ["starting…", ""],
  installing: ["installing…", ""],
  notrunning: ["not running", "bad"],
  noweb: ["running, but its web server is not answering", "bad"],
  missing: ["not installed", "bad"],
};

function setBadge(node, text, kind, tip) {
  node.textContent = text;
  node.className = "badge" + (kind ? " " + kind : "");
  if (tip) node.title = tip;
  else node.removeAttribute("title");
}

// The hardware monitor's state word: the server's, else from whether sensors were read.
export function lhmState(reply) {
  return reply.lhmStatus || (reply.lhm ? "ok" : "missing");
}

export function renderBadges(reply) {
  const state = lhmState(reply);
  const agent = reply.agent || null;
  let text, kind;
  if (state === "ok") [text, kind] = [`connected (${(reply.sensors || []).length} sensors)`, "ok"];
  else [text, kind] = LHM_TEXTS[state] || ["not reachable", "bad"];
  const tip = reply.lhm ? "" : (agent && agent.lhmErr) || reply.lhmError || "";
  setBadge($("lhmBadge"), "LibreHardwareMonitor: " + text, kind, tip);

  const pawn = $("pawnBadge");
  const pawnErr = agent ? agent.pawnErr || "" : "";
  pawn.hidden = !pawnErr;
  if (pawnErr) pawn.title = pawnErr;

  const disp = $("dispBadge");
  if (!S.readerUp) setBadge(disp, "PC reader not running", "bad");
  else if (S.displays.length === 0) setBadge(disp, "Display: not found (plug in the USB-C cable)", "warn");
  else if (S.displays.length === 1) {
    const d = S.displays[0];
    setBadge(disp, "Display: " + boardName(d.board) + " on " + d.port, "ok");
  } else setBadge(disp, S.displays.length + " displays connected", "ok");
}

export function showLostConnection() {
  setBadge($("lhmBadge"), "Picker lost connection", "bad");
}

export function renderDirty() {
  $("dirtyBadge").hidden = !S.dirty;
}

let msgTimer = 0;

// One short message in the header for 6 seconds.
export function flash(text, isError) {
  const node = $("headMsg");
  node.textContent = text;
  node.classList.toggle("error", !!isError);
  clearTimeout(msgTimer);
  msgTimer = setTimeout(() => {
    node.textContent = "";
  }, 6000);
}

export function initHeader() {
  $("readmeBtn").addEventListener("click", () => {
    window.open("/readme", "_blank");
  });
}
