// The launch bar's icon characters and the decorative shapes: cookie outlines and the progress bars' wave.
export const ICONS = {
  check: String.fromCodePoint(0xe5ca),
  sync: String.fromCodePoint(0xe627),
  gamepad: String.fromCodePoint(0xe6ec),
};

export const SHAPES = {
  cookie7: { lobes: 7, depth: 0.075 },
  cookie8: { lobes: 8, depth: 0.08 },
  cookie9: { lobes: 9, depth: 0.065 },
  cookie12: { lobes: 12, depth: 0.05 },
  burst: { lobes: 8, depth: 0.2 },
};

const SVG = 'http://www.w3.org/2000/svg';

export function shapePath({ lobes, depth }) {
  const points = [];
  for (let i = 0; i < 240; i++) {
    const a = (i / 240) * 2 * Math.PI;
    const r = 100 * (1 - depth + depth * Math.cos(a * lobes));
    points.push(`${(Math.cos(a) * r).toFixed(2)},${(Math.sin(a) * r).toFixed(2)}`);
  }
  return `M${points.join('L')}Z`;
}

function wavePath() {
  const points = [];
  for (let x = 0; x <= 2400; x += 4) points.push(`${x},${(6 + 2.6 * Math.sin((2 * Math.PI * x) / 40)).toFixed(2)}`);
  return `M${points.join('L')}`;
}

function fillSvg(svg, d) {
  const path = document.createElementNS(SVG, 'path');
  path.setAttribute('d', d);
  svg.replaceChildren(path);
}

export function drawShapes() {
  const paths = {};
  for (const svg of document.querySelectorAll('svg[data-shape]')) {
    const shape = SHAPES[svg.dataset.shape];
    if (!shape) continue;
    paths[svg.dataset.shape] ??= shapePath(shape);
    fillSvg(svg, paths[svg.dataset.shape]);
  }
  const wave = wavePath();
  for (const svg of document.querySelectorAll('svg.wave')) fillSvg(svg, wave);
}
