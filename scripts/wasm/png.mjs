// PNG files for the page's scripts: read (8-bit RGBA or RGB, as the demo and the browser write them), made
// smaller by a whole factor, and written as 8-bit RGB, each row with the filter that packs it best.
import fs from 'node:fs';
import zlib from 'node:zlib';

function paeth(a, b, c) {
  const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// The predictor of each filter type, from the byte to the left (a), above (b) and above left (c).
const predictors = [() => 0, (a) => a, (a, b) => b, (a, b) => (a + b) >> 1, paeth];

// { width, height, pixels } with 4 bytes a pixel, R first, of an 8-bit RGB or RGBA file or of its
// bytes (an RGB picture is opaque).
export function readPng(file) {
  const bytes = Buffer.isBuffer(file) ? file : fs.readFileSync(file);
  if (Buffer.isBuffer(file)) file = 'the picture';
  if (bytes.length < 8 || bytes.toString('latin1', 1, 4) !== 'PNG') throw new Error(file + ': not a PNG file');
  let offset = 8, width = 0, height = 0, channels = 0;
  const data = [];
  while (offset + 8 <= bytes.length) {
    const length = bytes.readUInt32BE(offset), type = bytes.toString('latin1', offset + 4, offset + 8);
    const body = bytes.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0); height = body.readUInt32BE(4);
      channels = { 2: 3, 6: 4 }[body[9]] || 0;
      if (body[8] !== 8 || !channels || body[12] !== 0)
        throw new Error(file + ': not an 8-bit RGB or RGBA PNG without interlace');
    } else if (type === 'IDAT') data.push(body);
    offset += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * channels, rows = Buffer.alloc(stride * height);
  if (raw.length < (stride + 1) * height) throw new Error(file + ': the image data is cut short');
  for (let y = 0; y < height; y++) {
    const predict = predictors[raw[y * (stride + 1)]];
    if (!predict) throw new Error(file + ': an unknown row filter');
    for (let x = 0; x < stride; x++) {
      const value = raw[y * (stride + 1) + 1 + x];
      const a = x >= channels ? rows[y * stride + x - channels] : 0, b = y > 0 ? rows[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? rows[(y - 1) * stride + x - channels] : 0;
      rows[y * stride + x] = (value + predict(a, b, c)) & 255;
    }
  }
  if (channels === 4) return { width, height, pixels: rows };
  const pixels = Buffer.alloc(width * height * 4, 255);
  for (let i = 0, j = 0; i < rows.length; i += 3, j += 4) rows.copy(pixels, j, i, i + 3);
  return { width, height, pixels };
}

// The picture `factor` times smaller each way, each pixel the mean of the block it stands for.
export function shrink({ width, height, pixels }, factor) {
  const w = Math.floor(width / factor), h = Math.floor(height / factor), out = Buffer.alloc(w * h * 4);
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++)
      for (let k = 0; k < 4; k++) {
        let sum = 0;
        for (let dy = 0; dy < factor; dy++)
          for (let dx = 0; dx < factor; dx++) sum += pixels[((y * factor + dy) * width + x * factor + dx) * 4 + k];
        out[(y * w + x) * 4 + k] = Math.round(sum / (factor * factor));
      }
  return { width: w, height: h, pixels: out };
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = crcTable[(c ^ byte) & 255] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, body) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(body.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), body])), 0);
  return Buffer.concat([head, body, crc]);
}

// Writes the picture opaque, as RGB (a screen shows no alpha), through a file beside it.
export function writePng(file, { width, height, pixels }) {
  const stride = width * 3, rgb = Buffer.alloc(stride * height);
  for (let i = 0, j = 0; i < width * height * 4; i += 4, j += 3) pixels.copy(rgb, j, i, i + 3);
  const rows = [];
  for (let y = 0; y < height; y++) {
    let best = null, bestCost = Infinity;
    for (let filter = 0; filter < predictors.length; filter++) {
      const row = Buffer.alloc(stride + 1);
      row[0] = filter;
      let cost = 0;
      for (let x = 0; x < stride; x++) {
        const a = x >= 3 ? rgb[y * stride + x - 3] : 0, b = y > 0 ? rgb[(y - 1) * stride + x] : 0;
        const c = x >= 3 && y > 0 ? rgb[(y - 1) * stride + x - 3] : 0;
        const value = (rgb[y * stride + x] - predictors[filter](a, b, c)) & 255;
        row[x + 1] = value;
        cost += value < 128 ? value : 256 - value;
      }
      if (cost < bestCost) [best, bestCost] = [row, cost];
    }
    rows.push(best);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bits per sample
  header[9] = 2; // RGB
  const png = Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', header),
                             chunk('IDAT', zlib.deflateSync(Buffer.concat(rows), { level: 9 })), chunk('IEND', Buffer.alloc(0))]);
  fs.writeFileSync(file + '.part', png);
  fs.renameSync(file + '.part', file);
}
