// The viewer's page: the effect's controls as the host holds them, the
// rendered channel with zoom and pan, the info panel for a click and the
// channel's histogram. Every change goes to the server, which runs the
// effect and answers with the controls' new state; the pixel probed last is
// read again, and the image follows.
'use strict';

const token = document.querySelector('meta[name="lumenrake-token"]').content;
const $ = (id) => document.getElementById(id);

const view = $('view');
const viewCtx = view.getContext('2d');
const picture = document.createElement('canvas'); // the image at 1:1
const pictureCtx = picture.getContext('2d');

let state = null;
let zoom = 1;
let panX = 0;
let panY = 0;
let pointer = null; // image pixel under the pointer
let hasImage = false;
let imageVersion = 0;
let histogram = null;
let probed = null; // the pixel the info panel reads
let cursor = null; // the keyboard's pixel on the picture
let shownChannel = null; // the channel the sRGB view's default was set for
let rawPixels = null; // the picture as the effect rendered it, RGBA
let infoVersion = 0;

// ---------------------------------------------------------------- server

async function api(method, path, params = {}) {
  const query = new URLSearchParams(params).toString();
  const response = await fetch(`api/${path}${query ? '?' + query : ''}`, {
    method,
    headers: { 'X-Lumenrake-Token': token },
  });
  return response;
}

async function json(method, path, params) {
  const response = await api(method, path, params);
  const body = await response.json();
  if (!response.ok) throw new Error(body.error || response.statusText);
  return body;
}

function showStatus(text, warning = false) {
  $('status').textContent = text;
  $('status').classList.toggle('warning', warning);
}

// Changes are sent one at a time, in order; while one is on its way a newer
// change of the same control (or depth, layer, frame) replaces the one
// waiting, so a dragged slider does not queue renders.
let busy = false;
const pending = new Map();

function change(method, path, params = {}) {
  const key = path + (params.index !== undefined && path === 'control'
    ? ':' + params.index : '');
  pending.delete(key);
  pending.set(key, { method, path, params });
  if (!busy) pump();
}

async function pump() {
  busy = true;
  while (pending.size) {
    const [key, next] = pending.entries().next().value;
    pending.delete(key);
    try {
      applyState(await json(next.method, next.path, next.params));
      // The readout and the image only for the last of a run of changes.
      if (!pending.size) {
        await reprobe();
        await refresh();
      }
    } catch (e) {
      showStatus(e.message);
    }
  }
  busy = false;
}

async function refresh() {
  await loadImage();
  await loadHistogram();
}

async function loadImage() {
  showMessage(missingText());
  if (state.error) {
    hasImage = false;
    showMessage(state.error);
    draw();
    return;
  }
  const response = await api('GET', 'image');
  if (!response.ok) {
    const body = await response.json();
    hasImage = false;
    showMessage(body.error);
    draw();
    return;
  }
  const width = Number(response.headers.get('X-Image-Width'));
  const height = Number(response.headers.get('X-Image-Height'));
  const channels = Number(response.headers.get('X-Image-Channels'));
  const bytes = new Uint8Array(await response.arrayBuffer());
  rawPixels = channels === 1 ? greyToRgba(bytes) :
      new Uint8ClampedArray(bytes.buffer);
  const first = !hasImage || picture.width !== width ||
      picture.height !== height;
  picture.width = width;
  picture.height = height;
  paint();
  hasImage = true;
  showMessage(missingText());
  if (first) fit();
  draw();
  imageVersion += 1;
  document.body.dataset.imageVersion = String(imageVersion);
}

// One byte per pixel onto opaque red, green, blue, alpha.
function greyToRgba(grey) {
  const rgba = new Uint8ClampedArray(grey.length * 4);
  const words = new Uint32Array(rgba.buffer);
  // The words' byte order is the machine's; the image data's is R, G, B, A.
  const little = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;
  for (let i = 0; i < grey.length; ++i) {
    const g = grey[i];
    words[i] = little ? (0xff000000 | (g << 16) | (g << 8) | g) >>> 0 :
        ((g << 24) | (g << 16) | (g << 8) | 0xff) >>> 0;
  }
  return rgba;
}

function showMessage(text) {
  $('message').textContent = text;
  $('message').hidden = !text;
}

// The sRGB curve over the display's bytes, for the page's view only.
const kSrgb = Uint8ClampedArray.from({ length: 256 }, (_, i) => {
  const v = i / 255;
  const e = v <= 0.0031308 ? v * 12.92 : 1.055 * v ** (1 / 2.4) - 0.055;
  return Math.round(e * 255);
});

// The picture into its 1:1 canvas: the effect's bytes, through the sRGB
// curve when the page's sRGB view is on.
function paint() {
  if (!rawPixels) return;
  let pixels = rawPixels;
  if ($('srgb').checked) {
    pixels = new Uint8ClampedArray(rawPixels.length);
    for (let i = 0; i < rawPixels.length; i += 4) {
      pixels[i] = kSrgb[rawPixels[i]];
      pixels[i + 1] = kSrgb[rawPixels[i + 1]];
      pixels[i + 2] = kSrgb[rawPixels[i + 2]];
      pixels[i + 3] = rawPixels[i + 3];
    }
  }
  pictureCtx.putImageData(new ImageData(pixels, picture.width,
      picture.height), 0, 0);
  $('srgb-badge').hidden = !$('srgb').checked;
  document.body.dataset.srgb = String($('srgb').checked);
}

// The popup's item for the channel shown, as the effect names it.
function channelItem() {
  const popup = control(1);
  return popup ? popup.items[popup.value - 1] : state.channel;
}

// Beside a popup item whose pass the view layer shown lacks.
function missingMark() {
  return state.layers && state.layers.length > 1 ? '  (not in this layer)' :
    '  (not in this file)';
}

function layerWords(capital) {
  if (state.layer) return `${capital ? 'The' : 'the'} view layer ${state.layer}`;
  return capital ? 'This file' : 'this file';
}

// Why the effect's picture is black, when it finds no channel to show.
function missingText() {
  if (!state || state.error) return state ? state.error : '';
  if (state.missing === 'pass') {
    return `${layerWords(true)} has no ${channelItem()} pass, so the effect ` +
        'finds no channel to show and draws black.';
  }
  if (state.missing === 'antialiased-depth') {
    return 'With Anti-alias on, the effect reads the anti-aliased depth of ' +
        `a 3D layer, and ${layerWords(false)}` +
        ' has none, so it draws black. Turn Anti-alias off to see the plain ' +
        'depth.';
  }
  return '';
}

// -------------------------------------------------------------- controls

function control(index) {
  return state.controls.find((c) => c.index === index);
}

function decimals(c) {
  return Math.max(0, c.precision);
}

// The controls' rows, built once from what the effect declared; every
// state then updates them in place, so that a slider being dragged stays
// under the pointer.
const rows = new Map(); // index -> { row, inputs, show(c) }

function renderControls() {
  const box = $('controls');
  for (const c of state.controls) {
    if (!rows.has(c.index)) {
      const built = buildControl(c);
      rows.set(c.index, built);
      box.append(built.row);
    }
    const { row, inputs, show } = rows.get(c.index);
    row.classList.toggle('greyed', !c.enabled);
    row.dataset.enabled = String(c.enabled);
    for (const input of inputs) input.disabled = !c.enabled;
    show(c);
  }
}

// The value shown, unless the user is at work in that input.
function showValue(input, text) {
  if (document.activeElement !== input) input.value = text;
}

function buildControl(c) {
  const row = document.createElement('div');
  row.className = 'control';
  row.dataset.control = String(c.index);
  const label = document.createElement('label');
  label.textContent = c.name;
  label.htmlFor = `control-${c.index}`;
  row.append(label);
  if (c.type === 'popup') {
    const select = document.createElement('select');
    select.id = `control-${c.index}`;
    c.items.forEach((item, i) => select.add(new Option(item, String(i + 1))));
    select.addEventListener('change', () =>
      change('POST', 'control', { index: c.index, value: select.value }));
    const note = defaultNote(c, c.items[c.default - 1], c.default);
    row.append(select, note.box);
    return { row, inputs: [select, note.reset],
      show: (now) => {
        select.value = String(now.value);
        // Items whose pass the view layer lacks are marked beside the
        // effect's own text; every item the effect declared stays.
        [...select.options].forEach((option, i) => {
          const lacking = c.index === 1 && state.passes &&
              state.passes[i] === false;
          option.textContent = c.items[i] + (lacking ? missingMark() :
            '');
          option.dataset.missing = String(lacking);
        });
      } };
  }
  if (c.type === 'slider') {
    const wrap = document.createElement('div');
    wrap.className = 'slider';
    const range = document.createElement('input');
    range.type = 'range';
    range.min = String(c.sliderMin);
    range.max = String(c.sliderMax);
    range.step = String(10 ** -decimals(c));
    const number = document.createElement('input');
    number.type = 'number';
    number.id = `control-${c.index}`;
    number.min = String(c.validMin);
    number.max = String(c.validMax);
    number.step = range.step;
    range.addEventListener('input', () => {
      number.value = Number(range.value).toFixed(decimals(c));
      change('POST', 'control', { index: c.index, value: range.value,
        by: 'dragged' });
    });
    number.addEventListener('change', () => {
      const v = Math.min(c.validMax, Math.max(c.validMin,
          Number(number.value)));
      if (Number.isFinite(v))
        change('POST', 'control', { index: c.index, value: v, by: 'typed' });
    });
    wrap.append(range, number);
    const note = defaultNote(c, c.default.toFixed(decimals(c)), c.default);
    row.append(wrap, note.box);
    return { row, inputs: [range, number, note.reset],
      show: (now) => {
        showValue(range, String(now.value));
        showValue(number, now.value.toFixed(decimals(c)));
      } };
  }
  const box = document.createElement('input');
  box.type = 'checkbox';
  box.id = `control-${c.index}`;
  box.addEventListener('change', () =>
    change('POST', 'control', { index: c.index, value: box.checked ? 1 : 0 }));
  row.append(box);
  return { row, inputs: [box],
    show: (now) => { box.checked = now.value !== 0; } };
}

// "default 5000 [reset]" under a control, as the effect declared it.
function defaultNote(c, text, value) {
  const box = document.createElement('div');
  box.className = 'default';
  box.append(`default ${text} `);
  const reset = document.createElement('button');
  reset.type = 'button';
  reset.textContent = 'reset';
  reset.addEventListener('click', () =>
    change('POST', 'control', { index: c.index, value, by: 'reset' }));
  box.append(reset);
  return { box, reset };
}

// A picker's options as given, the value chosen; hidden for fewer than two.
function fillPicker(box, select, names, value, label) {
  box.hidden = names.length < 2;
  const same = select.options.length === names.length &&
      names.every((n, i) => select.options[i].value === n);
  if (!same) {
    select.replaceChildren(...names.map((n) => new Option(label(n), n)));
  }
  select.value = value;
}

function applyState(next) {
  state = next;
  renderControls();
  // The file's name; its folder in the tooltip.
  $('source').textContent = state.source.split('/').pop();
  $('source').title = state.source;
  const shown = [];
  if (state.layer) shown.push(`layer ${state.layer}`);
  if (state.views && state.views.length) shown.push(`view ${state.view}`);
  $('shown').textContent = shown.join(', ');
  fillPicker($('layer-pick'), $('view-layer'), state.layers || [],
      state.layer, (n) => n || '(unnamed)');
  fillPicker($('view-pick'), $('stereo-view'), state.views || [], state.view,
      (n) => n);
  showCrop();
  // The page's sRGB view starts on for unclamped colour, off for the rest.
  if (state.channel !== shownChannel) {
    shownChannel = state.channel;
    $('srgb').checked = state.channel === 'unclamped';
  }
  $('depth').value = String(state.bits);
  $('layer').value = state.layer3d ? '3d' : 'footage';
  $('id-colours').checked = state.idColours;
  $('id-colours').disabled = !state.ids;
  $('auto-range').disabled = Boolean(state.error || state.missing);
  $('notes').textContent = state.notes.length ? 'Points: ' +
      state.notes.join('\n') : '';
  const frames = state.frames;
  $('frames').hidden = frames.length < 2;
  $('frame').max = String(frames.length - 1);
  $('frame').value = String(state.frameIndex);
  $('frame-number').textContent = String(frames[state.frameIndex]);
  showStatus(state.warnings.join('\n'), true);
  drawHistogram();
}

// ------------------------------------------------------------ the picture

// A crop: its data window differs from its display window.
function cropOf() {
  const d = state && state.dataWindow;
  const f = state && state.displayWindow;
  if (!d || !f) return null;
  if (d.x === f.x && d.y === f.y && d.width === f.width &&
      d.height === f.height) return null;
  return { d, f };
}

function showCrop() {
  const crop = cropOf();
  $('crop').hidden = !crop;
  $('full-frame-pick').hidden = !crop;
  if (!crop) {
    $('full-frame').checked = false;
    return;
  }
  const { d, f } = crop;
  $('crop').textContent = `Crop ${d.width} × ${d.height} at ` +
      `${d.x - f.x}, ${d.y - f.y} in a ${f.width} × ${f.height} frame`;
}

// Where the picture sits in what is drawn: in the full frame, at its
// place in the display window.
function frameOffset() {
  const crop = $('full-frame').checked && cropOf();
  if (!crop) return { x: 0, y: 0, width: picture.width,
    height: picture.height, crop: null };
  return { x: crop.d.x - crop.f.x, y: crop.d.y - crop.f.y,
    width: crop.f.width, height: crop.f.height, crop };
}

function resizeView() {
  const dpr = window.devicePixelRatio || 1;
  const rect = view.getBoundingClientRect();
  view.width = Math.max(1, Math.round(rect.width * dpr));
  view.height = Math.max(1, Math.round(rect.height * dpr));
}

function setZoom(z, anchorX, anchorY) {
  const next = Math.min(64, Math.max(1 / 64, z));
  // The image point under the anchor stays under it.
  panX = Math.round(anchorX - (anchorX - panX) * (next / zoom));
  panY = Math.round(anchorY - (anchorY - panY) * (next / zoom));
  zoom = next;
  draw();
}

function fit() {
  resizeView();
  if (!hasImage) return;
  const whole = frameOffset();
  const scale = Math.min(view.width / whole.width,
      view.height / whole.height);
  // Whole powers of two keep the pixels square and even.
  zoom = 2 ** Math.floor(Math.log2(scale));
  centre();
}

function actualSize() {
  resizeView();
  zoom = 1;
  centre();
}

function centre() {
  const whole = frameOffset();
  panX = Math.round((view.width - whole.width * zoom) / 2);
  panY = Math.round((view.height - whole.height * zoom) / 2);
  draw();
}

// One image pixel outlined just outside its edges.
function outline(p, colour) {
  const o = frameOffset();
  const x = panX + (p.x + o.x) * zoom;
  const y = panY + (p.y + o.y) * zoom;
  const size = Math.max(zoom, 1);
  viewCtx.lineWidth = 1;
  viewCtx.strokeStyle = '#000';
  viewCtx.strokeRect(x - 1.5, y - 1.5, size + 3, size + 3);
  viewCtx.strokeStyle = colour;
  viewCtx.strokeRect(x - 0.5, y - 0.5, size + 1, size + 1);
}

function draw() {
  viewCtx.setTransform(1, 0, 0, 1, 0, 0);
  viewCtx.fillStyle = '#141517';
  viewCtx.fillRect(0, 0, view.width, view.height);
  const o = frameOffset();
  view.dataset.zoom = String(zoom);
  // The picture's own top-left corner on the canvas.
  view.dataset.panX = String(panX + o.x * zoom);
  view.dataset.panY = String(panY + o.y * zoom);
  $('zoom-level').textContent = `${zoom >= 1 ? zoom : '1/' + 1 / zoom}x`;
  if (!hasImage) return;
  if (o.crop) {
    // The display window the crop sits in.
    viewCtx.fillStyle = '#000';
    viewCtx.fillRect(panX, panY, o.width * zoom, o.height * zoom);
    viewCtx.strokeStyle = '#7c8089';
    viewCtx.setLineDash([4, 4]);
    viewCtx.strokeRect(panX - 0.5, panY - 0.5, o.width * zoom + 1,
        o.height * zoom + 1);
    viewCtx.setLineDash([]);
  }
  viewCtx.imageSmoothingEnabled = false;
  viewCtx.setTransform(zoom, 0, 0, zoom, panX + o.x * zoom, panY + o.y * zoom);
  viewCtx.drawImage(picture, 0, 0);
  viewCtx.setTransform(1, 0, 0, 1, 0, 0);
  if (pointer) outline(pointer, '#f0b43c');
  if (cursor && document.activeElement === view) outline(cursor, '#4aa3ff');
}

function imagePixel(event) {
  const dpr = window.devicePixelRatio || 1;
  const rect = view.getBoundingClientRect();
  const sx = (event.clientX - rect.left) * dpr;
  const sy = (event.clientY - rect.top) * dpr;
  const o = frameOffset();
  const x = Math.floor((sx - panX) / zoom) - o.x;
  const y = Math.floor((sy - panY) / zoom) - o.y;
  const inside = hasImage && x >= 0 && y >= 0 && x < picture.width &&
      y < picture.height;
  return { x, y, sx, sy, inside };
}

let drag = null;

view.addEventListener('pointerdown', (event) => {
  const p = imagePixel(event);
  drag = { sx: p.sx, sy: p.sy, panX, panY, moved: false };
  view.setPointerCapture(event.pointerId);
});

view.addEventListener('pointermove', (event) => {
  const p = imagePixel(event);
  if (drag) {
    const dx = p.sx - drag.sx;
    const dy = p.sy - drag.sy;
    if (Math.abs(dx) + Math.abs(dy) > 3) drag.moved = true;
    if (drag.moved) {
      view.classList.add('panning');
      panX = Math.round(drag.panX + dx);
      panY = Math.round(drag.panY + dy);
    }
  }
  pointer = p.inside ? { x: p.x, y: p.y } : null;
  $('pointer').textContent = pointer ? `${pointer.x}, ${pointer.y}` : '';
  draw();
});

view.addEventListener('pointerup', (event) => {
  const p = imagePixel(event);
  const wasDrag = drag && drag.moved;
  drag = null;
  view.classList.remove('panning');
  if (!wasDrag && p.inside) {
    cursor = { x: p.x, y: p.y };
    probe(p.x, p.y);
  }
});

view.addEventListener('pointerleave', () => {
  pointer = null;
  $('pointer').textContent = '';
  draw();
});

view.addEventListener('wheel', (event) => {
  event.preventDefault();
  const p = imagePixel(event);
  setZoom(event.deltaY < 0 ? zoom * 2 : zoom / 2, p.sx, p.sy);
}, { passive: false });

// The numbers of a value line: "name 1.5, name 2" or "kind 1.5, 2".
function lineValues(text) {
  return text.split(', ').map((part) => Number(part.split(' ').pop()));
}

// The effect's info-panel lines for the pixel, and beside them the file's
// own value and, where the tool's encoding changed it, the value handed to
// the effect.
async function probe(x, y) {
  try {
    const r = await json('GET', 'click', { x, y });
    probed = { x, y };
    $('info-first').textContent = r.first;
    $('info-second').textContent = r.second;
    const a = lineValues(r.file);
    const b = lineValues(r.raw);
    const differ = a.length !== b.length || a.some((v, i) => v !== b[i]);
    $('info-file').textContent = r.file ? `In the file: ${r.file}` : '';
    $('info-raw').textContent = r.raw && (differ || !r.file) ?
      `Handed to the effect: ${r.raw}` : '';
    document.body.dataset.clicked = `${x},${y}`;
  } catch (e) {
    showStatus(e.message);
  }
  infoVersion += 1;
  document.body.dataset.infoVersion = String(infoVersion);
}

// After a change: the same pixel read again, or the panel cleared when the
// frame shown has no such pixel now.
async function reprobe() {
  if (!probed) return;
  const { x, y } = probed;
  if (!state.error && x < state.width && y < state.height) {
    await probe(x, y);
    return;
  }
  probed = null;
  $('info-first').textContent = 'Click in the picture';
  for (const id of ['info-second', 'info-file', 'info-raw'])
    $(id).textContent = '';
  infoVersion += 1;
  document.body.dataset.infoVersion = String(infoVersion);
}

// The keyboard's cursor: arrow keys move it a pixel (with Shift ten), Enter
// reads the pixel under it.
view.addEventListener('focus', () => {
  if (!cursor && hasImage) {
    cursor = probed ? { ...probed } : { x: picture.width >> 1,
      y: picture.height >> 1 };
  }
  draw();
});
view.addEventListener('blur', draw);
view.addEventListener('keydown', (event) => {
  if (!hasImage || !cursor) return;
  const step = event.shiftKey ? 10 : 1;
  const moves = { ArrowLeft: [-step, 0], ArrowRight: [step, 0],
    ArrowUp: [0, -step], ArrowDown: [0, step] };
  if (event.key === 'Enter') {
    event.preventDefault();
    probe(cursor.x, cursor.y);
    return;
  }
  const move = moves[event.key];
  if (!move) return;
  event.preventDefault();
  event.stopPropagation();
  cursor = {
    x: Math.min(picture.width - 1, Math.max(0, cursor.x + move[0])),
    y: Math.min(picture.height - 1, Math.max(0, cursor.y + move[1])),
  };
  $('pointer').textContent = `${cursor.x}, ${cursor.y}`;
  view.dataset.cursor = `${cursor.x},${cursor.y}`;
  draw();
});

// ------------------------------------------------------------- histogram

const hist = $('histogram');
const histCtx = hist.getContext('2d');
const kPoints = [2, 3]; // the black and white points' controls

async function loadHistogram() {
  if (state.error) {
    histogram = null;
  } else {
    try {
      histogram = await json('GET', 'histogram');
    } catch (e) {
      histogram = null;
    }
  }
  drawHistogram();
}

// The axis spans the channel's range, widened to take in both points.
function axis() {
  let low = histogram && histogram.counts.length ? histogram.low : 0;
  let high = histogram && histogram.counts.length ? histogram.high : 1;
  for (const i of kPoints) {
    const c = state && control(i);
    if (c) {
      low = Math.min(low, c.value);
      high = Math.max(high, c.value);
    }
  }
  if (high <= low) high = low + 1;
  const pad = (high - low) * 0.04;
  return { low: low - pad, high: high + pad };
}

function toX(value, a) {
  return ((value - a.low) / (a.high - a.low)) * hist.width;
}

function drawHistogram() {
  histCtx.clearRect(0, 0, hist.width, hist.height);
  if (!state) return;
  const a = axis();
  if (histogram && histogram.counts.length) {
    const counts = histogram.counts;
    const peak = Math.max(...counts, 1);
    const x0 = toX(histogram.low, a);
    const x1 = toX(histogram.high, a);
    const w = (x1 - x0) / counts.length;
    histCtx.fillStyle = '#8a8f99';
    counts.forEach((n, i) => {
      // Square root, so that the small bins still show.
      const h = Math.sqrt(n / peak) * (hist.height - 4);
      histCtx.fillRect(x0 + i * w, hist.height - h, Math.max(w, 1), h);
    });
    $('histogram-range').textContent =
        `The file's values: ${fmt(histogram.low)} to ${fmt(histogram.high)}`;
  } else {
    $('histogram-range').textContent = state.missing === 'pass' ?
      'No values: the pass is not in this file' : 'No values to count';
  }
  showPointHandles(a);
  for (const i of kPoints) {
    const c = control(i);
    if (!c) continue;
    const x = Math.round(toX(c.value, a)) + 0.5;
    histCtx.strokeStyle = !c.enabled ? '#555' : i === 2 ? '#4aa3ff' : '#fff';
    histCtx.lineWidth = 2;
    histCtx.beginPath();
    histCtx.moveTo(x, 0);
    histCtx.lineTo(x, hist.height);
    histCtx.stroke();
  }
}

function fmt(v) {
  return Math.abs(v) >= 1e5 ? v.toExponential(3) : String(+v.toPrecision(6));
}

let histDrag = null;

hist.addEventListener('pointerdown', (event) => {
  if (!state) return;
  const a = axis();
  const rect = hist.getBoundingClientRect();
  const x = ((event.clientX - rect.left) / rect.width) * hist.width;
  let best = null;
  for (const i of kPoints) {
    const c = control(i);
    if (!c || !c.enabled) continue;
    const d = Math.abs(toX(c.value, a) - x);
    if (d < 8 && (!best || d < best.d)) best = { index: i, d };
  }
  if (!best) return;
  // The axis stays as it was for the whole drag.
  histDrag = { index: best.index, axis: a };
  hist.setPointerCapture(event.pointerId);
});

hist.addEventListener('pointermove', (event) => {
  if (!histDrag) return;
  const rect = hist.getBoundingClientRect();
  const t = (event.clientX - rect.left) / rect.width;
  const a = histDrag.axis;
  const c = control(histDrag.index);
  const value = Math.min(c.validMax, Math.max(c.validMin,
      a.low + t * (a.high - a.low)));
  const rounded = Number(value.toFixed(decimals(c)));
  c.value = rounded;
  drawHistogram();
  change('POST', 'control', { index: histDrag.index, value: rounded,
    by: 'dragged' });
});

hist.addEventListener('pointerup', () => { histDrag = null; });

// The points as handles over the histogram, each reached with Tab: arrow
// keys move the focused one by a 256th of the file's span (Shift: a
// 25th), Home and End take it to the span's ends.
function span() {
  if (histogram && histogram.counts.length && histogram.high > histogram.low)
    return { low: histogram.low, high: histogram.high };
  return null;
}

function showPointHandles(a) {
  for (const i of kPoints) {
    const c = control(i);
    const handle = $(`handle-${i}`);
    const fine = $(`fine-${i}`);
    if (!c) continue;
    const x = (toX(c.value, a) / hist.width) * 100;
    handle.style.left = `${Math.min(100, Math.max(0, x))}%`;
    handle.tabIndex = c.enabled ? 0 : -1;
    handle.setAttribute('aria-disabled', String(!c.enabled));
    handle.setAttribute('aria-valuenow', String(c.value));
    handle.setAttribute('aria-valuetext', fmt(c.value));
    handle.dataset.value = String(c.value);
    const s = span();
    fine.disabled = !c.enabled || !s;
    if (s) {
      fine.min = String(s.low);
      fine.max = String(s.high);
      fine.step = 'any';
      if (document.activeElement !== fine) fine.value = String(c.value);
    }
  }
}

function movePoint(i, value, by) {
  const c = control(i);
  if (!c || !c.enabled || !Number.isFinite(value)) return;
  const v = Number(Math.min(c.validMax, Math.max(c.validMin, value))
      .toFixed(decimals(c)));
  c.value = v;
  drawHistogram();
  change('POST', 'control', { index: i, value: v, by });
}

for (const i of kPoints) {
  $(`handle-${i}`).addEventListener('keydown', (event) => {
    const c = control(i);
    if (!c || !c.enabled) return;
    const s = span() || axis();
    const step = ((s.high - s.low) / 256) * (event.shiftKey ? 10 : 1);
    const to = { ArrowLeft: c.value - step, ArrowDown: c.value - step,
      ArrowRight: c.value + step, ArrowUp: c.value + step, Home: s.low,
      End: s.high }[event.key];
    if (to === undefined) return;
    event.preventDefault();
    event.stopPropagation();
    // At least one step of the digits the control shows.
    const least = 10 ** -decimals(c);
    const moved = Math.abs(to - c.value) < least && event.key.startsWith('Arrow') ?
      c.value + Math.sign(to - c.value) * least : to;
    movePoint(i, moved, 'keys');
  });
  $(`fine-${i}`).addEventListener('input', () =>
    movePoint(i, Number($(`fine-${i}`).value), 'slider'));
}

// ------------------------------------------------------------- the frame

$('depth').addEventListener('change', () =>
  change('POST', 'depth', { bits: $('depth').value }));
$('layer').addEventListener('change', () =>
  change('POST', 'layer', { kind: $('layer').value }));
$('id-colours').addEventListener('change', () =>
  change('POST', 'id-colours', { on: $('id-colours').checked ? 1 : 0 }));
$('frame').addEventListener('input', () =>
  change('POST', 'frame', { index: $('frame').value }));
$('auto-range').addEventListener('click', () => change('POST', 'auto-range'));
$('view-layer').addEventListener('change', () =>
  change('POST', 'view-layer', { name: $('view-layer').value }));
$('stereo-view').addEventListener('change', () =>
  change('POST', 'view', { name: $('stereo-view').value }));
$('srgb').addEventListener('change', () => {
  paint();
  draw();
});
$('full-frame').addEventListener('change', () => {
  fit();
  document.body.dataset.fullFrame = String($('full-frame').checked);
});
$('zoom-fit').addEventListener('click', fit);
$('zoom-1').addEventListener('click', actualSize);

function goToFrame(index) {
  const last = state.frames.length - 1;
  const i = Math.min(last, Math.max(0, index));
  if (i === Number($('frame').value)) return;
  $('frame').value = String(i);
  change('POST', 'frame', { index: i });
}

document.addEventListener('keydown', (event) => {
  if (!state || state.frames.length < 2) return;
  const target = event.target;
  const typing = target instanceof HTMLInputElement && target.id !== 'frame' ||
      target instanceof HTMLSelectElement || target === view ||
      target.classList?.contains('handle');
  if (typing) return;
  const now = Number($('frame').value);
  const to = { ArrowLeft: now - 1, ArrowRight: now + 1, Home: 0,
    End: state.frames.length - 1 }[event.key];
  if (to === undefined) return;
  event.preventDefault();
  goToFrame(to);
});

window.addEventListener('resize', () => {
  resizeView();
  draw();
});

(async () => {
  try {
    const response = await api('GET', 'state');
    const first = await response.json();
    if (!response.ok) throw new Error(first.error);
    applyState(first);
    resizeView();
    await refresh();
    document.body.dataset.infoVersion = '0';
    document.body.dataset.ready = 'true';
  } catch (e) {
    showStatus(e.message);
  }
})();
