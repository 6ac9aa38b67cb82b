// The viewer page: a GS trace dropped on it, stepped through by frame and draw; the listing, the
// registers and the pictures come from gs-replay's own code in gs-viewer.wasm.
'use strict';
const $ = (id) => document.getElementById(id);
let frame = 1, draw = 0, view = 0;

function status(text, fault) {
  $('status').textContent = text;
  if (fault) $('status').dataset.fault = '';
  else delete $('status').dataset.fault;
}

function text(pointer) {
  return Module.UTF8ToString(pointer);
}

function load(bytes, name) {
  const at = Module._malloc(bytes.length || 1);
  Module.HEAPU8.set(bytes, at);
  const ok = Module._viewerLoad(at, bytes.length);
  Module._free(at);
  const message = text(Module._viewerMessage());
  if (!ok) {
    status(name + ': ' + message, true);
    document.body.dataset.state = 'fault';
    return;
  }
  status(`${name}: ${Module._viewerFrames()} frames (${Module._viewerShownFrames()} shown)` +
         (message ? '. Warning: ' + message : ''), false);
  const query = new URLSearchParams(location.search);
  frame = Number(query.get('frame')) || 1;
  draw = Number(query.get('draw')) || 0;
  show();
  document.body.dataset.state = 'loaded';
}

function paint() {
  const width = Module._viewerViewWidth(view), height = Module._viewerViewHeight(view);
  const canvas = $('screen');
  canvas.width = width;
  canvas.height = height;
  if (!width || !height) return;
  const at = Module._viewerViewPixels(view);
  const pixels = new Uint8ClampedArray(Module.HEAPU8.buffer, at, width * height * 4).slice();
  canvas.getContext('2d').putImageData(new ImageData(pixels, width, height), 0, 0);
}

function show() {
  const frames = Module._viewerFrames();
  if (!frames) return;
  frame = Math.min(Math.max(frame, 1), frames);
  const draws = Module._viewerDraws(frame);
  draw = Math.min(Math.max(draw, 0), draws);
  $('frame').value = frame;
  $('frames').textContent = frames;
  $('draw').value = draw;
  $('draws').textContent = draws;
  const count = Module._viewerViews(frame, draw);
  const select = $('view');
  select.replaceChildren();
  for (let i = 0; i < count; i++) {
    const option = document.createElement('option');
    option.value = i;
    option.textContent = text(Module._viewerViewCaption(i));
    select.append(option);
  }
  view = Math.min(view, count - 1);
  select.value = view;
  paint();
  $('state').textContent = text(Module._viewerState(frame, draw));
  $('listing').textContent = text(Module._viewerListing(frame, draw));
  document.body.dataset.frame = frame;
  document.body.dataset.draw = draw;
}

function step(what, by) {
  if (what === 'frame') {
    frame += by;
    draw = 0;
  } else {
    draw += by;
  }
  show();
}

function readFile(file) {
  file.arrayBuffer().then((buffer) => load(new Uint8Array(buffer), file.name));
}

function start() {
  $('framePrev').onclick = () => step('frame', -1);
  $('frameNext').onclick = () => step('frame', 1);
  $('drawPrev').onclick = () => step('draw', -1);
  $('drawNext').onclick = () => step('draw', 1);
  $('frame').onchange = () => { frame = Number($('frame').value); draw = 0; show(); };
  $('draw').onchange = () => { draw = Number($('draw').value); show(); };
  $('view').onchange = () => { view = Number($('view').value); paint(); };
  $('file').onchange = () => { if ($('file').files[0]) readFile($('file').files[0]); };
  const drop = $('drop');
  drop.ondragover = (event) => { event.preventDefault(); drop.classList.add('over'); };
  drop.ondragleave = () => drop.classList.remove('over');
  drop.ondrop = (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    if (event.dataTransfer.files[0]) readFile(event.dataTransfer.files[0]);
  };
  const name = new URLSearchParams(location.search).get('trace');
  if (!name) {
    status('No trace yet.', false);
    document.body.dataset.state = 'ready';
    return;
  }
  fetch(name).then((response) => {
    if (!response.ok) throw new Error(name + ': ' + response.status + ' ' + response.statusText);
    return response.arrayBuffer();
  }).then((buffer) => load(new Uint8Array(buffer), name)).catch((error) => {
    status(String(error.message || error), true);
    document.body.dataset.state = 'fault';
  });
}

var Module = { onRuntimeInitialized: start };
const script = document.createElement('script');
script.src = 'gs-viewer.js';
document.body.append(script);
