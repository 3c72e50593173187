// Small real PNG pictures, drawn at request time: a coloured square with a
// simple pattern, so each representation has an image of its own.
import { deflateSync } from 'node:zlib';

const crcTable = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(bytes: Buffer): number {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff]! ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type: string, data: Buffer): Buffer {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

function hslToRgb(h: number, s: number, l: number): [number, number, number] {
  const a = s * Math.min(l, 1 - l);
  const f = (n: number) => {
    const k = (n + h / 30) % 12;
    return Math.round(255 * (l - a * Math.max(-1, Math.min(k - 3, 9 - k, 1))));
  };
  return [f(0), f(8), f(4)];
}

/** An RGB PNG of the given size; `pattern` picks stripes, a checkerboard,
 *  a disc or a diagonal band over the base hue. */
export function drawPng(width: number, height: number, hue: number, pattern: number): Buffer {
  const base = hslToRgb(hue % 360, 0.45, 0.55);
  const accent = hslToRgb((hue + 35) % 360, 0.5, 0.3);
  const raw = Buffer.alloc((width * 3 + 1) * height);
  const cell = Math.max(4, Math.floor(Math.min(width, height) / 8));
  for (let y = 0; y < height; y++) {
    const row = y * (width * 3 + 1);
    raw[row] = 0; // filter: none
    for (let x = 0; x < width; x++) {
      let on: boolean;
      switch (pattern % 4) {
        case 0: on = Math.floor(x / cell) % 2 === 0; break;
        case 1: on = (Math.floor(x / cell) + Math.floor(y / cell)) % 2 === 0; break;
        case 2: {
          const dx = x - width / 2, dy = y - height / 2, r = Math.min(width, height) / 3;
          on = dx * dx + dy * dy < r * r;
          break;
        }
        default: on = Math.abs(x - y) < cell;
      }
      const [r, g, b] = on ? accent : base;
      const at = row + 1 + x * 3;
      raw[at] = r;
      raw[at + 1] = g;
      raw[at + 2] = b;
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bit depth
  header[9] = 2; // colour type: RGB
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}
