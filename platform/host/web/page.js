// The page around the WebAssembly demo: reads the page's options, fetches a pad script and the
// module, draws the frames the demo presents, offers the host files it writes, lays out the
// controls, drives the pad from a touch pad, pauses, goes fullscreen and starts again, and shows
// every fault in words.
'use strict';
(function () {
  const $ = (id) => document.getElementById(id);
  const canvas = $('screen');
  const status = $('status');
  const fpsText = $('fps');
  const faultBox = $('fault');
  const fileList = $('files');
  const pauseButton = $('pause');
  const restartButton = $('restart');
  const fullscreenButton = $('fullscreen');
  const links = new Map();
  // A pad script is read whole into the demo before its first frame: larger ones would hold up the
  // page for seconds.
  const kScriptLimit = 256 * 1024;
  // A download that has delivered nothing for this long has failed.
  const kStallMs = 10000;

  let messages = [];
  let state = 'loading';
  let wasmModule = null; // compiled once, instantiated for each run
  let scriptBytes = null;
  let runs = 0;

  function setState(next) {
    state = next;
    document.body.dataset.state = next;
    pauseButton.disabled = next !== 'running' && next !== 'paused';
    pauseButton.textContent = next === 'paused' ? 'Resume' : 'Pause';
    restartButton.hidden = next !== 'ended';
  }

  // Bytes that are not printable text as escapes, so that a message shows what is there.
  function printable(text) {
    return String(text).replace(/[\u0000-\u0008\u000b-\u001f\u007f-\u009f\ufffd]/g, (c) =>
      c === '\ufffd' ? '\\ufffd' : '\\x' + c.charCodeAt(0).toString(16).padStart(2, '0'));
  }

  function fault(text) {
    if (state === 'fault') return;
    faultBox.textContent = printable(text);
    faultBox.hidden = false;
    status.textContent = 'Stopped.';
    fpsText.textContent = '';
    setState('fault');
  }

  // ---- what the page measures: the demo's work per frame, the present per frame, frames a second
  const figures = { work: [], present: [], frames: 0, since: 0, fps: 0, resumedAt: 0 };
  function percentile(values, share) {
    if (!values.length) return 0;
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * share))];
  }
  function showFigures() {
    const work = percentile(figures.work, 0.5), workHigh = percentile(figures.work, 0.95);
    const present = percentile(figures.present, 0.5), presentHigh = percentile(figures.present, 0.95);
    Object.assign(document.body.dataset, {
      fps: figures.fps.toFixed(2), work: work.toFixed(3), workP95: workHigh.toFixed(3),
      present: present.toFixed(3), presentP95: presentHigh.toFixed(3),
    });
    $('figure-text').textContent =
      `frames a second      ${figures.fps.toFixed(1)}\n` +
      `demo work per frame  median ${work.toFixed(2)} ms, 95th percentile ${workHigh.toFixed(2)} ms\n` +
      `present per frame    median ${present.toFixed(3)} ms, 95th percentile ${presentHigh.toFixed(3)} ms\n` +
      `(the last ${figures.work.length} frames)`;
  }
  function record(list, value) {
    list.push(value);
    if (list.length > 180) list.shift();
  }

  // ---- the pictures: the demo hands over opaque pixels, which the canvas takes as they are
  let context = null;
  let image = null;
  let resumeFrame = null;
  const page = {
    present(pixels, width, height, frames) {
      const start = performance.now();
      if (figures.resumedAt) record(figures.work, start - figures.resumedAt);
      if (width <= 0 || height <= 0) {
        context.fillStyle = '#000';
        context.fillRect(0, 0, canvas.width, canvas.height);
      } else {
        const heap = Module.HEAPU8.buffer;
        if (!image || image.data.buffer !== heap || image.data.byteOffset !== pixels || image.width !== width ||
            image.height !== height) {
          if (canvas.width !== width || canvas.height !== height) {
            canvas.width = width;
            canvas.height = height;
          }
          image = new ImageData(new Uint8ClampedArray(heap, pixels, width * height * 4), width, height);
        }
        context.putImageData(image, 0, 0);
      }
      document.body.dataset.frame = String(frames);
      // The count in words changes a few times a second, not a paint of its own for every frame.
      if (frames % 8 === 1) status.textContent = 'Frame ' + frames;
      record(figures.present, performance.now() - start);
      ++figures.frames;
      if (start - figures.since >= 1000) {
        figures.fps = (figures.frames * 1000) / (start - figures.since);
        fpsText.textContent = '· ' + figures.fps.toFixed(1) + ' frames a second';
        figures.since = start;
        figures.frames = 0;
        showFigures();
      }
    },
    nextFrame() {
      return new Promise((resolve) => {
        // A frame that comes after a pause waits for the resume.
        const go = () => requestAnimationFrame(() => {
          if (state === 'paused') {
            resumeFrame = go;
            return;
          }
          figures.resumedAt = performance.now();
          resolve();
        });
        if (state === 'paused') resumeFrame = go;
        else go();
      });
    },
    hostFile(name, bytes) {
      $('nofiles')?.remove();
      let entry = links.get(name);
      if (!entry) {
        const item = document.createElement('li');
        const link = document.createElement('a');
        const size = document.createElement('span');
        item.append(link, ' ', size);
        fileList.append(item);
        entry = { link, size, url: null };
        links.set(name, entry);
      }
      if (entry.url) URL.revokeObjectURL(entry.url);
      entry.url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
      entry.link.href = entry.url;
      entry.link.download = name.replace(/\//g, '_');
      entry.link.textContent = name;
      entry.link.dataset.size = String(bytes.length);
      entry.size.textContent = '(' + bytes.length + ' bytes)';
    },
    controls(json) {
      if (document.body.dataset.controls) return;
      document.body.dataset.controls = 'shown';
      const tables = JSON.parse(json);
      showControls(tables);
      buildTouchPad(tables.buttons);
    },
  };

  // ---- the controls in words: what each button does in each mode, with its key
  function showControls(tables) {
    const keyOf = new Map(tables.keys.map(([key, pad]) => [pad, key]));
    const box = $('controls');
    const list = document.createElement('table');
    let mode = null;
    for (const [rowMode, button, does] of tables.modes) {
      if (rowMode !== mode) {
        mode = rowMode;
        const head = list.insertRow();
        const cell = document.createElement('th');
        cell.colSpan = 3;
        cell.textContent = 'In ' + mode;
        head.append(cell);
      }
      const row = list.insertRow();
      row.dataset.mode = rowMode;
      row.insertCell().textContent = button || 'sticks';
      const key = row.insertCell();
      const keys = button ? [keyOf.get(button)] : tables.keys.filter(([, pad]) => pad.includes('stick')).map(([k]) => k);
      for (const name of keys.filter(Boolean)) {
        const kbd = document.createElement('kbd');
        kbd.textContent = name;
        key.append(kbd, ' ');
      }
      row.insertCell().textContent = does;
    }
    const keysHead = document.createElement('details');
    keysHead.innerHTML = '<summary>Every key of the pad</summary>';
    const keyTable = document.createElement('table');
    for (const [key, pad] of tables.keys) {
      const row = keyTable.insertRow();
      row.insertCell().textContent = key;
      row.insertCell().textContent = pad;
    }
    keysHead.append(keyTable);
    const gamepad = document.createElement('p');
    gamepad.textContent = 'A game controller with the standard mapping is the pad once plugged in.';
    box.replaceChildren(list, keysHead, gamepad);
  }

  // ---- the touch pad: several fingers at once, each on a button or a stick
  const touch = { buttons: new Map(), sticks: new Map(), bits: new Map() };
  function axisByte(value) {
    const clamped = Math.max(-1, Math.min(1, value));
    return (Math.round(clamped * 32767) + 32768) >> 8;
  }
  function sendTouch() {
    if (typeof Module === 'undefined' || !Module._quarnel_web_touch || state !== 'running' && state !== 'paused') return;
    let held = 0;
    for (const bit of touch.buttons.values()) held |= bit;
    const at = { left: [-1, -1], right: [-1, -1] };
    for (const { side, x, y } of touch.sticks.values()) at[side] = [x, y];
    Module._quarnel_web_touch(held, at.left[0], at.left[1], at.right[0], at.right[1]);
  }
  function buildTouchPad(buttons) {
    const bit = new Map(buttons);
    const pad = $('touchpad');
    // The face buttons and the directions by their marks, as on the pad.
    const marks = { TRIANGLE: '\u25b3', CIRCLE: '\u25cb', CROSS: '\u2715', SQUARE: '\u25a1',
                    UP: '\u25b2', LEFT: '\u25c0', RIGHT: '\u25b6', DOWN: '\u25bc' };
    const make = (name, parent, left, top) => {
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = marks[name] || name;
      button.dataset.name = name;
      button.setAttribute('aria-label', name);
      button.dataset.bit = String(bit.get(name));
      button.tabIndex = -1; // the keyboard has its own keys for these
      if (left !== undefined) Object.assign(button.style, { left: left + '%', top: top + '%' });
      parent.append(button);
    };
    const row = document.createElement('div');
    row.className = 'row';
    for (const name of ['L2', 'L1', 'L3', 'SELECT', 'START', 'R3', 'R1', 'R2']) make(name, row);
    const cluster = (places) => {
      const box = document.createElement('div');
      box.className = 'cluster';
      for (const [name, left, top] of places) make(name, box, left, top);
      return box;
    };
    const stick = (side) => {
      const box = document.createElement('div');
      box.className = 'stick';
      box.dataset.stick = side;
      box.setAttribute('aria-label', side + ' stick');
      box.append(document.createElement('span'));
      return box;
    };
    pad.append(row,
      cluster([['UP', 33, 0], ['LEFT', 0, 33], ['RIGHT', 66, 33], ['DOWN', 33, 66]]),
      stick('left'), stick('right'),
      cluster([['TRIANGLE', 33, 0], ['SQUARE', 0, 33], ['CIRCLE', 66, 33], ['CROSS', 33, 66]]));
    // A stick is all the way over at four fifths of its radius, within the reach of a thumb.
    const stickAt = (box, event) => {
      const r = box.getBoundingClientRect();
      const x = (((event.clientX - r.left) / r.width) * 2 - 1) * 1.25;
      const y = (((event.clientY - r.top) / r.height) * 2 - 1) * 1.25;
      box.firstChild.style.transform = `translate(${Math.max(-1, Math.min(1, x)) * 90}%, ${Math.max(-1, Math.min(1, y)) * 90}%)`;
      return { side: box.dataset.stick, x: axisByte(x), y: axisByte(y) };
    };
    pad.addEventListener('pointerdown', (event) => {
      const target = event.target.closest('[data-bit], [data-stick]');
      if (!target) return;
      event.preventDefault();
      target.setPointerCapture?.(event.pointerId);
      if (target.dataset.stick) touch.sticks.set(event.pointerId, stickAt(target, event));
      else {
        touch.buttons.set(event.pointerId, Number(target.dataset.bit));
        touch.bits.set(event.pointerId, target);
        target.classList.add('held');
      }
      sendTouch();
    });
    pad.addEventListener('pointermove', (event) => {
      if (!touch.sticks.has(event.pointerId)) return;
      const box = pad.querySelector(`[data-stick="${touch.sticks.get(event.pointerId).side}"]`);
      touch.sticks.set(event.pointerId, stickAt(box, event));
      sendTouch();
    });
    const lift = (event) => {
      if (touch.sticks.has(event.pointerId)) {
        const side = touch.sticks.get(event.pointerId).side;
        pad.querySelector(`[data-stick="${side}"] span`).style.transform = '';
        touch.sticks.delete(event.pointerId);
      }
      touch.bits.get(event.pointerId)?.classList.remove('held');
      touch.bits.delete(event.pointerId);
      touch.buttons.delete(event.pointerId);
      sendTouch();
    };
    for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) pad.addEventListener(type, lift);
    pad.addEventListener('contextmenu', (event) => event.preventDefault());
  }
  function showTouchPad() {
    if (document.body.classList.contains('touch')) return;
    document.body.classList.add('touch');
    $('touchpad').hidden = false;
  }
  if (navigator.maxTouchPoints > 0 || matchMedia('(pointer: coarse)').matches) showTouchPad();
  window.addEventListener('touchstart', showTouchPad, { passive: true });
  // Fingers that the page loses track of let go of their buttons.
  const releaseTouch = () => {
    touch.buttons.clear();
    touch.sticks.clear();
    for (const button of touch.bits.values()) button.classList.remove('held');
    touch.bits.clear();
    sendTouch();
  };
  window.addEventListener('blur', releaseTouch);
  document.addEventListener('visibilitychange', () => document.hidden && releaseTouch());

  // ---- the page's own controls: pause, fullscreen, start again, by mouse, touch and keyboard
  function togglePause() {
    if (state === 'running') {
      setState('paused');
      status.textContent = 'Paused at frame ' + (document.body.dataset.frame || 0) + '.';
    } else if (state === 'paused') {
      setState('running');
      status.textContent = 'Frame ' + (document.body.dataset.frame || 0);
      figures.since = performance.now();
      figures.frames = 0;
      const go = resumeFrame;
      resumeFrame = null;
      go?.();
    }
  }
  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen?.();
    else if (canvas.requestFullscreen) canvas.requestFullscreen().then(() => canvas.focus()).catch(() => {});
    else status.textContent = 'This browser shows no page in fullscreen.';
  }
  pauseButton.addEventListener('click', togglePause);
  fullscreenButton.addEventListener('click', toggleFullscreen);
  const restart = () => startRun().catch((error) => fault(String(error.message || error)));
  restartButton.addEventListener('click', restart);
  canvas.addEventListener('keydown', (event) => {
    if (event.ctrlKey || event.altKey || event.metaKey || event.shiftKey || event.repeat) return;
    const action = { KeyP: togglePause, KeyF: toggleFullscreen, KeyR: () => state === 'ended' && restart() }[event.code];
    if (action) {
      event.preventDefault();
      action();
    }
  });
  canvas.addEventListener('pointerdown', () => canvas.focus());

  // A run's end is the demo's exit, which the runtime throws to unwind the module's stack: it is
  // not an error of the page.
  const isExit = (what) => what && what.name === 'ExitStatus';
  window.addEventListener('unhandledrejection', (event) => {
    if (isExit(event.reason)) event.preventDefault();
  });
  window.addEventListener('error', (event) => {
    if (isExit(event.error)) event.preventDefault();
  });

  // ---- the page's options: region and script, each once
  const args = [];
  let script = null;
  const problems = [];
  const seen = new Set();
  for (const [key, value] of new URLSearchParams(location.search)) {
    if (seen.has(key)) {
      problems.push(key + ' is given more than once: give each option once');
      continue;
    }
    seen.add(key);
    if (key === 'region') {
      if (value === 'ntsc' || value === 'pal') args.push('--region', value);
      else problems.push('region=' + value + ': the region is ntsc or pal');
    } else if (key === 'script') {
      if (/^[A-Za-z0-9_-][A-Za-z0-9._-]*$/.test(value)) script = value;
      else problems.push('script=' + value + ': a pad script is named by a file name beside this page');
    } else {
      problems.push(key + ': not an option of this page (region, script)');
    }
  }
  if (problems.length) {
    fault('The page cannot start:\n' + problems.join('\n'));
    return;
  }
  context = canvas.getContext('2d');
  if (!context) {
    fault('This browser gives the page no 2D canvas to draw the demo in (it may be turned off): the demo cannot run here.');
    return;
  }
  if (typeof WebAssembly !== 'object') {
    fault('This browser runs no WebAssembly (it may be turned off): the demo cannot run here.');
    return;
  }
  $('howto').hidden = false;

  // A whole file fetched with its progress shown, failing in words on a network error, an HTTP
  // error, a stall or a size past `limit`.
  async function fetchWhole(name, what, limit) {
    const stop = new AbortController();
    let timer = setTimeout(() => stop.abort(), kStallMs);
    const stalled = () => new Error(`${name}: ${what} cannot be loaded: nothing arrived for ${kStallMs / 1000} s`);
    let response;
    try {
      response = await fetch(name, { signal: stop.signal, cache: 'no-cache' });
    } catch (error) {
      clearTimeout(timer);
      if (stop.signal.aborted) throw stalled();
      throw new Error(`${name}: ${what} cannot be loaded: the network request failed (${error.message})`);
    }
    if (!response.ok) {
      clearTimeout(timer);
      throw new Error(`${name}: ${what} cannot be loaded: the server answered ${response.status} ${response.statusText}`.trim());
    }
    const told = Number(response.headers.get('content-length') || 0);
    const tooLarge = (size) => new Error(`${name}: ${what} is too large (${size} bytes); the page takes ` +
                                         `files of at most ${limit} bytes (${limit / 1024} KiB) here`);
    if (limit && told > limit && !response.headers.get('content-encoding')) {
      clearTimeout(timer);
      stop.abort();
      throw tooLarge(told);
    }
    const parts = [];
    let size = 0;
    try {
      const reader = response.body.getReader();
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        clearTimeout(timer);
        timer = setTimeout(() => stop.abort(), kStallMs);
        parts.push(value);
        size += value.length;
        if (limit && size > limit) {
          stop.abort();
          throw tooLarge('more than ' + limit);
        }
        if (told) status.textContent = `Loading ${name}: ${Math.floor((size * 100) / told)} %`;
      }
    } catch (error) {
      if (error.message.startsWith(name + ':')) throw error;
      if (stop.signal.aborted) throw stalled();
      throw new Error(`${name}: ${what} cannot be loaded: the transfer broke off (${error.message})`);
    } finally {
      clearTimeout(timer);
    }
    const bytes = new Uint8Array(size);
    let at = 0;
    for (const part of parts) {
      bytes.set(part, at);
      at += part.length;
    }
    return bytes;
  }

  // A pad script is text: the first byte that is not is named, with its line escaped.
  function checkText(name, bytes) {
    let text;
    try {
      text = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
    } catch {
      text = null;
    }
    const lines = new TextDecoder('utf-8').decode(bytes).split('\n');
    for (let i = 0; i < lines.length; i++) {
      const bad = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f\ufffd]/.exec(lines[i]);
      if (bad && (text === null || bad[0] !== '\ufffd')) {
        throw new Error(`${name}: line ${i + 1}, column ${bad.index + 1}: a pad script is text, and this line is not: ` +
                        printable(lines[i].slice(0, 120)));
      }
    }
  }

  async function loadModule() {
    if (wasmModule) return wasmModule;
    const bytes = await fetchWhole('@QUARNEL_PAGE_MODULE@', 'the demo', 0);
    try {
      wasmModule = await WebAssembly.compile(bytes);
    } catch (error) {
      throw new Error('@QUARNEL_PAGE_MODULE@: the demo is not a module this browser can run (' + error.message + ')');
    }
    return wasmModule;
  }

  function loadRuntime() {
    return new Promise((resolve, reject) => {
      const loader = document.createElement('script');
      const timer = setTimeout(() => reject(new Error(`@QUARNEL_PAGE_SCRIPT@: the demo's runtime has not loaded in ${kStallMs / 1000} s`)), kStallMs);
      loader.src = '@QUARNEL_PAGE_SCRIPT@';
      loader.onload = () => { clearTimeout(timer); resolve(); };
      loader.onerror = () => {
        clearTimeout(timer);
        reject(new Error("@QUARNEL_PAGE_SCRIPT@: the demo's runtime cannot be loaded (a missing file or a network error)"));
      };
      document.body.append(loader);
    });
  }

  // One run of the demo: a fresh module instance with the page's arguments, the pad script in its
  // file system.
  async function startRun() {
    if (state !== 'loading' && state !== 'ended') return;
    ++runs;
    messages = [];
    image = null;
    figures.work = [];
    figures.present = [];
    figures.resumedAt = 0;
    figures.since = performance.now();
    figures.frames = 0;
    delete document.body.dataset.frame;
    delete document.body.dataset.controls;
    $('touchpad').replaceChildren();
    status.textContent = 'Loading ...';
    fpsText.textContent = '';
    setState('loading');
    const compiled = await loadModule();
    window.Module = {
      arguments: args.slice(),
      thisProgram: '@QUARNEL_PAGE_PROGRAM@', // the name its messages give, as the native program's do
      quarnelPage: page,
      print: (text) => console.log(text),
      printErr: (text) => {
        messages.push(text);
        console.warn(text);
      },
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(compiled, imports).then((instance) => receive(instance),
          (error) => fault('@QUARNEL_PAGE_MODULE@: the demo cannot start in this browser (' + error.message + ')'));
        return {};
      },
      preRun: [
        () => {
          if (scriptBytes) {
            Module.FS.mkdir('/page');
            Module.FS.writeFile('/page/' + script, scriptBytes);
          }
        },
      ],
      onExit: (code) => {
        if (code !== 0) fault('The demo stopped (status ' + code + '):\n' + messages.join('\n'));
        else {
          status.textContent = 'The run has ended after frame ' + (document.body.dataset.frame || 0) +
                               '. Start again with the button above or R.';
          fpsText.textContent = '';
          setState('ended');
        }
      },
      onAbort: (what) => fault('The demo stopped: ' + what + '\n' + messages.join('\n')),
      onRuntimeInitialized: () => {
        status.textContent = 'Running.';
        setState('running');
        canvas.focus();
      },
    };
    document.body.dataset.runs = String(runs);
    if (runs === 1) await loadRuntime();
    else {
      // The runtime's script runs again for each run, with the module compiled once. Its globals
      // declared without a value keep the last run's: the one that marks a run as started, and the
      // exit status, start again empty.
      document.querySelector('script[src="@QUARNEL_PAGE_SCRIPT@"]')?.remove();
      window.calledRun = undefined;
      window.EXITSTATUS = undefined;
      await loadRuntime();
    }
  }

  async function start() {
    status.textContent = 'Loading ...';
    if (script) {
      scriptBytes = await fetchWhole(script, 'the pad script', kScriptLimit);
      checkText(script, scriptBytes);
      args.push('--pad-script', '/page/' + script);
    }
    await startRun();
  }
  start().catch((error) => fault(String(error.message || error)));
})();
