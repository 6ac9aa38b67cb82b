// The page as a folder for any static host, and a server for it on localhost.
//   node serve.mjs DIR [PORT]        serves DIR on the preferred port (8000), or any free one if it
//                                    is taken, and prints the address
//   node serve.mjs --write FROM TO   writes the page's files of FROM into the folder TO, each beside
//                                    its gzip (.gz) and brotli (.br) copy, and prints their sizes
// The server sends a file's brotli or gzip copy where the browser takes that encoding, with
// Content-Encoding and Vary; static hosts that serve precompressed files (nginx's gzip_static and
// brotli_static, Caddy's precompressed) do the same with the written folder.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import zlib from 'node:zlib';

export const pageFiles = ['index.html', 'page.js', 'quarnel.js', 'quarnel.wasm'];
const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
                '.wasm': 'application/wasm', '.txt': 'text/plain; charset=utf-8', '.pad': 'text/plain; charset=utf-8' };
// The encodings by preference, with the suffix of their copies.
const encodings = [['br', '.br'], ['gzip', '.gz']];

function compress(bytes) {
  return {
    '.gz': zlib.gzipSync(bytes, { level: 9 }),
    '.br': zlib.brotliCompressSync(bytes, { params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11,
                                                      [zlib.constants.BROTLI_PARAM_SIZE_HINT]: bytes.length } }),
  };
}

// Writes the page into `to` (created where it is not there) and returns each file's
// sizes: [name, bytes, gzip bytes, brotli bytes].
export function writeSite(from, to, names = pageFiles) {
  // Every file is read before anything is written: a page that is not all there writes nothing.
  const files = names.map((name) => [name, fs.readFileSync(path.join(from, name))]);
  fs.mkdirSync(to, { recursive: true });
  const sizes = [];
  for (const [name, bytes] of files) {
    const copies = compress(bytes);
    // Each file is written beside its name and renamed into place, so that a folder being served
    // never shows half a file.
    for (const [suffix, body] of [['', bytes], ...Object.entries(copies)]) {
      const target = path.join(to, name + suffix);
      fs.writeFileSync(target + '.part', body);
      fs.renameSync(target + '.part', target);
    }
    sizes.push([name, bytes.length, copies['.gz'].length, copies['.br'].length]);
  }
  return sizes;
}

function accepted(header) {
  const taken = new Set();
  for (const part of String(header || '').split(',')) {
    const [name, ...params] = part.trim().split(';');
    const q = params.map((p) => p.trim()).find((p) => p.startsWith('q='));
    if (!q || Number(q.slice(2)) > 0) taken.add(name.trim().toLowerCase());
  }
  return taken;
}

// A request handler that serves the folder `root`, its precompressed copies where they are taken.
export function handler(root) {
  root = path.resolve(root);
  return (request, response) => {
    let name;
    try {
      name = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    } catch {
      response.writeHead(400).end();
      return;
    }
    const file = path.join(root, path.normalize(name.endsWith('/') ? name + 'index.html' : name));
    if (!file.startsWith(root + path.sep)) {
      response.writeHead(403).end();
      return;
    }
    const headers = { 'content-type': types[path.extname(file)] || 'application/octet-stream',
                      'cache-control': 'no-cache', vary: 'Accept-Encoding' };
    const taken = accepted(request.headers['accept-encoding']);
    let body = null;
    for (const [encoding, suffix] of encodings) {
      if (!taken.has(encoding)) continue;
      try {
        body = fs.readFileSync(file + suffix);
        headers['content-encoding'] = encoding;
        break;
      } catch {
        // no copy in this encoding
      }
    }
    if (!body) {
      try {
        body = fs.readFileSync(file);
      } catch {
        response.writeHead(404, { 'content-type': 'text/plain' }).end('not found\n');
        return;
      }
    }
    headers['content-length'] = body.length;
    response.writeHead(200, headers);
    response.end(request.method === 'HEAD' ? undefined : body);
  };
}

function serve(root, preferred) {
  const server = http.createServer(handler(root));
  server.once('listening', () => {
    console.log(`Quarnel is served on http://localhost:${server.address().port}/ (Ctrl-C stops it)`);
  });
  server.on('error', (error) => {
    if (error.code !== 'EADDRINUSE' || server.triedAnyPort) {
      console.error(`serve.mjs: cannot serve on port ${preferred}: ${error.message}`);
      process.exit(1);
    }
    server.triedAnyPort = true;
    server.listen(0, 'localhost');
  });
  server.listen(preferred, 'localhost');
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const args = process.argv.slice(2);
  if (args[0] === '--write') {
    if (args.length !== 3) {
      console.error('usage: serve.mjs --write FROM TO');
      process.exit(2);
    }
    try {
      let total = [0, 0, 0];
      for (const [name, bytes, gz, br] of writeSite(args[1], args[2])) {
        console.log(`${name.padEnd(14)} ${String(bytes).padStart(8)} bytes, gzip ${String(gz).padStart(7)}, brotli ${String(br).padStart(7)}`);
        total = [total[0] + bytes, total[1] + gz, total[2] + br];
      }
      console.log(`${'the page'.padEnd(14)} ${String(total[0]).padStart(8)} bytes, gzip ${String(total[1]).padStart(7)}, brotli ${String(total[2]).padStart(7)}`);
    } catch (error) {
      console.error(`serve.mjs: cannot write the page: ${error.message}`);
      process.exit(1);
    }
  } else {
    const port = args[1] === undefined ? 8000 : Number(args[1]);
    if (args.length < 1 || args.length > 2 || !Number.isInteger(port) || port < 0 || port > 65535) {
      console.error('usage: serve.mjs DIR [PORT] | serve.mjs --write FROM TO');
      process.exit(2);
    }
    if (!fs.existsSync(path.join(args[0], 'index.html'))) {
      console.error(`serve.mjs: ${args[0]}: no index.html there`);
      process.exit(1);
    }
    serve(args[0], port);
  }
}
