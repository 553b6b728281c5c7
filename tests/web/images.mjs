// Tiny PNG and BMP encoders and a painted skin for the page tests (no picture files in the repository).
import zlib from 'node:zlib';

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, 'ascii');
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}

// RGBA pixels (width × height × 4 bytes) to a PNG file. `padding` adds a private ancillary chunk of that
// many bytes, to reach an exact file size.
export function encodePng(width, height, rgba, { padding = 0, level = 9 } = {}) {
  const raw = Buffer.alloc((width * 4 + 1) * height);
  for (let y = 0; y < height; y++) {
    raw[y * (width * 4 + 1)] = 0;
    Buffer.from(rgba.buffer, rgba.byteOffset + y * width * 4, width * 4).copy(raw, y * (width * 4 + 1) + 1);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8);
  const parts = [Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', header)];
  if (padding > 0) parts.push(chunk('paDd', Buffer.alloc(padding)));
  parts.push(chunk('IDAT', zlib.deflateSync(raw, { level })), chunk('IEND', Buffer.alloc(0)));
  return Buffer.concat(parts);
}

// A PNG of exactly `size` bytes (at least the plain file's size plus 12).
export function pngOfSize(width, height, rgba, size) {
  const plain = encodePng(width, height, rgba).length;
  if (size < plain + 12) throw new Error(`a ${width}x${height} PNG is at least ${plain + 12} bytes here`);
  return encodePng(width, height, rgba, { padding: size - plain - 12 });
}

export function solid(width, height, [r, g, b, a = 255]) {
  const rgba = new Uint8Array(width * height * 4);
  for (let i = 0; i < width * height; i++) rgba.set([r, g, b, a], i * 4);
  return rgba;
}

// Pixels that do not compress: random colours from a fixed seed.
export function noise(width, height, seed = 1) {
  const rgba = new Uint8Array(width * height * 4);
  let x = seed >>> 0 || 1;
  for (let i = 0; i < rgba.length; i++) {
    x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0;
    rgba[i] = (i & 3) === 3 ? 255 : x & 0xff;
  }
  return rgba;
}

// A real-looking 64 × 64 skin: skin-toned face with eyes and hair, a shirt, trousers, shoes, a hat band
// on the outer layer (the rest of the outer layer transparent). `tone` picks a light or a dark palette.
export function paintedSkin(tone = 'light') {
  const palette = tone === 'dark'
    ? { skin: [92, 60, 42], hair: [20, 16, 14], shirt: [34, 40, 58], trousers: [24, 24, 28], shoes: [10, 10, 10],
      eye: [230, 230, 230], hat: [120, 20, 30] }
    : { skin: [244, 206, 170], hair: [226, 180, 80], shirt: [90, 180, 230], trousers: [60, 70, 160],
      shoes: [240, 240, 240], eye: [40, 90, 200], hat: [250, 120, 60] };
  const rgba = new Uint8Array(64 * 64 * 4);
  const fill = (x, y, w, h, [r, g, b], a = 255) => {
    for (let j = y; j < y + h; j++) for (let i = x; i < x + w; i++) rgba.set([r, g, b, a], (j * 64 + i) * 4);
  };
  fill(0, 0, 32, 16, palette.skin); // head, all faces
  fill(8, 0, 8, 8, palette.hair); // top of the head
  fill(0, 8, 8, 3, palette.hair); fill(16, 8, 16, 3, palette.hair); fill(24, 8, 8, 8, palette.hair);
  fill(8, 8, 8, 2, palette.hair); // fringe
  fill(9, 12, 2, 1, [255, 255, 255]); fill(13, 12, 2, 1, [255, 255, 255]);
  fill(10, 12, 1, 1, palette.eye); fill(13, 12, 1, 1, palette.eye);
  fill(11, 14, 2, 1, [150, 80, 70]); // mouth
  fill(16, 16, 24, 16, palette.shirt); // body
  fill(40, 16, 16, 16, palette.shirt); fill(44, 26, 12, 6, palette.skin); // right arm, hand below the sleeve
  fill(32, 48, 16, 16, palette.shirt); fill(36, 58, 12, 6, palette.skin); // left arm
  fill(0, 16, 16, 16, palette.trousers); fill(0, 28, 16, 4, palette.shoes); // right leg
  fill(16, 48, 16, 16, palette.trousers); fill(16, 60, 16, 4, palette.shoes); // left leg
  fill(32, 8, 32, 2, palette.hat); // hat band on the outer layer
  return encodePng(64, 64, rgba);
}

// A 24-bit BMP: a real picture that is not a PNG, whatever its size in pixels.
export function encodeBmp(width, height, [r, g, b]) {
  const row = Math.ceil((width * 3) / 4) * 4;
  const out = Buffer.alloc(54 + row * height);
  out.write('BM', 0, 'ascii');
  out.writeUInt32LE(out.length, 2);
  out.writeUInt32LE(54, 10);
  out.writeUInt32LE(40, 14);
  out.writeInt32LE(width, 18);
  out.writeInt32LE(height, 22);
  out.writeUInt16LE(1, 26);
  out.writeUInt16LE(24, 28);
  out.writeUInt32LE(row * height, 34);
  for (let y = 0; y < height; y++) for (let x = 0; x < width; x++) out.set([b, g, r], 54 + y * row + x * 3);
  return out;
}
