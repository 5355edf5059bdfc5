// The picture editor of the BACKGROUND tab: the canvas at the display's screen size, the
// picture fitted, zoomed, moved and dimmed on it, and the JPEG made from it.
import { $ } from "../../util.js";

export const BG_MAX_BYTES = 921600;
const BG_QUALITY_FIRST = 0.92;
const BG_QUALITY_STEP = 0.07;
const BG_QUALITY_FLOOR = 0.3;

export const BG = {
  img: null, // the chosen picture, decoded
  name: "",
  ox: 0, // offset of the picture from the centre, canvas pixels
  oy: 0,
  W: 1024,
  H: 600,
  busy: false, // a transfer was asked for and has not ended
  doneBefore: 0, // "done" of the finished transfer shown when the last one was asked for
  drag: null,
};

// Where the picture lands on a W x H canvas: fit "fill" (cover), "inside" (contain) or "stretch",
// zoomed by z and moved by the offset from the centre.
export function bgPlacement(pw, ph, W, H, fit, z, ox, oy) {
  let w;
  let h;
  if (fit === "stretch") [w, h] = [W * z, H * z];
  else {
    const k = fit === "inside" ? Math.min(W / pw, H / ph) : Math.max(W / pw, H / ph);
    [w, h] = [pw * k * z, ph * k * z];
  }
  return { x: (W - w) / 2 + ox, y: (H - h) / 2 + oy, w, h };
}

export function bgDraw() {
  const c = $("bgCanvas");
  const ctx = c.getContext("2d");
  ctx.fillStyle = "#000";
  ctx.fillRect(0, 0, BG.W, BG.H);
  if (BG.img) {
    const z = Number($("bgZoom").value) / 100;
    const p = bgPlacement(BG.img.width, BG.img.height, BG.W, BG.H, $("bgFit").value, z, BG.ox, BG.oy);
    ctx.imageSmoothingEnabled = true;
    ctx.imageSmoothingQuality = "high";
    ctx.drawImage(BG.img, p.x, p.y, p.w, p.h);
  }
  const dim = Number($("bgDim").value);
  if (dim > 0) {
    ctx.fillStyle = "rgba(0,0,0," + dim / 100 + ")";
    ctx.fillRect(0, 0, BG.W, BG.H);
  }
  $("bgZoomVal").textContent = $("bgZoom").value + "%";
  $("bgDimVal").textContent = $("bgDim").value + "%";
}

// A new screen size: the offset keeps its place relative to the picture.
export function bgResize(W, H) {
  if (W === BG.W && H === BG.H) return;
  BG.ox *= W / BG.W;
  BG.oy *= H / BG.H;
  [BG.W, BG.H] = [W, H];
  const c = $("bgCanvas");
  c.width = W;
  c.height = H;
  bgDraw();
}

function bgPointerScale() {
  const c = $("bgCanvas");
  return BG.W / (c.clientWidth || BG.W);
}

export function bgBindDrag() {
  const c = $("bgCanvas");
  c.addEventListener("pointerdown", (e) => {
    if (!BG.img) return;
    BG.drag = { x: e.clientX, y: e.clientY };
    c.setPointerCapture(e.pointerId);
  });
  c.addEventListener("pointermove", (e) => {
    if (!BG.drag) return;
    const s = bgPointerScale();
    BG.ox += (e.clientX - BG.drag.x) * s;
    BG.oy += (e.clientY - BG.drag.y) * s;
    BG.drag = { x: e.clientX, y: e.clientY };
    bgDraw();
  });
  const end = () => {
    BG.drag = null;
  };
  c.addEventListener("pointerup", end);
  c.addEventListener("pointercancel", end);
}

function bgBlob(q) {
  return new Promise((resolve) => $("bgCanvas").toBlob(resolve, "image/jpeg", q));
}

// The canvas as a JPEG of at most 921,600 bytes: quality 0.92, then 0.07 less each time while
// it stays above 0.3. Null when none is small enough.
export async function bgEncode() {
  for (let i = 0; ; i++) {
    const q = Math.round((BG_QUALITY_FIRST - i * BG_QUALITY_STEP) * 100) / 100;
    if (q <= BG_QUALITY_FLOOR) return null;
    const blob = await bgBlob(q);
    if (blob && blob.size <= BG_MAX_BYTES) return blob;
  }
}
