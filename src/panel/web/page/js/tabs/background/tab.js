// The BACKGROUND tab: a picture for the selected display, prepared in the page at the display's
// screen size and sent as a JPEG; the transfer's progress comes with every /api/state reply.
import { $ } from "../../util.js";
import { S, on, selectedDisplay } from "../../state.js";
import { BOARDS } from "../../boards.js";
import { BG, bgBindDrag, bgDraw, bgEncode, bgResize } from "./editor.js";

const BG_DONE_TAIL = ". On the display choose Settings > Background > CUSTOM IMAGE if it is not already selected.";

function bgInfo(text, kind) {
  const node = $("bgInfo");
  node.textContent = text;
  node.className = "bg-info" + (kind ? " " + kind : "");
}

function bgBar(pct) {
  $("bgBar").style.width = Math.max(0, Math.min(100, pct)) + "%";
}

function bgBoard(d) {
  return d ? BOARDS[d.board] || null : null;
}

function bgRenderTarget() {
  const d = selectedDisplay();
  const b = bgBoard(d);
  let target = "the display";
  if (b) target = "the " + b.name + " (" + b.w + " x " + b.h + ")";
  else if (d) target = "the display (choose which display it is first)";
  $("bgTarget").textContent = target;
  $("bgSend").disabled = !(BG.img && b);
  bgResize(b ? b.w : 1024, b ? b.h : 600);
}

function bgLoadFile(file) {
  if (!file) return;
  const url = URL.createObjectURL(file);
  const img = new Image();
  img.onload = () => {
    URL.revokeObjectURL(url);
    BG.img = img;
    BG.name = file.name;
    BG.ox = BG.oy = 0;
    $("bgZoom").value = "100";
    bgInfo(file.name + " (" + img.naturalWidth + " x " + img.naturalHeight + ")");
    bgRenderTarget();
    bgDraw();
  };
  img.onerror = () => {
    URL.revokeObjectURL(url);
    bgInfo("That file could not be read as a picture.", "error");
  };
  img.src = url;
}

// The finished transfer the display shows now, so that only a later one ends the next.
function bgMarkAsked(d) {
  BG.doneBefore = d && d.wp && d.wp.state !== "sending" ? d.wp.done || 0 : 0;
  BG.busy = true;
}

async function bgPost(path, body) {
  const r = await fetch(path, { method: "POST", cache: "no-store", body });
  const text = (await r.text()).trim();
  return { ok: r.ok, text: text || "HTTP " + r.status };
}

async function bgSend() {
  bgInfo("Preparing picture...");
  const blob = await bgEncode();
  if (!blob) {
    bgInfo("Could not make the picture small enough.", "error");
    return;
  }
  const d = selectedDisplay();
  if (!d) {
    bgInfo("No display connected.", "error");
    return;
  }
  try {
    const reply = await bgPost("/api/wallpaper?dev=" + encodeURIComponent(d.id), blob);
    if (!reply.ok) {
      bgInfo(reply.text, "error");
      return;
    }
    bgMarkAsked(d);
    bgBar(0);
    const b = bgBoard(d);
    bgInfo("Queued (" + Math.round(blob.size / 1024) + " KB). Sending it to the " + (b ? b.name : "display") +
      " on " + d.port + " now...");
  } catch (e) {
    bgInfo(e && e.message ? e.message : String(e), "error");
  }
}

async function bgRemove() {
  const d = selectedDisplay();
  if (!d) {
    bgInfo("No display connected.", "error");
    return;
  }
  try {
    const reply = await bgPost("/api/wallpaper/clear?dev=" + encodeURIComponent(d.id));
    if (!reply.ok) {
      bgInfo(reply.text, "error");
      return;
    }
    bgMarkAsked(d);
    bgBar(0);
    bgInfo("Removing the stored picture...");
  } catch (e) {
    bgInfo(e && e.message ? e.message : String(e), "error");
  }
}

// The transfer's progress from the selected display's "wp" record, after every state reply.
function bgProgress() {
  const d = selectedDisplay();
  const wp = d && d.wp ? d.wp : null;
  if (!wp) {
    if (BG.busy && !S.readerUp) bgInfo("The PC reader is not running, so nothing can be sent.", "error");
    return;
  }
  if (wp.state === "sending") {
    bgBar(wp.pct || 0);
    bgInfo("Sending to the display... " + (wp.pct || 0) + "%");
    return;
  }
  if (!BG.busy || (BG.doneBefore && (wp.done || 0) === BG.doneBefore)) return;
  BG.busy = false;
  bgBar(wp.state === "done" ? 100 : 0);
  bgInfo((wp.msg || "") + (wp.state === "done" ? BG_DONE_TAIL : ""), wp.state === "error" ? "error" : "");
}

export function initBackgroundTab() {
  $("bgFile").addEventListener("change", (e) => bgLoadFile(e.target.files && e.target.files[0]));
  $("bgFit").addEventListener("change", () => {
    BG.ox = BG.oy = 0;
    bgDraw();
  });
  $("bgZoom").addEventListener("input", bgDraw);
  $("bgDim").addEventListener("input", bgDraw);
  $("bgSend").addEventListener("click", bgSend);
  $("bgRemove").addEventListener("click", bgRemove);
  bgBindDrag();
  bgDraw();
  on("display", bgRenderTarget);
  on("state", bgProgress);
}
