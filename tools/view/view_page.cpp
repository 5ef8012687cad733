/*
 * Holds the whole view page, markup, style and script, as one string constant. The script takes a
 * token and picture format from its own address and opens a WebSocket with them: text messages are
 * JSON status for showStatus, binary ones are pictures for showPicture. Touches, keys and buttons
 * go back as JSON through send, which drops them unless the socket is open. The screen size from
 * the status drives both the layout and the pointer mapping, and the Pause button follows the
 * reported state, not the click. After the socket closes the page does not reconnect.
 */
#include "tools/view/view_page.h"

namespace morvane::tools {

namespace {

// The page keeps the screen's aspect inside the window, draws each picture as it arrives, and
// sends pointers in screen pixels from the bottom-left corner (the pointer id is the finger).
// `window.morvaneView` tells a test driving the page how many pictures it drew.
constexpr std::string_view kPage = R"PAGE(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1, user-scalable=no">
<title>Morvane view</title>
<style>
  html, body { margin: 0; height: 100%; background: #1b1d22; color: #d8dbe2;
    font: 13px/1.35 system-ui, sans-serif; overflow: hidden; }
  #stage { position: absolute; top: 0; left: 0; right: 0; bottom: 74px;
    display: flex; align-items: center; justify-content: center; }
  #screen { background: #000; touch-action: none; cursor: crosshair; image-rendering: auto;
    box-shadow: 0 0 0 1px #3a3f4a; }
  #bar { position: absolute; left: 0; right: 0; bottom: 0; height: 74px; box-sizing: border-box;
    padding: 5px 10px; background: #262932; border-top: 1px solid #3a3f4a;
    display: grid; grid-template-columns: auto 1fr; gap: 2px 14px; }
  #controls { display: flex; gap: 6px; align-items: center; }
  button, select { background: #343845; color: #e8ebf2; border: 1px solid #4a5060;
    border-radius: 4px; padding: 2px 9px; font: inherit; cursor: pointer; }
  button:hover, select:hover { background: #3e4352; }
  #numbers { font-variant-numeric: tabular-nums; white-space: nowrap; align-self: center; }
  #progress { color: #9fd39f; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
  #log { grid-column: 1 / 3; font: 11px/1.3 ui-monospace, monospace; color: #aab0bd;
    white-space: pre; overflow: hidden; height: 28px; }
  #state.off { color: #f08c8c; }
  #notice { position: absolute; left: 0; right: 0; top: 0; padding: 6px 10px; display: none;
    background: #5a1f24; color: #ffd9d9; font: 12px/1.4 ui-monospace, monospace;
    white-space: pre-wrap; }
</style>
</head>
<body>
<div id="notice"></div>
<div id="stage"><canvas id="screen" width="540" height="960" tabindex="0"></canvas></div>
<div id="bar">
  <div id="controls">
    <button id="pause" title="pause the frame loop">Pause</button>
    <button id="step" title="run one frame">Step</button>
    <button id="snapshot" title="save the whole-size frame as PNG">Snapshot</button>
    <select id="orientation" title="device orientation">
      <option>Portrait</option><option>PortraitUpsideDown</option>
      <option>LandscapeLeft</option><option>LandscapeRight</option>
    </select>
    <span id="state">connecting</span>
  </div>
  <div id="numbers"><span id="frame">frame -</span> &middot; <span id="fps">- fps</span>
    &middot; <span id="frametime">- ms</span> <span id="progress"></span></div>
  <div id="log"></div>
</div>
<script>
"use strict";
(() => {
  const query = new URLSearchParams(location.search);
  const token = query.get("token") || "";
  const format = query.get("format") === "png" ? "png" : "jpeg";
  const canvas = document.getElementById("screen");
  const context = canvas.getContext("2d");
  const view = window.morvaneView = { pictures: 0, status: null, open: false };
  let screenWidth = 1080, screenHeight = 1920, paused = false, socket = null;

  function fit() {
    const stage = document.getElementById("stage").getBoundingClientRect();
    const scale = Math.min(stage.width / screenWidth, stage.height / screenHeight);
    canvas.style.width = Math.floor(screenWidth * scale) + "px";
    canvas.style.height = Math.floor(screenHeight * scale) + "px";
  }
  window.addEventListener("resize", fit);

  function send(message) {
    if (socket && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify(message));
  }
  // The page's pixels to the screen's, from the bottom-left corner.
  function screenPoint(event) {
    const box = canvas.getBoundingClientRect();
    return { x: (event.clientX - box.left) / box.width * screenWidth,
             y: (1 - (event.clientY - box.top) / box.height) * screenHeight };
  }
  function pointer(phase) {
    return event => {
      if (phase === "move" && event.buttons === 0 && event.pointerType === "mouse") return;
      if (phase === "down") { canvas.setPointerCapture(event.pointerId); canvas.focus(); }
      event.preventDefault();
      const at = screenPoint(event);
      send({ type: "pointer", phase, id: event.pointerId, x: at.x, y: at.y });
    };
  }
  canvas.addEventListener("pointerdown", pointer("down"));
  canvas.addEventListener("pointermove", pointer("move"));
  canvas.addEventListener("pointerup", pointer("up"));
  canvas.addEventListener("pointercancel", pointer("cancel"));
  canvas.addEventListener("contextmenu", event => event.preventDefault());
  canvas.addEventListener("wheel", event => {
    event.preventDefault();
    const at = screenPoint(event);
    const lines = event.deltaMode === 1 ? 33 : event.deltaMode === 2 ? 100 * 3 : 1;
    send({ type: "wheel", x: at.x, y: at.y, dy: event.deltaY * lines });
  }, { passive: false });
  window.addEventListener("keydown", event => {
    if (event.target.tagName === "SELECT") return;
    if (event.key === "Escape") { send({ type: "key", key: "Escape" }); event.preventDefault(); }
    else if (event.key.length === 1 && !event.ctrlKey && !event.metaKey) send({ type: "text", text: event.key });
    else if (event.key === "Backspace") send({ type: "text", text: "\b" });
    else if (event.key === "Enter") send({ type: "text", text: "\n" });
  });

  const pauseButton = document.getElementById("pause");
  pauseButton.onclick = () => send({ type: paused ? "resume" : "pause" });
  document.getElementById("step").onclick = () => send({ type: "step" });
  document.getElementById("snapshot").onclick = () => {
    const link = document.createElement("a");
    link.href = "/snapshot.png?token=" + encodeURIComponent(token);
    link.download = "";
    document.body.appendChild(link); link.click(); link.remove();
  };
  const orientation = document.getElementById("orientation");
  orientation.onchange = () => send({ type: "orientation", value: orientation.value });

  function showStatus(status) {
    view.status = status;
    document.getElementById("frame").textContent = "frame " + status.frame;
    document.getElementById("fps").textContent = status.fps.toFixed(1) + " fps";
    document.getElementById("frametime").textContent = status.frameMs.toFixed(1) + " ms";
    document.getElementById("progress").textContent = status.progress;
    document.getElementById("log").textContent = status.log.slice(-2).join("\n");
    const notice = document.getElementById("notice");
    notice.textContent = status.notice || "";
    notice.style.display = status.notice ? "block" : "none";
    paused = status.paused;
    pauseButton.textContent = paused ? "Resume" : "Pause";
    if (document.activeElement !== orientation) orientation.value = status.orientation;
    if (status.width && (status.width !== screenWidth || status.height !== screenHeight)) {
      screenWidth = status.width; screenHeight = status.height; fit();
    }
  }

  let drawing = Promise.resolve();
  function showPicture(data) {
    const blob = new Blob([data], { type: format === "png" ? "image/png" : "image/jpeg" });
    // Pictures are drawn in arrival order; decoding one does not hold up the socket.
    drawing = drawing.then(() => createImageBitmap(blob)).then(bitmap => {
      if (canvas.width !== bitmap.width || canvas.height !== bitmap.height) {
        canvas.width = bitmap.width; canvas.height = bitmap.height;
      }
      context.drawImage(bitmap, 0, 0);
      bitmap.close();
      view.pictures += 1;
    }).catch(() => {});
  }

  function connect() {
    const state = document.getElementById("state");
    const url = (location.protocol === "https:" ? "wss://" : "ws://") + location.host +
      "/ws?token=" + encodeURIComponent(token) + "&format=" + format;
    socket = new WebSocket(url);
    socket.binaryType = "arraybuffer";
    socket.onopen = () => { view.open = true; state.textContent = "live"; state.className = ""; };
    socket.onmessage = event => {
      if (typeof event.data === "string") showStatus(JSON.parse(event.data));
      else showPicture(event.data);
    };
    socket.onclose = () => {
      view.open = false;
      state.textContent = "run ended"; state.className = "off";
    };
  }
  fit();
  connect();
})();
</script>
</body>
</html>
)PAGE";

}  // namespace

// The view refers to a string literal, so it stays valid for the whole run. The text is the same
// for every request; the token and format reach the script through the page's address. The JSON
// field names in the script must match what the server reads and sends. Pointer positions are
// scaled and flipped: on a canvas shown at 540x960 for a 1080x1920 screen, a press 135 right and
// 240 down becomes x = 270, y = (1 - 0.25) * 1920 = 1440. The page must not contain the raw
// string's closing delimiter.
std::string_view viewPageHtml() {
  return kPage;
}

}  // namespace morvane::tools
