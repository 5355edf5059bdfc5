// The SENSORS tab: the hardware monitor help, the preview of the display's system page and the
// tile editor. Like every tab, it hears the shell only through registerTab and on().
import { $ } from "../../util.js";
import { on } from "../../state.js";
import { registerTab } from "../../tabs.js";
import { renderDirty } from "../../header.js";
import { ST, takeSensorsReply } from "./model.js";
import { initHelp, renderBarMsg, renderHelp } from "./helpbox.js";
import { fitPreview, initPreview, renderPreview } from "./preview.js";
import { bindEditor, fillEditor, refreshLive, selectTile, swapTiles } from "./editor.js";
import { rebuildSensorList } from "./sensorlist.js";

// The help box sits above the display selector, outside the tab's panel, and shows only while
// the tab is open.
function openSensors() {
  ST.shown = true;
  renderHelp();
  fitPreview();
}

function closeSensors() {
  ST.shown = false;
  renderHelp();
}

function onSensorsState(reply) {
  const replaced = takeSensorsReply(reply);
  renderDirty();
  renderHelp();
  renderBarMsg();
  if (!ST.loaded) {
    ST.loaded = true;
    bindEditor();
    fillEditor();
  } else if (replaced) {
    fillEditor();
  }
  renderPreview(false);
  refreshLive();
  rebuildSensorList(false);
}

// The preview is the 7" display's page; the 3.5" display shows it scaled down.
function onSensorsDisplay(display) {
  $("scaleNote").hidden = !(display && display.board === "SC01");
}

export function initSensorsTab() {
  initHelp();
  initPreview({ select: selectTile, swap: swapTiles });
  registerTab("sensors", { open: openSensors, close: closeSensors });
  on("state", onSensorsState);
  on("display", onSensorsDisplay);
}
