// Colour schemes from one hue, in CIE LCh (D65), the same recipe as the client mod, so game and launcher match.

export const WHITE = { x: 0.95047, y: 1.0, z: 1.08883 };

export const DEFAULT = {
  'primary': '#ffb0cb',
  'on-primary': '#5e1133',
  'primary-container': '#7b2949',
  'on-primary-container': '#ffd9e3',
  'secondary': '#e2bdc7',
  'on-secondary': '#422931',
  'secondary-container': '#5a3f47',
  'on-secondary-container': '#ffd9e3',
  'tertiary': '#efbd94',
  'on-tertiary': '#48290c',
  'tertiary-container': '#623f20',
  'on-tertiary-container': '#ffdcc2',
  'surface': '#191113',
  'on-surface': '#efdfe2',
  'on-surface-variant': '#d5c2c6',
  'surface-container-lowest': '#140c0e',
  'surface-container-low': '#22191c',
  'surface-container': '#261d20',
  'surface-container-high': '#31282a',
  'surface-container-highest': '#3c3235',
  'outline': '#9e8c90',
  'outline-variant': '#514347',
  'inverse-surface': '#efdfe2',
  'inverse-on-surface': '#372e30',
  'inverse-primary': '#984061',
};

// token: [lightness, chroma, hue offset]
export const RECIPE = {
  'primary': [80, 42, 0],
  'on-primary': [20, 42, 0],
  'primary-container': [30, 42, 0],
  'on-primary-container': [90, 42, 0],
  'secondary': [80, 16, 0],
  'on-secondary': [20, 16, 0],
  'secondary-container': [30, 16, 0],
  'on-secondary-container': [90, 16, 0],
  'tertiary': [80, 30, 60],
  'on-tertiary': [20, 30, 60],
  'tertiary-container': [30, 30, 60],
  'on-tertiary-container': [90, 30, 60],
  'surface': [6, 5, 0],
  'on-surface': [90, 5, 0],
  'on-surface-variant': [80, 10, 0],
  'surface-container-lowest': [4, 5, 0],
  'surface-container-low': [10, 5, 0],
  'surface-container': [12, 5, 0],
  'surface-container-high': [17, 5, 0],
  'surface-container-highest': [22, 5, 0],
  'outline': [60, 10, 0],
  'outline-variant': [30, 10, 0],
  'inverse-surface': [90, 5, 0],
  'inverse-on-surface': [20, 5, 0],
  'inverse-primary': [40, 42, 0],
};

const EPSILON = 216 / 24389;
const KAPPA = 24389 / 27;
const FADE_MS = 350;

function labInverse(t) {
  const cube = t * t * t;
  return cube > EPSILON ? cube : (116 * t - 16) / KAPPA;
}

function labForward(t) {
  return t > EPSILON ? Math.cbrt(t) : (KAPPA * t + 16) / 116;
}

function linearize(v) {
  return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
}

function lchToLinear(l, c, h) {
  const a = c * Math.cos((h * Math.PI) / 180);
  const b = c * Math.sin((h * Math.PI) / 180);
  const fy = (l + 16) / 116;
  const x = labInverse(fy + a / 500) * WHITE.x;
  const y = labInverse(fy) * WHITE.y;
  const z = labInverse(fy - b / 200) * WHITE.z;
  return [
    3.2404542 * x - 1.5371385 * y - 0.4985314 * z,
    -0.969266 * x + 1.8760108 * y + 0.041556 * z,
    0.0556434 * x - 0.2040259 * y + 1.0572252 * z,
  ];
}

function inGamut(rgb) {
  return rgb.every((v) => v >= -0.0001 && v <= 1.0001);
}

function toSrgb(rgb) {
  return rgb.map((channel) => {
    const v = Math.min(1, Math.max(0, channel));
    const encoded = v <= 0.0031308 ? 12.92 * v : 1.055 * v ** (1 / 2.4) - 0.055;
    return Math.floor(encoded * 255 + 0.5);
  });
}

export function toLch(r, g, b) {
  const lr = linearize(r / 255);
  const lg = linearize(g / 255);
  const lb = linearize(b / 255);
  const x = 0.4124564 * lr + 0.3575761 * lg + 0.1804375 * lb;
  const y = 0.2126729 * lr + 0.7151522 * lg + 0.072175 * lb;
  const z = 0.0193339 * lr + 0.119192 * lg + 0.9503041 * lb;
  const fx = labForward(x / WHITE.x);
  const fy = labForward(y / WHITE.y);
  const fz = labForward(z / WHITE.z);
  const a = 500 * (fx - fy);
  const bb = 200 * (fy - fz);
  let h = (Math.atan2(bb, a) * 180) / Math.PI;
  if (h < 0) h += 360;
  return { l: 116 * fy - 16, c: Math.sqrt(a * a + bb * bb), h };
}

function hex(colour) {
  return [1, 3, 5].map((i) => parseInt(colour.slice(i, i + 2), 16));
}

// An sRGB colour of the asked lightness and hue; when out of gamut only the chroma gives way.
export function tone(l, c, h) {
  const direct = lchToLinear(l, c, h);
  if (inGamut(direct)) return toSrgb(direct);
  let low = 0;
  let high = c;
  let best = lchToLinear(l, 0, h);
  for (let i = 0; i < 18; i++) {
    const mid = (low + high) / 2;
    const candidate = lchToLinear(l, mid, h);
    if (inGamut(candidate)) {
      low = mid;
      best = candidate;
    } else {
      high = mid;
    }
  }
  return toSrgb(best);
}

export function scheme(hue) {
  const result = {};
  for (const [token, colour] of Object.entries(DEFAULT)) result[token] = hex(colour);
  if (hue == null) return result;
  for (const [token, [l, c, offset]] of Object.entries(RECIPE)) result[token] = tone(l, c, hue + offset);
  return result;
}

function rgbText([r, g, b]) {
  return `rgb(${r} ${g} ${b})`;
}

function paint(colours) {
  const style = document.documentElement.style;
  for (const [token, rgb] of Object.entries(colours)) style.setProperty(`--${token}`, rgbText(rgb));
}

let current = scheme(null);
let animation = 0;

export function setHue(hue, animate = true) {
  const from = current;
  const to = scheme(hue);
  if (animation) cancelAnimationFrame(animation);
  animation = 0;
  const started = performance.now();
  const step = (now) => {
    const t = animate ? Math.min(1, Math.max(0, (now - started) / FADE_MS)) : 1;
    const eased = 1 - (1 - t) ** 3;
    const next = {};
    for (const token of Object.keys(to)) {
      next[token] = to[token].map((v, i) => Math.floor(from[token][i] + (v - from[token][i]) * eased + 0.5));
    }
    current = next;
    paint(current);
    if (t < 1) {
      animation = requestAnimationFrame(step);
    } else {
      animation = 0;
      document.dispatchEvent(new Event('themechange'));
    }
  };
  step(started);
}

// The dominant hue of a picture (bin centre 5, 15, ... 355), or null when it has no colour to speak of.
export function hueOf(image) {
  let data;
  try {
    const canvas = document.createElement('canvas');
    canvas.width = 64;
    canvas.height = 36;
    const context = canvas.getContext('2d', { willReadFrequently: true });
    context.drawImage(image, 0, 0, 64, 36);
    data = context.getImageData(0, 0, 64, 36).data;
  } catch {
    return null;
  }
  const bins = new Array(36).fill(0);
  for (let i = 0; i < data.length; i += 4) {
    if (data[i + 3] < 128) continue;
    const { l, c, h } = toLch(data[i], data[i + 1], data[i + 2]);
    if (l < 15 || l > 92 || c < 12) continue;
    bins[Math.floor(h / 10) % 36] += c;
  }
  let best = -1;
  let bestWeight = 0;
  for (let i = 0; i < 36; i++) {
    const weight = 0.5 * bins[(i + 35) % 36] + bins[i] + 0.5 * bins[(i + 1) % 36];
    if (weight > bestWeight) {
      best = i;
      bestWeight = weight;
    }
  }
  return best < 0 ? null : best * 10 + 5;
}

export function hueGradient() {
  const stops = [];
  for (let h = 0; h <= 360; h += 20) stops.push(`${rgbText(tone(72, 46, h))} ${(h / 3.6).toFixed(1)}%`);
  return `linear-gradient(to right, ${stops.join(', ')})`;
}
