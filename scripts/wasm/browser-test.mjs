// The page in a real browser: serves build/wasm/web, drives headless Chromium over the DevTools
// protocol and checks, one page load per group of cases:
//  - a pad script run (?script=) ends, and its last frame in the canvas is the native build's PNG of
//    that frame pixel for pixel; the host files offered by the page's links are the native files; the
//    end leaves no error in the console and says so; the focus reaches the links from the keyboard;
//  - the keyboard: a key of the table reaches the pad only without a modifier, every shortcut keeps
//    its default, no key stays held once the focus or the tab is gone; pause, fullscreen and a new
//    run after the end by keyboard and mouse; Tab (SELECT) switches the mode, Escape ends the run;
//  - a game controller (a fake navigator.getGamepads, standard mapping) is the pad with the
//    documented mapping, plugged in and pulled out;
//  - the laptop and phone layouts fit the picture at 4:3 with the controls in --help's words, and
//    the phone's touch pad drives the pad with several fingers;
//  - every fault shows its message in words within seconds;
//  - the page written as a folder is served with its precompressed files, and runs from there.
//  - the trace viewer (viewer.html) opens the run's GS trace, and a draw's picture in its canvas is
//    the native gs-replay's --draws picture pixel for pixel, with the draw's registers decoded.
// Prints the page's own figures (frames a second, the demo's work and the present per frame).
// With --program, WEB_DIR is the page of another program than the demo (quarnel_add_program).
// Usage: node --experimental-websocket browser-test.mjs WEB_DIR NATIVE_PROGRAM PAD_SCRIPT [--program]
// QUARNEL_CHROMIUM names the browser (default Debian's chromium-headless-shell),
// QUARNEL_BROWSER_CPUS pins it to processors (taskset's list, e.g. 2 or 2-3), QUARNEL_SCREENSHOTS
// names a folder for the laptop and phone screenshots (page-laptop.png, page-phone.png).
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { readPng, shrink, writePng } from './png.mjs';
import { handler as siteHandler, writeSite } from './serve.mjs';

const [webDir, nativeDemo, padScript, programOption] = process.argv.slice(2);
if (!webDir || !nativeDemo || !padScript || (programOption && programOption !== '--program')) {
  console.error('usage: browser-test.mjs WEB_DIR NATIVE_PROGRAM PAD_SCRIPT [--program]');
  process.exit(2);
}
// Another program's page (--program) has the scripted run, the faults and the serving checked,
// not the demo's own controls and layouts; its module is named after the program.
const demoControls = !programOption;
const programName = path.basename(nativeDemo);
const moduleName = demoControls ? 'quarnel' : programName;
const began = Date.now();
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quarnel-browser-'));
const screenshots = process.env.QUARNEL_SCREENSHOTS || '';
let failures = 0;
function check(ok, what) {
  console.log((ok ? 'ok   ' : 'FAIL ') + what);
  if (!ok) failures++;
}
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// ---- a static server for the page, the pad script and the faulty scripts beside it
const extra = {
  'tour.pad': fs.readFileSync(padScript),
  'broken.pad': Buffer.from('10 NOSUCHBUTTON\n'),
  'binary.pad': Buffer.from([0x31, 0x30, 0x20, 0x43, 0x52, 0x00, 0x4f, 0x53, 0x53, 0x0a, 0xff, 0xfe, 0x0a]),
  'big.pad': Buffer.alloc(300 * 1024, '# a comment line of a pad script that is far too long\n'),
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

// ---- the native build's run of the same script in the page's region, NTSC, made once in its tree
// (scripts/reference-run.sh): its frames, host files and GS trace; its --help
const native = spawnSync(path.join(import.meta.dirname, '..', 'reference-run.sh'), [nativeDemo, padScript, 'ntsc', '1'],
                         { encoding: 'utf8' });
if (native.status !== 0) { console.error(native.stderr); process.exit(1); }
const nativeRun = native.stdout.trim();
const nativeFrames = path.join(nativeRun, 'frames'), nativeHost = path.join(nativeRun, 'host');
const nativeTrace = path.join(nativeRun, 'trace.gs');
extra['tour.gst'] = fs.readFileSync(nativeTrace);
// The native gs-replay's pictures of the draws of one frame, for the viewer (the demo's page).
const viewedFrame = 400, viewedDraw = 3, nativeDraws = path.join(work, 'draws');
if (demoControls) {
  const replayed = spawnSync(path.join(path.dirname(nativeDemo), 'gs-replay'),
                             [nativeTrace, '--draws', nativeDraws, '--frames', String(viewedFrame)], { encoding: 'utf8' });
  if (replayed.status !== 0) { console.error(replayed.stderr); process.exit(1); }
}
// The mode table of --help: "  In MODE:" then "    BUTTON   words" rows.
const helpModes = [];
{
  const help = spawnSync(nativeDemo, ['--help'], { encoding: 'utf8' }).stdout;
  const section = help.slice(help.indexOf('What the buttons do in each mode:'));
  let mode = null;
  for (const line of section.split('\n').slice(1)) {
    const head = /^ {2}In (.+):$/.exec(line), row = /^ {4}(\S+) +(.+)$/.exec(line);
    if (head) mode = head[1];
    else if (row && mode) helpModes.push([mode, row[1], row[2]].join(' | '));
    else break;
  }
}

// ---- the browser, in a process group of its own
const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
              '--disable-component-update', '--disable-sync', '--remote-debugging-port=0',
              '--user-data-dir=' + path.join(work, 'profile'), 'about:blank'];
if (process.getuid?.() === 0) args.unshift('--no-sandbox');
const browserPath = process.env.QUARNEL_CHROMIUM || '/usr/bin/chromium-headless-shell';
const cpus = process.env.QUARNEL_BROWSER_CPUS || '';
// A process group of its own: Debian's command is a shell script that starts the browser as its
// child, so ending the script alone would leave the browser running.
const browser = cpus
  ? spawn('taskset', ['-c', cpus, browserPath, ...args], { stdio: ['ignore', 'ignore', 'pipe'], detached: true })
  : spawn(browserPath, args, { stdio: ['ignore', 'ignore', 'pipe'], detached: true });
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
const listeners = new Map(); // session: (method, params) => void
socket.onmessage = (message) => {
  const data = JSON.parse(message.data);
  if (data.id && pending.has(data.id)) {
    const { resolve, reject } = pending.get(data.id);
    pending.delete(data.id);
    if (data.error) reject(new Error(JSON.stringify(data.error)));
    else resolve(data.result);
  } else if (data.method && listeners.has(data.sessionId)) {
    listeners.get(data.sessionId)(data.method, data.params);
  }
};
function send(method, params = {}, sessionId) {
  const id = nextId++;
  socket.send(JSON.stringify({ id, method, params, sessionId }));
  return new Promise((resolve, reject) => pending.set(id, { resolve, reject }));
}
await send('Browser.setDownloadBehavior', { behavior: 'deny' });

const kLaptop = { width: 1366, height: 768, deviceScaleFactor: 1, mobile: false };
const kPhone = { width: 390, height: 844, deviceScaleFactor: 3, mobile: true };
const kModifiers = { Alt: 1, Ctrl: 2, Meta: 4, Shift: 8 };

// A page in a tab of its own. Options: preload (a script run before the page's), metrics (a
// device), touch, fail (a URL pattern whose requests fail as a network error does, or get answer:
// [status, body]), noScript, origin (another server's address), file (another page than index.html).
async function openPage(query, options = {}) {
  const { targetId } = await send('Target.createTarget', { url: 'about:blank' });
  const { sessionId } = await send('Target.attachToTarget', { targetId, flatten: true });
  const errors = [];
  listeners.set(sessionId, (method, params) => {
    if (method === 'Runtime.exceptionThrown') errors.push(params.exceptionDetails.exception?.description ||
                                                          params.exceptionDetails.text);
    else if (method === 'Runtime.consoleAPICalled' && (params.type === 'error' || params.type === 'assert'))
      errors.push(params.args.map((a) => a.value ?? a.description).join(' '));
    else if (method === 'Log.entryAdded' && params.entry.level === 'error') errors.push(params.entry.text);
    else if (method === 'Fetch.requestPaused' && options.answer)
      send('Fetch.fulfillRequest', { requestId: params.requestId, responseCode: options.answer[0],
                                     body: Buffer.from(options.answer[1]).toString('base64') }, sessionId).catch(() => {});
    else if (method === 'Fetch.requestPaused')
      send('Fetch.failRequest', { requestId: params.requestId, errorReason: 'ConnectionReset' }, sessionId).catch(() => {});
  });
  const page = {
    errors,
    async eval(expression) {
      const result = await send('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true,
                                                      userGesture: true }, sessionId);
      if (result.exceptionDetails) throw new Error(expression + ': ' + JSON.stringify(result.exceptionDetails));
      return result.result.value;
    },
    key(code, key, keyCode, type, modifiers = 0, text = undefined) {
      return send('Input.dispatchKeyEvent', { type, code, key, windowsVirtualKeyCode: keyCode, modifiers, text }, sessionId);
    },
    async press(code, key, keyCode, modifiers = 0, text = undefined) {
      await page.key(code, key, keyCode, 'keyDown', modifiers, text);
      await page.key(code, key, keyCode, 'keyUp', modifiers);
    },
    async click(selector) {
      const box = await page.eval(`(() => { const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
        return [r.left + r.width / 2, r.top + r.height / 2]; })()`);
      for (const type of ['mousePressed', 'mouseReleased'])
        await send('Input.dispatchMouseEvent', { type, x: box[0], y: box[1], button: 'left', clickCount: 1 }, sessionId);
    },
    // Points: [[x, y], ...] in CSS pixels, all touching at once; none lifts every finger.
    touch(type, points) {
      return send('Input.dispatchTouchEvent', { type, touchPoints: points.map(([x, y], id) => ({ x, y, id })) }, sessionId);
    },
    screenshot: () => send('Page.captureScreenshot', { format: 'png' }, sessionId),
    close: () => send('Target.closeTarget', { targetId }),
    send: (method, params) => send(method, params, sessionId),
  };
  await send('Page.enable', {}, sessionId);
  await send('Runtime.enable', {}, sessionId);
  await send('Log.enable', {}, sessionId);
  if (options.metrics) await send('Emulation.setDeviceMetricsOverride', options.metrics, sessionId);
  if (options.touch) await send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 5 }, sessionId);
  if (options.fail) await send('Fetch.enable', { patterns: [{ urlPattern: options.fail }] }, sessionId);
  if (options.noScript) await send('Emulation.setScriptExecutionDisabled', { value: true }, sessionId);
  if (options.preload) await send('Page.addScriptToEvaluateOnNewDocument', { source: options.preload }, sessionId);
  await send('Page.navigate', { url: (options.origin || base) + (options.file || 'index.html') + query }, sessionId);
  return page;
}

async function waitFor(page, expression, seconds) {
  const end = Date.now() + seconds * 1000;
  for (;;) {
    // Before the page has loaded, its body is not there yet.
    const value = await page.eval(`(() => { try { return ${expression}; } catch { return false; } })()`);
    if (value) return value;
    if (Date.now() > end) return value;
    await sleep(100);
  }
}
const frameNow = (page) => page.eval('Number(document.body.dataset.frame || 0)');
const padNow = (page) => page.eval('[0, 1, 2, 3, 4, 5].map((f) => Module._quarnel_web_pad(f))');
// Whether the run is going on: frames keep coming for a while.
async function advancing(page) {
  const before = await frameNow(page);
  await sleep(400);
  return (await frameNow(page)) > before;
}
async function figures(page, what) {
  const d = await page.eval('({ ...document.body.dataset })');
  console.log(`info ${what}: ${d.fps} frames a second; demo work per frame median ${d.work} ms (95th percentile ` +
              `${d.workP95} ms); present median ${d.present} ms (95th percentile ${d.presentP95} ms)`);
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

const kRest = [1, 0, 128, 128, 128, 128]; // delivered, nothing held, sticks at rest

try {
  // 1. The scripted run: last frame and host files against the native build; the end; the links.
  {
    const page = await openPage('?script=tour.pad', {
      preload: `document.addEventListener('click', (e) => { if (e.target.closest('#files a')) { window.linkClicked = e.target.textContent; e.preventDefault(); } }, true);`,
    });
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
    const said = await page.eval(`[document.getElementById('status').textContent, document.getElementById('fps').textContent,
                                   document.getElementById('restart').hidden]`);
    check(said[0].includes('The run has ended after frame ' + frame) && said[1] === '' && said[2] === false,
          `the page says that the run ended and offers a new one (${JSON.stringify(said)})`);
    check(page.errors.length === 0, `no error in the console after the end (${JSON.stringify(page.errors)})`);
    // From the picture, Shift+Tab reaches the links; Enter on one follows it (where
    // the run wrote host files, which the links offer).
    if (nativeFiles.length > 0) {
      await page.eval(`document.getElementById('screen').focus()`);
      let reached = null;
      for (let i = 0; i < 8 && !reached; i++) {
        await page.press('Tab', 'Tab', 9, kModifiers.Shift);
        reached = await page.eval(`document.activeElement.closest('#files') && document.activeElement.textContent`);
      }
      check(Boolean(reached), `Shift+Tab from the picture reaches the link ${reached}`);
      await page.press('Enter', 'Enter', 13, 0, '\r');
      check(await waitFor(page, `window.linkClicked`, 2) === reached, `Enter on the focused link ${reached} follows it`);
    }
    await page.close();
  }

  // 2. The keyboard: the pad, the browser's shortcuts, letting go, the page's controls, the end.
  if (demoControls) {
    const page = await openPage('', {
      preload: `window.addEventListener('keydown', (e) => { window.lastKey = { code: e.code, prevented: e.defaultPrevented }; });`,
    });
    await waitFor(page, `Number(document.body.dataset.frame || 0) > 30`, 120);
    check(await page.eval(`document.activeElement.id`) === 'screen', 'the picture has the focus on load');
    check(await page.eval('Module._quarnel_web_pad(0)') === 1, 'the keyboard is the pad at start');
    await page.key('KeyK', 'k', 75, 'keyDown');
    const k = [await page.eval('Module._quarnel_web_pad(1)'), await page.eval('window.lastKey.prevented')];
    await page.key('KeyK', 'k', 75, 'keyUp');
    check(k[0] === 0x0040 && k[1] === true, `K alone holds CROSS and is the pad's (held ${k[0]}, default prevented ${k[1]})`);
    // Each shortcut: nothing reaches the pad and the browser's default stays.
    for (const [code, key, keyCode, modifier] of [['KeyL', 'l', 76, 'Ctrl'], ['KeyD', 'd', 68, 'Ctrl'], ['KeyS', 's', 83, 'Ctrl'],
                                                  ['KeyU', 'u', 85, 'Ctrl'], ['KeyJ', 'j', 74, 'Ctrl'], ['KeyA', 'a', 65, 'Alt'],
                                                  ['KeyA', 'a', 65, 'Meta'], ['ArrowUp', 'ArrowUp', 38, 'Shift'], ['KeyW', 'W', 87, 'Shift']]) {
      await page.eval(`document.getElementById('screen').focus()`);
      await page.key(code, key, keyCode, 'keyDown', kModifiers[modifier]);
      const pad = await padNow(page), prevented = await page.eval('window.lastKey.prevented');
      await page.key(code, key, keyCode, 'keyUp', kModifiers[modifier]);
      check(JSON.stringify(pad) === JSON.stringify(kRest) && prevented === false,
            `${modifier}+${code} keeps its default and leaves the pad alone (${pad.join(' ')}, default prevented ${prevented})`);
    }
    // Each way of losing the focus lets go of a held key (W: the left stick up).
    for (const [what, action] of [
      ['the focus moving to a button', `document.getElementById('fullscreen').focus()`],
      ['the window losing the focus', `window.dispatchEvent(new Event('blur'))`],
      ['the tab being hidden', `Object.defineProperty(document, 'hidden', { value: true, configurable: true });
                                document.dispatchEvent(new Event('visibilitychange')); delete document.hidden`],
    ]) {
      await page.eval(`document.getElementById('screen').focus()`);
      await page.key('KeyW', 'w', 87, 'keyDown');
      const held = await page.eval('Module._quarnel_web_pad(3)');
      await page.eval(action);
      const after = await page.eval('Module._quarnel_web_pad(3)');
      await page.key('KeyW', 'w', 87, 'keyUp');
      check(held === 0 && after === 128, `${what} lets go of W (LY ${held}, then ${after})`);
    }
    // Pause and resume by the P key, the button's mouse click and Enter on the focused button.
    for (const [how, toggle] of [
      ['P', () => page.press('KeyP', 'p', 80)],
      ['a click on Pause', () => page.click('#pause')],
      ['Enter on the focused Pause', async () => {
        await page.eval(`document.getElementById('pause').focus()`);
        await page.key('Enter', 'Enter', 13, 'keyDown', 0, '\r');
        const start = await page.eval('Module._quarnel_web_pad(1)');
        await page.key('Enter', 'Enter', 13, 'keyUp');
        if (start !== 0) throw new Error('Enter on a button pressed START');
      }],
    ]) {
      await page.eval(`document.getElementById('screen').focus()`);
      await toggle();
      const paused = await page.eval('document.body.dataset.state');
      const still = !(await advancing(page));
      await toggle();
      const resumed = await page.eval('document.body.dataset.state');
      check(paused === 'paused' && still && resumed === 'running' && (await advancing(page)),
            `${how} pauses the run and resumes it (${paused}, ${still ? 'no frames' : 'frames'}, ${resumed})`);
    }
    for (const [how, toggle] of [['F', () => page.press('KeyF', 'f', 70)], ['a click on Fullscreen', () => page.click('#fullscreen')]]) {
      await page.eval(`document.getElementById('screen').focus()`);
      await toggle();
      const shown = await waitFor(page, `document.fullscreenElement && document.fullscreenElement.id`, 3);
      await page.eval(`document.exitFullscreen()`);
      const left = await waitFor(page, `!document.fullscreenElement`, 3);
      check(shown === 'screen' && left, `${how} shows the picture alone in fullscreen (${shown})`);
    }
    await page.eval(`document.getElementById('screen').focus()`);
    await waitFor(page, `Number(document.body.dataset.frame) > 200`, 60);
    await figures(page, 'the sparks mode');
    const before = await page.eval(centreShare);
    await page.key('Tab', 'Tab', 9, 'keyDown');
    await sleep(300);
    await page.key('Tab', 'Tab', 9, 'keyUp');
    const start = Number(await page.eval('document.body.dataset.frame'));
    await waitFor(page, `Number(document.body.dataset.frame) > ${start + 30}`, 30);
    const after = await page.eval(centreShare);
    check(before < 0.1 && after > 0.3,
          `Tab (SELECT) switches from the sparks to the shapes viewer (centre lit ${before.toFixed(3)}, then ${after.toFixed(3)})`);
    await waitFor(page, `Number(document.body.dataset.frame) > ${start + 240}`, 30);
    await figures(page, 'the textured shapes viewer');
    // Each run ends with Escape, and a new one starts by R or by a click on Start again.
    for (const [run, how, restart] of [[1, 'R', () => page.press('KeyR', 'r', 82)],
                                       [2, 'a click on Start again', () => page.click('#restart')], [3]]) {
      await page.press('Escape', 'Escape', 27);
      check(await waitFor(page, `document.body.dataset.state === 'ended'`, 10), `Escape ends run ${run}`);
      check(page.errors.length === 0, `no error in the console after the end of run ${run} (${JSON.stringify(page.errors)})`);
      if (!restart) break;
      await page.eval(`document.getElementById('screen').focus()`);
      await restart();
      const again = await waitFor(page, `document.body.dataset.state === 'running' && document.body.dataset.runs === '${run + 1}' &&
                                         Number(document.body.dataset.frame || 0) > 30`, 60);
      await page.eval(`document.getElementById('screen').focus()`);
      await page.key('KeyK', 'k', 75, 'keyDown');
      const cross = await page.eval('Module._quarnel_web_pad(1)');
      await page.key('KeyK', 'k', 75, 'keyUp');
      check(again && cross === 0x0040, `${how} after the end starts run ${run + 1}, which the keyboard drives (held ${cross})`);
    }
    await page.close();
  }
  // 3. A game controller with the standard mapping, through a fake navigator.getGamepads.
  if (demoControls) {
    const fake = `(() => { const pads = [null, null, null, null];
      const make = () => ({ id: 'fake', index: 0, connected: true, mapping: 'standard', timestamp: 0,
        axes: [0, 0, 0, 0], buttons: Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 })) });
      window.fakePads = { pads,
        plug() { pads[0] = make(); const e = new Event('gamepadconnected'); e.gamepad = pads[0]; window.dispatchEvent(e); },
        unplug() { const e = new Event('gamepaddisconnected'); e.gamepad = pads[0]; pads[0] = null; window.dispatchEvent(e); },
        set(button, value) { pads[0].buttons[button] = { pressed: value > 0.5, touched: value > 0, value }; pads[0].timestamp++; },
        axes(values) { pads[0].axes = values; pads[0].timestamp++; } };
      navigator.getGamepads = () => pads; })();`;
    const page = await openPage('', { preload: fake });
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

  // 4. The layouts: the picture fits at 4:3 with the controls in --help's words; the phone's touch pad.
  for (const [name, metrics, touch] of demoControls ? [['laptop', kLaptop, false], ['phone', kPhone, true]] : []) {
    const page = await openPage('', { metrics, touch });
    await waitFor(page, `Number(document.body.dataset.frame || 0) > 30`, 120);
    const box = await page.eval(`(() => { const r = document.getElementById('screen').getBoundingClientRect();
      const t = document.getElementById('touchpad'), p = t.hidden ? null : t.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: innerWidth, height: innerHeight,
               scrollWidth: document.documentElement.scrollWidth, pad: p && { top: p.top, bottom: p.bottom, right: p.right } }; })()`);
    const ratio = (box.right - box.left) / (box.bottom - box.top);
    check(box.left >= 0 && box.top >= 0 && box.right <= box.width && box.bottom <= box.height && Math.abs(ratio - 4 / 3) < 0.01 &&
          box.scrollWidth <= box.width,
          `${name} ${box.width}x${box.height}: the picture fits at 4:3 without scrolling (${Math.round(box.right - box.left)}x${Math.round(box.bottom - box.top)} at ${Math.round(box.left)},${Math.round(box.top)}; page ${box.scrollWidth} wide)`);
    const shownModes = await page.eval(`[...document.querySelectorAll('#controls tr[data-mode]')].map((r) =>
      [r.dataset.mode, r.cells[0].textContent, r.cells[2].textContent].join(' | '))`);
    check(helpModes.length > 10 && JSON.stringify(shownModes) === JSON.stringify(helpModes),
          `${name}: the page lists what each button does in each mode as --help does (${shownModes.length} rows)`);
    if (touch) {
      check(box.pad && box.pad.top >= box.bottom && box.pad.bottom <= box.height && box.pad.right <= box.width,
            `${name}: the touch pad is shown under the picture, within the window (${JSON.stringify(box.pad)})`);
      const centre = (selector) => page.eval(`(() => { const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
        return [r.left + r.width / 2, r.top + r.height / 2, r.width / 2]; })()`);
      const at = {};
      for (const button of ['CROSS', 'LEFT', 'L2', 'START'])
        at[button] = await page.eval(`(() => { const b = [...document.querySelectorAll('#touchpad button')].find((b) => b.dataset.name === '${button}');
          const r = b.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()`);
      const left = await centre('[data-stick="left"]'), right = await centre('[data-stick="right"]');
      for (const [what, points, expected] of [
        ['one finger on CROSS', [at.CROSS], [1, 0x0040, 128, 128, 128, 128]],
        ['fingers on CROSS, LEFT and L2 at once', [at.CROSS, at.LEFT, at.L2], [1, 0x8041, 128, 128, 128, 128]],
        ['the left stick pushed right and START', [[left[0] + left[2] * 0.9, left[1]], at.START], [1, 0x0800, 255, 128, 128, 128]],
        ['both sticks: left up, right left', [[left[0], left[1] - left[2] * 0.9], [right[0] - right[2] * 0.9, right[1]]], [1, 0, 128, 0, 0, 128]],
      ]) {
        await page.touch('touchStart', points);
        const pad = await padNow(page);
        await page.touch('touchEnd', []);
        const lifted = await padNow(page);
        check(JSON.stringify(pad) === JSON.stringify(expected) && JSON.stringify(lifted) === JSON.stringify(kRest),
              `${name}: ${what} drives the pad (${pad.join(' ')}; lifted ${lifted.join(' ')})`);
      }
      const pause = await centre('#pause');
      await page.touch('touchStart', [pause]);
      await page.touch('touchEnd', []);
      const paused = await waitFor(page, `document.body.dataset.state === 'paused'`, 2);
      await page.touch('touchStart', [pause]);
      await page.touch('touchEnd', []);
      check(paused && await waitFor(page, `document.body.dataset.state === 'running'`, 2), `${name}: a tap on Pause pauses and resumes`);
    }
    if (screenshots) {
      fs.mkdirSync(screenshots, { recursive: true });
      await page.eval(`document.getElementById('screen').blur()`);
      const { data } = await page.screenshot();
      writePng(path.join(screenshots, `page-${name}.png`), shrink(readPng(Buffer.from(data, 'base64')), metrics.deviceScaleFactor));
      console.log(`info wrote ${path.join(screenshots, `page-${name}.png`)}`);
    }
    await page.close();
  }

  // 5. Faults in words on the page, each within seconds.
  const noCanvas = `HTMLCanvasElement.prototype.getContext = function () { return null; };`;
  for (const [what, query, options, words] of [
    ['an unknown region', '?region=secam', {}, 'region=secam: the region is ntsc or pal'],
    ['an unknown option', '?colour=red', {}, 'colour: not an option of this page'],
    ['a repeated option', '?region=pal&region=ntsc', {}, 'region is given more than once'],
    ['a script that does not parse', '?script=broken.pad', {}, programName + ': /page/broken.pad:1:'],
    ['a missing script', '?script=missing.pad', {}, 'missing.pad: the pad script cannot be loaded: the server answered 404'],
    ['a script too large', '?script=big.pad', {}, 'big.pad: the pad script is too large (more than 262144 bytes); the page takes files of at most 262144 bytes (256 KiB)'],
    ['a script that is not text', '?script=binary.pad', {}, 'binary.pad: line 1, column 6: a pad script is text, and this line is not: 10 CR\\x00OSS'],
    ['a script lost to the network', '?script=tour.pad', { fail: '*/tour.pad' }, 'tour.pad: the pad script cannot be loaded: the network request failed'],
    ['the module lost to the network', '', { fail: `*/${moduleName}.wasm` }, `${moduleName}.wasm: the demo cannot be loaded: the network request failed`],
    ['the module missing', '', { fail: `*/${moduleName}.wasm`, answer: [404, 'not here'] }, `${moduleName}.wasm: the demo cannot be loaded: the server answered 404`],
    ['a module that is not one', '', { fail: `*/${moduleName}.wasm`, answer: [200, 'not a module'] }, `${moduleName}.wasm: the demo is not a module this browser can run`],
    ['the runtime lost to the network', '', { fail: `*/${moduleName}.js` }, `${moduleName}.js: the demo's runtime cannot be loaded`],
    ['no 2D canvas', '', { preload: noCanvas }, 'This browser gives the page no 2D canvas'],
  ]) {
    const started = Date.now();
    const page = await openPage(query, options);
    const text = await waitFor(page, `document.body.dataset.state === 'fault' && document.getElementById('fault').textContent`, 10);
    const seconds = ((Date.now() - started) / 1000).toFixed(1);
    check(typeof text === 'string' && text.includes(words), `${what} (${query || 'no query'}) is said in ${seconds} s: ${JSON.stringify(text)}`);
    await page.close();
  }
  {
    const page = await openPage('', { noScript: true });
    const shown = await waitFor(page, `document.readyState === 'complete' && [document.body.innerText.includes('JavaScript is off'),
                                        document.getElementById('status').textContent]`, 10);
    check(shown && shown[0] === true && shown[1] === '', `without JavaScript the page says so, and not "Loading" (${JSON.stringify(shown)})`);
    await page.close();
  }

  // 6. The page written as a folder and served with its precompressed files.
  {
    const site = path.join(work, 'site');
    writeSite(webDir, site, ['index.html', 'page.js', moduleName + '.js', moduleName + '.wasm']);
    fs.writeFileSync(path.join(site, 'tour.pad'), extra['tour.pad']);
    const siteServer = http.createServer(siteHandler(site));
    await new Promise((resolve) => siteServer.listen(0, '127.0.0.1', resolve));
    const origin = `http://127.0.0.1:${siteServer.address().port}/`;
    const get = (name, encoding) => new Promise((resolve, reject) => {
      http.get(origin + name, { headers: encoding ? { 'accept-encoding': encoding } : {} }, (response) => {
        const parts = [];
        response.on('data', (part) => parts.push(part));
        response.on('end', () => resolve({ headers: response.headers, body: Buffer.concat(parts) }));
      }).on('error', reject);
    });
    const plain = fs.readFileSync(path.join(webDir, moduleName + '.wasm'));
    for (const [accept, encoding, decode] of [['gzip, deflate, br', 'br', zlib.brotliDecompressSync],
                                              ['gzip', 'gzip', zlib.gunzipSync], ['', undefined, (b) => b],
                                              ['br;q=0, gzip', 'gzip', zlib.gunzipSync]]) {
      const { headers, body } = await get(moduleName + '.wasm', accept);
      check(headers['content-encoding'] === encoding && headers.vary === 'Accept-Encoding' &&
            headers['content-type'] === 'application/wasm' && decode(body).equals(plain),
            `Accept-Encoding "${accept}": ${moduleName}.wasm is sent as ${encoding || 'it is'} (${body.length} bytes)`);
    }
    const page = await openPage('', { origin });
    const running = await waitFor(page, `Number(document.body.dataset.frame || 0) > 10`, 60);
    const weight = await page.eval(`performance.getEntriesByType('resource').concat(performance.getEntriesByType('navigation'))
      .reduce((sum, e) => sum + (e.transferSize || 0), 0)`);
    check(Boolean(running), 'the written page runs from a plain static server');
    console.log(`info the page's transfer, compressed: ${weight} bytes`);
    await page.close();
    siteServer.close();
  }
  // 7. The trace viewer: the run's trace, one draw of one frame.
  if (demoControls) {
    const page = await openPage('?trace=tour.gst', { file: 'viewer.html' });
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
console.log(`info the browser test took ${((Date.now() - began) / 1000).toFixed(1)} s`);
console.log(failures ? `${failures} browser check(s) failed` : 'all browser checks passed');
process.exit(failures ? 1 : 0);
