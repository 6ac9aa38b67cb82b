// The page around the WebAssembly demo: reads the page's options, fetches a pad script, draws the
// frames the demo presents, offers the host files it writes, and shows any fault in words.
'use strict';
(function () {
  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d');
  const status = document.getElementById('status');
  const fpsText = document.getElementById('fps');
  const faultBox = document.getElementById('fault');
  const fileList = document.getElementById('files');
  const messages = [];
  const links = new Map();
  let image = null;
  let fpsSince = performance.now(), fpsFrames = 0;

  function fault(text) {
    faultBox.textContent = text;
    faultBox.hidden = false;
    status.textContent = 'Stopped.';
    document.body.dataset.state = 'fault';
  }

  const page = {
    present(pixels, width, height, frames) {
      if (width <= 0 || height <= 0) {
        context.fillStyle = '#000';
        context.fillRect(0, 0, canvas.width, canvas.height);
      } else {
        if (canvas.width !== width || canvas.height !== height || !image) {
          canvas.width = width;
          canvas.height = height;
          image = context.createImageData(width, height);
        }
        const source = Module.HEAPU8.subarray(pixels, pixels + width * height * 4);
        const target = image.data;
        target.set(source);
        for (let i = 3; i < target.length; i += 4) target[i] = 255; // the display shows no alpha
        context.putImageData(image, 0, 0);
      }
      document.body.dataset.frame = String(frames);
      status.textContent = 'Frame ' + frames;
      ++fpsFrames;
      const now = performance.now();
      if (now - fpsSince >= 1000) {
        const fps = (fpsFrames * 1000) / (now - fpsSince);
        fpsText.textContent = fps.toFixed(1) + ' frames a second';
        document.body.dataset.fps = fps.toFixed(2);
        fpsSince = now;
        fpsFrames = 0;
      }
    },
    nextFrame() {
      return new Promise((resolve) => requestAnimationFrame(() => resolve()));
    },
    hostFile(name, bytes) {
      document.getElementById('nofiles')?.remove();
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
    controls(text) {
      document.getElementById('controls').textContent = text.replace(/^\n/, '');
    },
  };

  // The page's options: region and script, nothing else.
  const args = [];
  let script = null;
  const problems = [];
  for (const [key, value] of new URLSearchParams(location.search)) {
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

  async function start() {
    let scriptText = null;
    if (script) {
      const response = await fetch(script, { cache: 'no-store' });
      if (!response.ok) throw new Error(script + ': the pad script cannot be fetched (' + response.status + ')');
      scriptText = new Uint8Array(await response.arrayBuffer());
      args.push('--pad-script', '/page/' + script);
    }
    window.quarnelPage = page;
    window.Module = {
      arguments: args,
      thisProgram: '@QUARNEL_PAGE_PROGRAM@', // the name its messages give, as the native program's do
      quarnelPage: page,
      print: (text) => console.log(text),
      printErr: (text) => {
        messages.push(text);
        console.warn(text);
      },
      preRun: [
        () => {
          if (scriptText) {
            Module.FS.mkdir('/page');
            Module.FS.writeFile('/page/' + script, scriptText);
          }
        },
      ],
      onExit: (code) => {
        if (code !== 0) fault('The demo stopped (status ' + code + '):\n' + messages.join('\n'));
        else {
          status.textContent = 'The run has ended after frame ' + (document.body.dataset.frame || 0) + '.';
          document.body.dataset.state = 'ended';
        }
      },
      onAbort: (what) => fault('The demo stopped: ' + what + '\n' + messages.join('\n')),
      onRuntimeInitialized: () => {
        status.textContent = 'Running.';
        document.body.dataset.state = 'running';
      },
    };
    const loader = document.createElement('script');
    loader.src = '@QUARNEL_PAGE_SCRIPT@';
    loader.onerror = () => fault('@QUARNEL_PAGE_SCRIPT@ cannot be loaded.');
    document.body.append(loader);
  }
  start().catch((error) => fault(String(error.message || error)));
})();
