// Serves a folder of static files on localhost: the preferred port, or any free one if it is taken.
// Prints the address. Usage: node serve.mjs DIR [PORT]
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

const root = path.resolve(process.argv[2] || '.');
const preferred = Number(process.argv[3] || 8000);
const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.wasm': 'application/wasm',
                '.txt': 'text/plain', '.pad': 'text/plain' };

const server = http.createServer((request, response) => {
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
  fs.readFile(file, (error, body) => {
    if (error) {
      response.writeHead(404, { 'content-type': 'text/plain' }).end('not found\n');
      return;
    }
    response.writeHead(200, { 'content-type': types[path.extname(file)] || 'application/octet-stream',
                              'cache-control': 'no-cache' });
    response.end(body);
  });
});

server.once('listening', () => {
  console.log(`Quarnel is served on http://localhost:${server.address().port}/ (Ctrl-C stops it)`);
});
server.on('error', (error) => {
  if (error.code !== 'EADDRINUSE' || server.triedAnyPort) throw error;
  server.triedAnyPort = true;
  server.listen(0, 'localhost');
});
server.listen(preferred, 'localhost');
