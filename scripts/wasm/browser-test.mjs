// The page in a real browser: serves build/wasm/web, drives headless Chromium over the DevTools
// protocol and checks that
//  - a pad script run (?script=) ends, and its last frame in the canvas is the native build's PNG of
//    that frame pixel for pixel; the capture offered by the page's link is the native capture;
//  - a key pressed in the page reaches the pad and switches the mode;
//  - a game controller (a fake navigator.getGamepads, standard mapping) is the pad with the
//    documented mapping, plugged in and pulled out;
//  - a bad query parameter and a pad script that does not parse show a message on the page;
//  - the trace viewer (viewer.html) opens the run's GS trace, and a draw's picture in its canvas is
//    the native gs-replay's --draws picture pixel for pixel, with the draw's registers decoded.
// Usage: node --experimental-websocket browser-test.mjs WEB_DIR NATIVE_DEMO PAD_SCRIPT
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';

const [webDir, nativeDemo, padScript] = process.argv.slice(2);
if (!webDir || !nativeDemo || !padScript) {
  console.error('usage: browser-test.mjs WEB_DIR NATIVE_DEMO PAD_SCRIPT');
  process.exit(2);
}
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quarnel-browser-'));
let failures = 0;
function check(ok, what) {
  console.log((ok ? 'ok   ' : 'FAIL ') + what);
  if (!ok) failures++;
}

// ---- a static server for the page, the pad script and a broken script beside it
const extra = {
  'tour.pad': fs.readFileSync(padScript),
  'broken.pad': Buffer.from('10 NOSUCHBUTTON\n'),
};
const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };
const server = http.createServer((request, response) => {
  const name = decodeURIComponent(new URL(request.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
  let body = extra[name];
  if (!body && !name.includes('..')) {
    try { body = fs.readFileSync(path.join(webDir, name)); } catch { /* not there */ }
  }
  if (!body) { response.writeHead(404); response.end(); return; }
  response.writeHead(200, { 'content-type': types[path.extname(name)] || 'application/octet-stream' });
  response.end(body);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const base = `http://127.0.0.1:${server.address().port}/`;

// ---- the native build's run of the same script: its frames and host files
const nativeFrames = path.join(work, 'frames'), nativeHost = path.join(work, 'host');
fs.mkdirSync(nativeFrames);
fs.mkdirSync(nativeHost);
const nativeTrace = path.join(work, 'tour.gst');
const native = spawnSync(nativeDemo, ['--headless', '--pad-script', padScript, '--dump', nativeFrames,
                                      '--host-dir', nativeHost, '--gs-trace', nativeTrace], { encoding: 'utf8' });
if (native.status !== 0) { console.error(native.stderr); process.exit(1); }
extra['tour.gst'] = fs.readFileSync(nativeTrace);
// The native gs-replay's pictures of the draws of one frame, for the viewer.
const viewedFrame = 400, viewedDraw = 3, nativeDraws = path.join(work, 'draws');
const replayed = spawnSync(path.join(path.dirname(nativeDemo), 'gs-replay'),
                           [nativeTrace, '--draws', nativeDraws, '--frames', String(viewedFrame)], { encoding: 'utf8' });
if (replayed.status !== 0) { console.error(replayed.stderr); process.exit(1); }

// ---- the browser
const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
              '--disable-component-update', '--disable-sync', '--remote-debugging-port=0',
              '--user-data-dir=' + path.join(work, 'profile'), 'about:blank'];
if (process.getuid?.() === 0) args.unshift('--no-sandbox');
const browserPath = process.env.QUARNEL_CHROMIUM || '/usr/bin/chromium-headless-shell';
// A process group of its own: Debian's command is a shell script that starts the browser as its
// child, so ending the script alone would leave the browser running.
const browser = spawn(browserPath, args, { stdio: ['ignore', 'ignore', 'pipe'], detached: true });
function stopBrowser() {
  try {
    process.kill(-browser.pid, 'SIGKILL');
  } catch {
    // already gone
  }
}
process.on('exit', stopBrowser);
const endpoint = await new Promise((resolve, reject) => {
  let text = '';
  browser.stderr.on('data', (chunk) => {
    text += chunk;
    const found = /DevTools listening on (ws:\/\/\S+)/.exec(text);
    if (found) resolve(found[1]);
  });
  browser.on('exit', (code) => reject(new Error('the browser ended (' + code + '): ' + text)));
});
const socket = new WebSocket(endpoint);
await new Promise((resolve, reject) => { socket.onopen = resolve; socket.onerror = reject; });
let nextId = 1;
const pending = new Map();
socket.onmessage = (message) => {
  const data = JSON.parse(message.data);
  if (data.id && pending.has(data.id)) {
    const { resolve, reject } = pending.get(data.id);
    pending.delete(data.id);
    if (data.error) reject(new Error(JSON.stringify(data.error)));
    else resolve(data.result);
  }
};
function send(method, params = {}, sessionId) {
  const id = nextId++;
  socket.send(JSON.stringify({ id, method, params, sessionId }));
  return new Promise((resolve, reject) => pending.set(id, { resolve, reject }));
}

async function openPage(query, preload = '', file = 'index.html') {
  const { targetId } = await send('Target.createTarget', { url: 'about:blank' });
  const { sessionId } = await send('Target.attachToTarget', { targetId, flatten: true });
  const page = {
    async eval(expression) {
      const result = await send('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true }, sessionId);
      if (result.exceptionDetails) throw new Error(expression + ': ' + JSON.stringify(result.exceptionDetails));
      return result.result.value;
    },
    key(code, key, keyCode, type) {
      return send('Input.dispatchKeyEvent', { type, code, key, windowsVirtualKeyCode: keyCode }, sessionId);
    },
    close: () => send('Target.closeTarget', { targetId }),
  };
  await send('Page.enable', {}, sessionId);
  if (preload) await send('Page.addScriptToEvaluateOnNewDocument', { source: preload }, sessionId);
  await send('Page.navigate', { url: base + file + query }, sessionId);
  return page;
}

async function waitFor(page, expression, seconds) {
  const end = Date.now() + seconds * 1000;
  for (;;) {
    // Before the page has loaded, its body is not there yet.
    const value = await page.eval(`(() => { try { return ${expression}; } catch { return false; } })()`);
    if (value) return value;
    if (Date.now() > end) return value;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// ---- a PNG reader (8-bit RGBA, as the demo writes them)
function readPng(file) {
  const bytes = fs.readFileSync(file);
  let offset = 8, width = 0, height = 0;
  const data = [];
  while (offset < bytes.length) {
    const length = bytes.readUInt32BE(offset), type = bytes.toString('latin1', offset + 4, offset + 8);
    const body = bytes.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0); height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[9] !== 6) throw new Error(file + ': not an 8-bit RGBA PNG');
    } else if (type === 'IDAT') data.push(body);
    offset += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * 4, out = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    for (let x = 0; x < stride; x++) {
      const value = raw[y * (stride + 1) + 1 + x];
      const a = x >= 4 ? out[y * stride + x - 4] : 0, b = y > 0 ? out[(y - 1) * stride + x] : 0;
      const c = x >= 4 && y > 0 ? out[(y - 1) * stride + x - 4] : 0;
      let predicted = 0;
      if (filter === 1) predicted = a;
      else if (filter === 2) predicted = b;
      else if (filter === 3) predicted = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[y * stride + x] = (value + predicted) & 255;
    }
  }
  return { width, height, pixels: out };
}

const canvasPixels = `(() => { const c = document.getElementById('screen');
  const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  let s = ''; for (let i = 0; i < d.length; i += 8192) s += String.fromCharCode.apply(null, d.subarray(i, i + 8192));
  return { width: c.width, height: c.height, data: btoa(s) }; })()`;
// The share of lit pixels (not the blue background) in a box round the centre of the screen: the
// sparks cloud at its starting distance leaves it nearly empty, the shapes viewer's mesh fills half.
const centreShare = `(() => { const c = document.getElementById('screen');
  const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data; let lit = 0, all = 0;
  for (let y = Math.floor(c.height * 0.35); y < c.height * 0.65; y++)
    for (let x = Math.floor(c.width * 0.4); x < c.width * 0.6; x++) {
      const i = (y * c.width + x) * 4; all++;
      if (d[i] || d[i + 1] || d[i + 2] !== 128) lit++;
    }
  return lit / all; })()`;

try {
  // 1. The scripted run: last frame and capture against the native build.
  {
    const page = await openPage('?script=tour.pad');
    const state = await waitFor(page, `['ended', 'fault'].includes(document.body.dataset.state) && document.body.dataset.state`, 240);
    check(state === 'ended', 'the scripted run ends (' + state + ')');
    const frame = Number(await page.eval('document.body.dataset.frame'));
    const pngName = path.join(nativeFrames, `frame-${String(frame).padStart(5, '0')}.png`);
    const lastNative = fs.readdirSync(nativeFrames).sort().at(-1);
    check(path.basename(pngName) === lastNative, `the page's last frame ${frame} is the native run's last (${lastNative})`);
    const shown = await page.eval(canvasPixels);
    const expected = readPng(pngName);
    const got = Buffer.from(shown.data, 'base64');
    let differing = 0;
    for (let i = 0; i < got.length; i += 4)
      if (got[i] !== expected.pixels[i] || got[i + 1] !== expected.pixels[i + 1] || got[i + 2] !== expected.pixels[i + 2]) differing++;
    check(shown.width === expected.width && shown.height === expected.height && got.length === expected.pixels.length &&
          differing === 0, `canvas ${shown.width}x${shown.height} equals the native frame ${expected.width}x${expected.height} (${differing} pixels differ)`);
    const links = await page.eval(`[...document.querySelectorAll('#files a')].map((a) => [a.textContent, a.dataset.size])`);
    const nativeFiles = fs.readdirSync(nativeHost).sort();
    check(JSON.stringify(links.map((l) => l[0]).sort()) === JSON.stringify(nativeFiles),
          'the page offers the host files ' + links.map((l) => l.join(' ')).join(', '));
    for (const name of nativeFiles) {
      const fetched = await page.eval(`(async () => { const a = [...document.querySelectorAll('#files a')].find((a) => a.textContent === ${JSON.stringify(name)});
        if (!a) return null; const b = new Uint8Array(await (await fetch(a.href)).arrayBuffer()); let s = '';
        for (let i = 0; i < b.length; i += 8192) s += String.fromCharCode.apply(null, b.subarray(i, i + 8192)); return btoa(s); })()`);
      const same = fetched !== null && Buffer.from(fetched, 'base64').equals(fs.readFileSync(path.join(nativeHost, name)));
      check(same, `the downloaded ${name} equals the native ${name}`);
    }
    await page.close();
  }

  // 2. The keyboard: SELECT (Tab) switches from the sparks to the shapes viewer.
  {
    const page = await openPage('');
    await waitFor(page, `Number(document.body.dataset.frame || 0) > 30`, 120);
    const pad = await page.eval('Module._quarnel_web_pad(0)');
    check(pad === 1, 'the keyboard is the pad at start');
    await page.key('KeyK', 'k', 75, 'keyDown');
    check(await page.eval('Module._quarnel_web_pad(1)') === 0x0040, 'K holds CROSS');
    await page.key('KeyK', 'k', 75, 'keyUp');
    // The page's own frame rate over the last whole second (a figure to read, not a check).
    await waitFor(page, `Number(document.body.dataset.frame) > 200`, 60);
    console.log('info the page shows ' + (await page.eval('document.body.dataset.fps')) + ' frames a second');
    const before = await page.eval(centreShare);
    await page.key('Tab', 'Tab', 9, 'keyDown');
    await new Promise((resolve) => setTimeout(resolve, 300));
    await page.key('Tab', 'Tab', 9, 'keyUp');
    const start = Number(await page.eval('document.body.dataset.frame'));
    await waitFor(page, `Number(document.body.dataset.frame) > ${start + 30}`, 30);
    const after = await page.eval(centreShare);
    check(before < 0.1 && after > 0.3,
          `Tab (SELECT) switches from the sparks to the shapes viewer (centre lit ${before.toFixed(3)}, then ${after.toFixed(3)})`);
    await page.key('Escape', 'Escape', 27, 'keyDown');
    check(await waitFor(page, `document.body.dataset.state === 'ended'`, 10), 'Escape ends the run');
    await page.close();
  }

  // 3. A game controller with the standard mapping, through a fake navigator.getGamepads.
  {
    const fake = `(() => { const pads = [null, null, null, null];
      const make = () => ({ id: 'fake', index: 0, connected: true, mapping: 'standard', timestamp: 0,
        axes: [0, 0, 0, 0], buttons: Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 })) });
      window.fakePads = { pads,
        plug() { pads[0] = make(); const e = new Event('gamepadconnected'); e.gamepad = pads[0]; window.dispatchEvent(e); },
        unplug() { const e = new Event('gamepaddisconnected'); e.gamepad = pads[0]; pads[0] = null; window.dispatchEvent(e); },
        set(button, value) { pads[0].buttons[button] = { pressed: value > 0.5, touched: value > 0, value }; pads[0].timestamp++; },
        axes(values) { pads[0].axes = values; pads[0].timestamp++; } };
      navigator.getGamepads = () => pads; })();`;
    const page = await openPage('', fake);
    await waitFor(page, `Number(document.body.dataset.frame || 0) > 30`, 120);
    await page.eval('fakePads.plug()');
    const buttons = [[0, 0x0040, 'CROSS'], [1, 0x0020, 'CIRCLE'], [2, 0x0080, 'SQUARE'], [3, 0x0010, 'TRIANGLE'],
                     [4, 0x0004, 'L1'], [5, 0x0008, 'R1'], [6, 0x0001, 'L2'], [7, 0x0002, 'R2'], [8, 0x0100, 'SELECT'],
                     [9, 0x0800, 'START'], [10, 0x0200, 'L3'], [11, 0x0400, 'R3'], [12, 0x1000, 'UP'],
                     [13, 0x4000, 'DOWN'], [14, 0x8000, 'LEFT'], [15, 0x2000, 'RIGHT']];
    for (const [index, bit, name] of buttons) {
      await page.eval(`fakePads.set(${index}, 1)`);
      const held = await page.eval('Module._quarnel_web_pad(1)');
      await page.eval(`fakePads.set(${index}, 0)`);
      check(held === bit, `controller button ${index} is ${name} (held ${held.toString(16)})`);
    }
    await page.eval('fakePads.set(6, 0.2)');
    check(await page.eval('Module._quarnel_web_pad(1)') === 0, 'a trigger under a quarter of its travel is not pressed');
    await page.eval('fakePads.set(6, 0)');
    await page.eval('fakePads.axes([-1, 1, 0, 0.5])');
    const sticks = await page.eval('[2, 3, 4, 5].map((f) => Module._quarnel_web_pad(f))');
    check(JSON.stringify(sticks) === JSON.stringify([0, 255, 128, 192]), 'sticks LX LY RX RY ' + sticks.join(' '));
    await page.eval('fakePads.axes([0, 0, 0, 0])');
    await page.eval('fakePads.unplug()');
    check(await page.eval('Module._quarnel_web_pad(0)') === 0, 'pulling the last controller out disconnects the pad');
    await page.key('KeyK', 'k', 75, 'keyDown');
    check(await page.eval('Module._quarnel_web_pad(0)') === 1, 'a key of the table makes the keyboard the pad again');
    await page.close();
  }

  // 4. Faults in words on the page.
  for (const [query, words] of [['?region=secam', 'region=secam'], ['?colour=red', 'colour'],
                                ['?script=broken.pad', 'quarnel-demo: /page/broken.pad:1:'], ['?script=missing.pad', 'missing.pad']]) {
    const page = await openPage(query);
    const state = await waitFor(page, `document.body.dataset.state === 'fault' && document.getElementById('fault').textContent`, 60);
    check(typeof state === 'string' && state.includes(words), `${query} shows a fault: ${JSON.stringify(state)}`);
    await page.close();
  }
  // 5. The trace viewer: the run's trace, one draw of one frame.
  {
    const page = await openPage('?trace=tour.gst', '', 'viewer.html');
    const state = await waitFor(page, `['loaded', 'fault'].includes(document.body.dataset.state) && document.body.dataset.state`, 120);
    const said = await page.eval(`document.getElementById('status').textContent`);
    check(state === 'loaded', `the viewer opens the recorded trace: ${said}`);
    await page.eval(`(() => { const f = document.getElementById('frame'); f.value = ${viewedFrame}; f.onchange();
      const d = document.getElementById('draw'); d.value = ${viewedDraw}; d.onchange(); })()`);
    const shown = await page.eval(canvasPixels);
    const expected = readPng(path.join(nativeDraws, `frame-${String(viewedFrame).padStart(5, '0')}-draw-00${viewedDraw}.png`));
    const got = Buffer.from(shown.data, 'base64');
    let differing = 0;
    for (let i = 0; i < got.length; i += 4)
      if (got[i] !== expected.pixels[i] || got[i + 1] !== expected.pixels[i + 1] || got[i + 2] !== expected.pixels[i + 2]) differing++;
    check(shown.width === expected.width && shown.height === expected.height && got.length === expected.pixels.length &&
          differing === 0, `the viewer's frame ${viewedFrame}, draw ${viewedDraw} is gs-replay's picture after it (${differing} pixels differ)`);
    const registers = await page.eval(`document.getElementById('state').textContent`);
    check(registers.includes(`frame ${viewedFrame}, draw ${viewedDraw} (`) && registers.includes('FRAME_1    0x') &&
          registers.includes('PSM=PSMCT32'), 'the viewer shows the draw\'s registers decoded');
    const listing = await page.eval(`document.getElementById('listing').textContent`);
    check(listing.includes(`draw ${viewedDraw}: `) && listing.includes('XYZ2'), 'the viewer lists the draw\'s register writes');
    const views = await page.eval(`[...document.querySelectorAll('#view option')].map((o) => o.textContent)`);
    check(views.some((v) => v.startsWith('ZBUF_1')) && views.some((v) => v.startsWith('TEX0_1')),
          'the viewer offers local memory: ' + views.join('; '));
    await page.close();
  }
} catch (error) {
  console.error(error);
  failures++;
} finally {
  socket.close();
  stopBrowser();
  server.close();
  fs.rmSync(work, { recursive: true, force: true });
}
console.log(failures ? `${failures} browser check(s) failed` : 'all browser checks passed');
process.exit(failures ? 1 : 0);
