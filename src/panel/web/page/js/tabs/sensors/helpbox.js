// Help for a missing or stopped hardware monitor: the help box above the display selector,
// the START HARDWARE MONITOR button on the SENSORS bar, and their request flows.
import { $, errorText } from "../../util.js";
import { S } from "../../state.js";
import { postJSON, quietGet } from "../../api.js";
import { lhmState } from "../../header.js";
import { ST } from "./model.js";

const ASK_START =
  "Start the background service now? Windows will ask for permission once; after that it starts by itself at sign-in.";
const ASK_INSTALL = "Start the background service now? Windows will ask for permission once.";

function agentField(name) {
  return S.agent ? S.agent[name] || "" : "";
}

function helpFacts() {
  const reply = S.last || {};
  const state = S.last ? lhmState(reply) : "";
  const pawnErr = agentField("pawnErr");
  const inst = agentField("lhmInst");
  const wanted =
    ["notrunning", "noweb", "missing"].includes(state) || !!pawnErr || inst === "working" || inst === "error";
  const stopped = state === "notrunning" && !pawnErr && inst !== "working" && inst !== "error";
  return { state, pawnErr, inst, wanted, stopped };
}

function setLine(text, kind) {
  const line = $("helpLine");
  line.textContent = text;
  line.className = "help-line" + (kind ? " " + kind : "");
}

export function renderHelp() {
  const f = helpFacts();
  $("helpBox").hidden = !(f.wanted && ST.shown);
  if (!f.wanted) return;
  $("helpStart").hidden = !f.stopped;
  $("helpDownload").hidden = f.stopped;
  $("helpStart").disabled = ST.hwBusy;
  // after the service took the request, the button waits for its progress (30 seconds at most)
  const waiting = ST.dlAsked && !f.inst && Date.now() - ST.dlAt < 30000;
  $("helpDownload").disabled = ST.dlBusy || waiting || f.inst === "working";
  $("helpHead").textContent = f.stopped
    ? "LibreHardwareMonitor is installed but not running."
    : f.state === "noweb"
      ? "LibreHardwareMonitor is not answering."
      : "Sensors not reading?";
  if (f.inst) {
    setLine(agentField("lhmInstMsg"), f.inst === "error" ? "error" : f.inst === "done" ? "good" : "");
  } else if (Date.now() - ST.dlAt < 30000) {
    // the download flow's own message stays for a while
  } else if (f.stopped) {
    // the START HARDWARE MONITOR flow speaks beside the SENSORS bar's button, not here
    setLine("Starts it in the background, without a Windows prompt.");
  } else if (f.state === "noweb") {
    setLine("Reinstalls LibreHardwareMonitor with its web server turned on, then starts it.");
  } else {
    setLine("Downloads and installs LibreHardwareMonitor and its sensor driver, then starts it.");
  }
}

// The message beside the bar's button; without one of its own it shows the service's errors.
export function renderBarMsg() {
  const own = ST.hwMsg;
  $("barMsg").textContent = own || (S.lhm ? agentField("pawnErr") : agentField("lhmErr"));
}

function setHwMsg(text) {
  ST.hwMsg = text;
  renderBarMsg();
}

function setHwBusy(busy) {
  ST.hwBusy = busy;
  $("barStart").disabled = busy;
  renderHelp();
}

export async function startHardwareMonitor() {
  if (ST.hwBusy) return;
  setHwBusy(true);
  setHwMsg("Starting...");
  try {
    let elevate = false;
    for (;;) {
      const reply = await postJSON("/api/hwstart" + (elevate ? "?elevate=1" : ""));
      if (reply.ok) {
        setHwMsg("Started. Sensors appear in a few seconds.");
        break;
      }
      const errors = Array.isArray(reply.errors) ? reply.errors : [];
      setHwMsg("Problem: " + errors.join(" | "));
      if (reply.agent === false && !elevate && window.confirm(errors.join("\n") + "\n\n" + ASK_START)) {
        elevate = true;
        setHwMsg("Starting...");
        continue;
      }
      break;
    }
  } catch (e) {
    setHwMsg("Could not start: " + errorText(e));
  } finally {
    setHwBusy(false);
  }
}

export async function downloadHardwareMonitor() {
  if (ST.dlBusy) return;
  ST.dlAt = Date.now();
  ST.dlBusy = true;
  ST.dlAsked = false;
  renderHelp();
  setLine("Asking the background service to download it...");
  try {
    let elevate = false;
    for (;;) {
      const reply = await postJSON("/api/lhm/install" + (elevate ? "?elevate=1" : ""));
      if (reply.ok) {
        ST.dlAsked = true;
        break;
      }
      const err = reply.error || "Could not start the download";
      setLine(err, "error");
      if (reply.agent === false && !elevate && window.confirm(err + "\n\n" + ASK_INSTALL)) {
        elevate = true;
        setLine("Asking the background service to download it...");
        continue;
      }
      break;
    }
  } catch (e) {
    setLine("Could not start the download: " + errorText(e), "error");
  } finally {
    ST.dlBusy = false;
    renderHelp();
  }
}

export function initHelp() {
  $("barStart").addEventListener("click", startHardwareMonitor);
  $("helpStart").addEventListener("click", startHardwareMonitor);
  $("helpDownload").addEventListener("click", downloadHardwareMonitor);
  $("helpLink").addEventListener("click", (e) => {
    e.preventDefault();
    quietGet("/api/openurl?to=lhm");
  });
}
