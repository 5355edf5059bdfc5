// The sensor list of the tile editor: the automatic sensors, then LibreHardwareMonitor's
// sensors grouped by hardware, narrowed by the filter box.
import { $, el } from "../../util.js";
import { ST } from "./model.js";
import { autoName } from "./tiles.js";

let shownListKey = "";

// group / name, two spaces, [unit]; ordinary spaces, which the user can type into the filter.
function sensorText(s) {
  return `${s.group} / ${s.name}  [${s.unit || "-"}]`;
}

// The browser draws a run of blanks in a list entry as one, so the filter counts any run of
// blanks as one: typed as it is seen or as the entry holds it, the filter matches.
function filterText(text) {
  return text.toLowerCase().replace(/\s+/g, " ");
}

function hardwareName(s) {
  return s.hw || "(computer)";
}

export function rebuildSensorList(force) {
  if (!ST.layout) return;
  const current = ST.layout.slots[ST.selTile].sensor || "";
  const filter = filterText($("edFilter").value.trim());
  const key = [ST.sensors.length, ST.sensors.length ? ST.sensors[0].id : "", filter, ST.selTile, current].join("\u0001");
  if (!force && key === shownListKey) return;
  const sameView = shownListKey.split("\u0001").slice(2, 4).join() === [filter, ST.selTile].join();
  shownListKey = key;

  const list = $("edSensor");
  const scroll = list.scrollTop;
  const listed = new Set([""]);
  const nodes = [el("option", { value: "" }, "(none - leave this tile blank)")];

  const autos = el("optgroup", { label: "Automatic detection" });
  for (const k of ST.autoKeys) {
    const text = "Auto: " + autoName(k);
    if (!filterText(text).includes(filter)) continue;
    autos.append(el("option", { value: "auto:" + k }, text));
    listed.add("auto:" + k);
  }
  if (autos.children.length) nodes.push(autos);

  const groups = new Map();
  for (const s of ST.sensors) {
    const hw = hardwareName(s);
    const text = sensorText(s);
    if (!filterText(hw + " " + text).includes(filter)) continue;
    if (!groups.has(hw)) groups.set(hw, el("optgroup", { label: hw }));
    groups.get(hw).append(el("option", { value: s.id }, text));
    listed.add(s.id);
  }
  nodes.push(...groups.values());

  // The tile's own sensor stays choosable even when the filter or the PC hides it.
  if (!listed.has(current)) {
    let text;
    if (current.startsWith("auto:")) text = "Auto: " + autoName(current.slice(5));
    else if (ST.sensorIndex.has(current)) text = sensorText(ST.sensorIndex.get(current));
    else text = "(not found right now) " + current;
    nodes.splice(1, 0, el("option", { value: current }, text));
  }

  list.replaceChildren(...nodes);
  list.value = current;
  if (sameView) list.scrollTop = scroll;
  else {
    const chosen = list.selectedOptions[0];
    list.scrollTop = chosen ? Math.max(0, chosen.offsetTop - list.clientHeight / 2) : 0;
  }
}
