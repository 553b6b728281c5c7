// A player figure in 3D from a 64 × 64 skin, drawn by a small software rasteriser with a depth buffer onto a
// plain 2D canvas. It draws only when asked (skin, size, drag, wake), so an idle page costs nothing.
import { DEFAULT } from './theme.js';

const LIGHT = (() => {
  const [x, y, z] = [-0.45, 0.65, 0.62];
  const length = Math.hypot(x, y, z);
  return [x / length, y / length, z / length];
})();
const OVERSAMPLE = 2;
const MAX_PIXELS = 2400000;

const all = new Set();

// The current value of a theme token, as any canvas colour text.
export function tokenColour(name) {
  const value = getComputedStyle(document.documentElement).getPropertyValue(`--${name}`).trim();
  return value || DEFAULT[name] || '#000';
}

// The six faces of a box in the skin layout; one texel spans the grown box as the plain one.
function faces([w, h, d], [u, v], g) {
  const x = w / 2 + g;
  const y = h / 2 + g;
  const z = d / 2 + g;
  const sx = (2 * x) / w;
  const sy = (2 * y) / h;
  const sz = (2 * z) / d;
  return [
    { rect: [u + d, v + d, w, h], corner: [-x, y, z], du: [sx, 0, 0], dv: [0, -sy, 0], normal: [0, 0, 1] },
    { rect: [u + 2 * d + w, v + d, w, h], corner: [x, y, -z], du: [-sx, 0, 0], dv: [0, -sy, 0], normal: [0, 0, -1] },
    { rect: [u, v + d, d, h], corner: [-x, y, -z], du: [0, 0, sz], dv: [0, -sy, 0], normal: [-1, 0, 0] },
    { rect: [u + d + w, v + d, d, h], corner: [x, y, z], du: [0, 0, -sz], dv: [0, -sy, 0], normal: [1, 0, 0] },
    { rect: [u + d, v, w, d], corner: [-x, y, -z], du: [sx, 0, 0], dv: [0, 0, sz], normal: [0, 1, 0] },
    { rect: [u + d + w, v, w, d], corner: [-x, -y, z], du: [sx, 0, 0], dv: [0, 0, -sz], normal: [0, -1, 0] },
  ];
}

// Parts in drawing order: size, centre, base and outer texture origins, outer growth, joint, pose.
export function parts(arm) {
  const shoulder = 4 + arm / 2;
  return [
    { size: [8, 8, 8], centre: [0, 28, 0], base: [0, 0], outer: [32, 0], grow: 0.5,
      joint: [0, 24, 0], pose: ['y', 0.12] },
    { size: [8, 12, 4], centre: [0, 18, 0], base: [16, 16], outer: [16, 32], grow: 0.25, joint: null, pose: null },
    { size: [arm, 12, 4], centre: [-shoulder, 18, 0], base: [40, 16], outer: [40, 32], grow: 0.25,
      joint: [-shoulder, 22, 0], pose: ['x', 0.3] },
    { size: [arm, 12, 4], centre: [shoulder, 18, 0], base: [32, 48], outer: [48, 48], grow: 0.25,
      joint: [shoulder, 22, 0], pose: ['x', -0.3] },
    { size: [4, 12, 4], centre: [-2, 6, 0], base: [0, 16], outer: [0, 32], grow: 0.25,
      joint: [-2, 12, 0], pose: ['x', -0.26] },
    { size: [4, 12, 4], centre: [2, 6, 0], base: [16, 48], outer: [0, 48], grow: 0.25,
      joint: [2, 12, 0], pose: ['x', 0.26] },
  ];
}

export function buildModel(arm) {
  return parts(arm).map((part) => ({
    ...part,
    layers: [
      { outer: false, faces: faces(part.size, part.base, 0) },
      { outer: true, faces: faces(part.size, part.outer, part.grow) },
    ],
  }));
}

const rotateX = ([x, y, z], a) => [x, y * Math.cos(a) - z * Math.sin(a), y * Math.sin(a) + z * Math.cos(a)];
const rotateY = ([x, y, z], a) => [x * Math.cos(a) + z * Math.sin(a), y, -x * Math.sin(a) + z * Math.cos(a)];
function posed(vector, pose) {
  if (!pose) return vector;
  return pose[0] === 'y' ? rotateY(vector, pose[1]) : rotateX(vector, pose[1]);
}

// A 64 × 64 texture painted in the theme's colours: no outer layer, two eyes.
function placeholderCanvas() {
  const canvas = document.createElement('canvas');
  canvas.width = 64;
  canvas.height = 64;
  const ctx = canvas.getContext('2d');
  const areas = [
    ['on-primary-container', 0, 0, 32, 16],
    ['secondary', 16, 16, 24, 16],
    ['on-primary-container', 40, 16, 16, 16],
    ['on-primary-container', 32, 48, 16, 16],
    ['secondary-container', 0, 16, 16, 16],
    ['secondary-container', 16, 48, 16, 16],
    ['on-primary', 10, 12, 1, 1],
    ['on-primary', 13, 12, 1, 1],
  ];
  for (const [token, x, y, w, h] of areas) {
    ctx.fillStyle = tokenColour(token);
    ctx.fillRect(x, y, w, h);
  }
  return canvas;
}

// Texels as 32-bit words of the RGBA bytes read little-endian (red lowest, alpha highest).
function readTexture(image) {
  const canvas = document.createElement('canvas');
  canvas.width = 64;
  canvas.height = 64;
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  ctx.drawImage(image, 0, 0, 64, 64);
  const data = ctx.getImageData(0, 0, 64, 64).data;
  return new Uint32Array(data.buffer.slice(0));
}

export class SkinViewer {
  constructor(canvas, { interactive = false, yaw = -0.45, pitch = 0.16 } = {}) {
    this.canvas = canvas;
    this.ctx = canvas.getContext('2d');
    this.buffer = document.createElement('canvas');
    this.bufferCtx = this.buffer.getContext('2d');
    this.image = null;
    this.pixels = null;
    this.depth = null;
    this.yaw = yaw;
    this.pitch = pitch;
    this.custom = false;
    this.slim = false;
    this.texture = null;
    this.model = null;
    this.queued = false;
    this.turning = false;
    this.pointer = null;
    this.setSkin(null, false);
    document.addEventListener('themechange', () => {
      if (!this.custom) this.setSkin(null, this.slim);
    });
    new ResizeObserver(() => this.invalidate()).observe(canvas);
    if (interactive) this.listen();
    all.add(this);
  }

  setSkin(image, slim) {
    this.slim = Boolean(slim);
    this.custom = image != null;
    let texture = null;
    if (image != null) {
      try {
        texture = readTexture(image);
      } catch {
        this.custom = false; // an unreadable picture shows the placeholder
      }
    }
    this.texture = texture ?? readTexture(placeholderCanvas());
    this.model = buildModel(this.slim ? 3 : 4);
    this.invalidate();
  }

  listen() {
    const canvas = this.canvas;
    canvas.addEventListener('pointerdown', (event) => {
      this.pointer = [event.clientX, event.clientY];
      this.turning = true;
      try {
        canvas.setPointerCapture(event.pointerId);
      } catch {
        // a synthetic pointer cannot be captured; turning still works while it stays on the canvas
      }
    });
    canvas.addEventListener('pointermove', (event) => {
      if (!this.pointer) return;
      const [x, y] = this.pointer;
      this.yaw += (event.clientX - x) * 0.012;
      this.pitch = Math.min(0.7, Math.max(-0.4, this.pitch + (event.clientY - y) * 0.008));
      this.pointer = [event.clientX, event.clientY];
      this.invalidate();
    });
    const end = () => {
      this.pointer = null;
      this.turning = false;
      this.invalidate();
    };
    canvas.addEventListener('pointerup', end);
    canvas.addEventListener('pointercancel', end);
  }

  invalidate() {
    if (this.queued) return;
    this.queued = true;
    requestAnimationFrame(() => {
      this.queued = false;
      this.draw();
    });
  }

  draw() {
    const canvas = this.canvas;
    const ratio = window.devicePixelRatio || 1;
    const width = Math.round(canvas.clientWidth * ratio);
    const height = Math.round(canvas.clientHeight * ratio);
    if (width === 0 || height === 0) return;
    if (canvas.width !== width) canvas.width = width;
    if (canvas.height !== height) canvas.height = height;

    const sample = this.turning || width * height * OVERSAMPLE * OVERSAMPLE > MAX_PIXELS ? 1 : OVERSAMPLE;
    const w = width * sample;
    const h = height * sample;
    if (!this.image || this.image.width !== w || this.image.height !== h) {
      this.buffer.width = w;
      this.buffer.height = h;
      this.image = this.bufferCtx.createImageData(w, h);
      this.pixels = new Uint32Array(this.image.data.buffer);
      this.depth = new Float32Array(w * h);
    }
    this.pixels.fill(0);
    this.depth.fill(-Infinity);

    const scale = Math.min(h / 38, w / 21);
    const view = { scale, centreX: w / 2, groundY: h / 2 + 16.5 * scale, w, h };
    const dirty = { x0: Infinity, y0: Infinity, x1: -Infinity, y1: -Infinity };
    for (const part of this.model) {
      for (const layer of part.layers) {
        for (const face of layer.faces) this.face(part, layer.outer, face, view, dirty);
      }
    }

    const ctx = this.ctx;
    const some = dirty.x1 > dirty.x0 && dirty.y1 > dirty.y0;
    const dx = dirty.x0;
    const dy = dirty.y0;
    const dw = dirty.x1 - dirty.x0;
    const dh = dirty.y1 - dirty.y0;
    if (some) this.bufferCtx.putImageData(this.image, 0, 0, dx, dy, dw, dh);

    ctx.clearRect(0, 0, width, height);
    const unit = scale / sample;
    ctx.fillStyle = 'rgb(0 0 0 / 0.22)';
    ctx.beginPath();
    const radiusY = (8 * Math.abs(Math.sin(this.pitch)) + 1) * unit;
    ctx.ellipse(width / 2, view.groundY / sample, 8.5 * unit, radiusY, 0, 0, 2 * Math.PI);
    ctx.fill();
    if (some) {
      ctx.imageSmoothingEnabled = sample > 1;
      ctx.drawImage(this.buffer, dx, dy, dw, dh, dx / sample, dy / sample, dw / sample, dh / sample);
    }
  }

  // Turns a vector of a part into view space: the part's pose, then yaw about y and pitch about x.
  viewed(vector, part) {
    return rotateX(rotateY(posed(vector, part.pose), this.yaw), this.pitch);
  }

  point(local, part) {
    let p = [local[0] + part.centre[0], local[1] + part.centre[1], local[2] + part.centre[2]];
    if (part.joint) {
      const j = part.joint;
      const q = posed([p[0] - j[0], p[1] - j[1], p[2] - j[2]], part.pose);
      p = [j[0] + q[0], j[1] + q[1], j[2] + q[2]];
    }
    return rotateX(rotateY(p, this.yaw), this.pitch);
  }

  face(part, outer, face, view, dirty) {
    const normal = this.viewed(face.normal, part);
    const facing = normal[2] > 0;
    if (!outer && !facing) return; // the base box is closed
    const { scale, centreX, groundY } = view;
    const c = this.point(face.corner, part);
    const o = [centreX + c[0] * scale, groundY - c[1] * scale, c[2]];
    const du = this.viewed(face.du, part);
    const dv = this.viewed(face.dv, part);
    const A = [du[0] * scale, -du[1] * scale, du[2]];
    const B = [dv[0] * scale, -dv[1] * scale, dv[2]];
    const det = A[0] * B[1] - B[0] * A[1];
    if (Math.abs(det) < 0.000001) return; // seen edge-on
    const light = facing
      ? 0.6 + 0.4 * Math.max(0, normal[0] * LIGHT[0] + normal[1] * LIGHT[1] + normal[2] * LIGHT[2])
      : 0.5;

    const [left, top, tw, th] = face.rect;
    const xs = [o[0], o[0] + A[0] * tw, o[0] + B[0] * th, o[0] + A[0] * tw + B[0] * th];
    const ys = [o[1], o[1] + A[1] * tw, o[1] + B[1] * th, o[1] + A[1] * tw + B[1] * th];
    const bx0 = Math.max(0, Math.floor(Math.min(...xs)));
    const bx1 = Math.min(view.w, Math.ceil(Math.max(...xs)));
    const by0 = Math.max(0, Math.floor(Math.min(...ys)));
    const by1 = Math.min(view.h, Math.ceil(Math.max(...ys)));
    if (bx1 <= bx0 || by1 <= by0) return;
    dirty.x0 = Math.min(dirty.x0, bx0);
    dirty.y0 = Math.min(dirty.y0, by0);
    dirty.x1 = Math.max(dirty.x1, bx1);
    dirty.y1 = Math.max(dirty.y1, by1);

    const ux = B[1] / det;
    const uy = -B[0] / det;
    const vx = -A[1] / det;
    const vy = A[0] / det;
    const w = view.w;
    const pixels = this.pixels;
    const depth = this.depth;
    const texture = this.texture;
    const [oz, az, bz] = [o[2], A[2], B[2]];
    for (let y = by0; y < by1; y++) {
      const py = y + 0.5 - o[1];
      const px = bx0 + 0.5 - o[0];
      const u0 = ux * px + uy * py;
      const v0 = vx * px + vy * py;
      // Columns where 0 <= u < tw and 0 <= v < th, solved from the two linear bounds.
      let from = 0;
      let to = bx1 - bx0 - 1;
      if (Math.abs(ux) <= 0.000000001) {
        if (u0 < 0 || u0 >= tw) continue;
      } else {
        const a = -u0 / ux;
        const b = (tw - u0) / ux;
        from = Math.max(from, Math.floor(a < b ? a : b));
        to = Math.min(to, Math.ceil(a < b ? b : a));
      }
      if (Math.abs(vx) <= 0.000000001) {
        if (v0 < 0 || v0 >= th) continue;
      } else {
        const a = -v0 / vx;
        const b = (th - v0) / vx;
        from = Math.max(from, Math.floor(a < b ? a : b));
        to = Math.min(to, Math.ceil(a < b ? b : a));
      }
      let u = u0 + ux * from;
      let v = v0 + vx * from;
      let index = y * w + bx0 + from;
      for (let i = from; i <= to; i++, u += ux, v += vx, index++) {
        if (u < 0 || u >= tw || v < 0 || v >= th) continue;
        const z = oz + u * az + v * bz;
        if (!(z > depth[index])) continue;
        const texel = texture[(top + (v | 0)) * 64 + left + (u | 0)]; // u, v >= 0 here
        if (texel >>> 24 < 128) continue; // a hole
        depth[index] = z;
        const r = ((texel & 0xff) * light) | 0;
        const g = (((texel >>> 8) & 0xff) * light) | 0;
        const b = (((texel >>> 16) & 0xff) * light) | 0;
        pixels[index] = (0xff000000 | (b << 16) | (g << 8) | r) >>> 0;
      }
    }
  }
}

// Asks every figure to draw again: one in a hidden element measured 0 × 0 and drew nothing.
export function wake() {
  for (const viewer of all) viewer.invalidate();
}
