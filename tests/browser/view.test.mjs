// `lumenrake view` in a real browser: Debian's chromium, headless, driven
// by playwright-core. Serves a sequence of the demo scene's passes, then
// chooses each channel, checks which controls are greyed, moves a slider,
// clicks a pixel, compares the canvas with `lumenrake render` and saves a
// screenshot of the page.
//
//   node view.test.mjs --tool PATH/lumenrake [--screenshot FILE]
//                      [--write-multilayer PATH/write_blender_exr]
//
// With --write-multilayer it then serves the tests' Blender-style
// multilayer file too, and checks a grey and a coloured channel against
// render and a click against probe, the two values of unclamped colour,
// the page's sRGB view and the message over a picture the effect leaves
// black; then the file as a crop in its frame, and the demo's stereo file of
// two view layers through the layer and view pickers.
//
// Every page is 1440 x 900; with --screenshots DIR each state checked is
// saved there as view-<state>.png (docs/ holds them).
//
// Exits 77 (skipped) when chromium or playwright-core is missing, unless
// LUMENRAKE_BROWSER_TEST_REQUIRED=1 (CI).
import { spawn, spawnSync } from 'node:child_process';
import { accessSync, constants, copyFileSync, mkdtempSync, readFileSync,
  rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, join } from 'node:path';
import { parseArgs } from 'node:util';

const kSkip = 77;
const kTimeLimitMs = 90_000;
const kSize = [160, 90];
const kViewport = { width: 1440, height: 900 };

const { values: args } = parseArgs({
  options: {
    tool: { type: 'string' },
    screenshot: { type: 'string' },
    screenshots: { type: 'string' },
    'write-multilayer': { type: 'string' },
    chromium: { type: 'string' },
  },
});

function skip(why) {
  if (process.env.LUMENRAKE_BROWSER_TEST_REQUIRED === '1') {
    console.error(`browser test cannot run: ${why}`);
    process.exit(1);
  }
  console.log(`skipped: ${why}`);
  process.exit(kSkip);
}

function onPath(name) {
  for (const dir of (process.env.PATH || '').split(delimiter)) {
    try {
      accessSync(join(dir, name), constants.X_OK);
      return join(dir, name);
    } catch {}
  }
  return null;
}

const tool = args.tool || process.env.LUMENRAKE_TOOL;
if (!tool) {
  console.error('usage: node view.test.mjs --tool PATH/lumenrake');
  process.exit(2);
}
const executablePath = args.chromium || process.env.LUMENRAKE_CHROMIUM ||
    onPath('chromium') || onPath('chromium-browser');
if (!executablePath) skip('no chromium on PATH (set LUMENRAKE_CHROMIUM)');
let chromium;
try {
  ({ chromium } = await import('playwright-core'));
} catch {
  skip('playwright-core is not installed (npm ci in tests/browser)');
}

let failures = 0;
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures += 1;
}

function runTool(toolArgs) {
  // A run blocks the timer below, so it has a limit of its own.
  const r = spawnSync(tool, toolArgs, { encoding: 'utf8', timeout: 60000 });
  if (r.status !== 0) {
    throw new Error(`lumenrake ${toolArgs.join(' ')}: ${r.stderr}`);
  }
  return r.stdout;
}

const dir = mkdtempSync(join(tmpdir(), 'lumenrake-view-'));
let server = null;
let browser = null;
const timer = setTimeout(() => {
  console.error(`browser test: over ${kTimeLimitMs / 1000} s, stopped`);
  server?.kill('SIGKILL');
  process.exit(1);
}, kTimeLimitMs);

// Starts the server and gives the URL it prints.
function startServer(viewArgs) {
  return new Promise((resolve, reject) => {
    server = spawn(tool, ['view', ...viewArgs, '--no-browser'],
        { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    server.stdout.on('data', (chunk) => {
      out += chunk;
      const m = out.match(/http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+/);
      if (m) resolve(m[0]);
    });
    server.on('exit', (code) => reject(new Error(`view exited (${code})`)));
  });
}

// Ctrl-C to the server: it must stop cleanly.
async function interrupt() {
  const exited = new Promise((resolve) => server.on('exit', resolve));
  server.kill('SIGINT');
  const code = await exited;
  check(code === 0, `Ctrl-C: the server stopped with ${code}`);
  server = null;
}

// Page coordinates of the picture's top-left corner (at 1:1).
async function pictureCorner(page) {
  return page.$eval('#view', (v) => {
    const r = v.getBoundingClientRect();
    return [r.left + Number(v.dataset.panX), r.top + Number(v.dataset.panY)];
  });
}

// The two info-panel lines for a click at picture pixel (x, y).
async function clickLines(page, x, y) {
  const [left, top] = await pictureCorner(page);
  await page.mouse.click(left + x + 0.5, top + y + 0.5);
  await page.waitForFunction((at) => document.body.dataset.clicked === at,
      `${x},${y}`);
  return [await page.textContent('#info-first'),
    await page.textContent('#info-second')].join('\n') + '\n';
}

// The picture on the page at 1:1 against a PNG, in the page: the number of
// pixels whose red, green or blue differ.
async function differingPixels(page, pngFile, offset = [0, 0]) {
  const png = readFileSync(pngFile).toString('base64');
  return page.evaluate(async ([b64, [dx, dy]]) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes],
        { type: 'image/png' }));
    const ref = new OffscreenCanvas(bitmap.width, bitmap.height)
        .getContext('2d');
    ref.drawImage(bitmap, 0, 0);
    const want = ref.getImageData(0, 0, bitmap.width, bitmap.height).data;
    const view = document.getElementById('view');
    const got = view.getContext('2d').getImageData(
        Number(view.dataset.panX) + dx, Number(view.dataset.panY) + dy,
        bitmap.width, bitmap.height).data;
    let n = 0;
    for (let i = 0; i < want.length; i += 4) {
      if (want[i] !== got[i] || want[i + 1] !== got[i + 1] ||
          want[i + 2] !== got[i + 2]) n += 1;
    }
    return n;
  }, [png, offset]);
}

async function nextImage(page, action) {
  const before = Number(await page.getAttribute('body',
      'data-image-version') || 0);
  await action();
  await page.waitForFunction((v) =>
    Number(document.body.dataset.imageVersion || 0) > v, before);
}

// A page that counts what a person would see go wrong: errors in the
// console or the page, requests that fail or are refused.
async function openPage(url) {
  const page = await browser.newPage({ viewport: kViewport,
    deviceScaleFactor: 1 });
  page.faults = [];
  page.on('pageerror', (e) => page.faults.push(`page error: ${e.message}`));
  page.on('console', (m) => {
    if (m.type() === 'error') page.faults.push(`console: ${m.text()}`);
  });
  page.on('requestfailed', (r) => page.faults.push(`failed: ${r.url()}`));
  page.on('response', (r) => {
    if (r.status() >= 400) page.faults.push(`${r.status()}: ${r.url()}`);
  });
  await page.goto(url);
  await page.waitForSelector('body[data-ready="true"]');
  // The browser asks for its icon after the load.
  await page.waitForTimeout(200);
  return page;
}

function checkFaults(page, what) {
  check(page.faults.length === 0, `${what}: nothing failed ` +
      `(${page.faults.join('; ') || 'no errors, no failed requests'})`);
}

// The page fitted to its window, with `focus` focused again after the
// click on Fit; back at 1:1 after.
async function snap(page, name, focus) {
  if (!args.screenshots) return;
  await page.click('#zoom-fit');
  if (focus) await page.focus(focus);
  await page.screenshot({ path: join(args.screenshots, `view-${name}.png`) });
  await page.click('#zoom-1');
}

async function infoLines(page) {
  return [await page.textContent('#info-first'),
    await page.textContent('#info-second')].join('\n') + '\n';
}

async function infoVersion(page) {
  return Number(await page.getAttribute('body', 'data-info-version') || 0);
}

async function notes(page) {
  return page.textContent('#notes');
}

// "raw NAME v, NAME v" of `probe --raw`, the third line.
function rawLine(probeOut) {
  return probeOut.trim().split('\n').pop().replace(/^raw /, '');
}

async function enabledControls(page) {
  return page.$$eval('[data-control]', (rows) => rows
      .filter((r) => r.dataset.enabled === 'true')
      .map((r) => Number(r.dataset.control)));
}

async function chooseChannel(page, value) {
  await nextImage(page, () => page.selectOption('#control-1', String(value)));
}

try {
  const scene = join(dir, 'scene.exr');
  runTool(['demo', '--size', kSize.join('x'), '--scene-exr', scene, '-o',
    join(dir, 'demo')]);
  for (const f of ['0001', '0002', '0003']) {
    copyFileSync(scene, join(dir, `shot.${f}.exr`));
  }
  const url = await startServer([join(dir, 'shot.####.exr'), '--frames',
    '1-3']);

  const headlessArgs = ['--disable-gpu', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--no-first-run'];
  if (process.getuid?.() === 0) headlessArgs.push('--no-sandbox');
  browser = await chromium.launch({ executablePath, headless: true,
    args: headlessArgs });
  const page = await openPage(url);
  checkFaults(page, 'load');
  await page.click('#zoom-1');

  // Each channel through the popup, and the controls the effect greys out
  // for it on a footage layer at 8 bits: 1 popup, 2 and 3 the points,
  // 4 anti-alias, 5 clamp, 6 invert.
  const enabledFor = {
    1: [1, 2, 3, 6], 2: [1], 3: [1], 4: [1], 5: [1], 6: [1], 7: [1, 2, 3],
    8: [1],
  };
  for (let popup = 1; popup <= 8; ++popup) {
    await chooseChannel(page, popup);
    const enabled = await enabledControls(page);
    check(JSON.stringify(enabled) === JSON.stringify(enabledFor[popup]),
        `channel ${popup}: controls enabled ${enabled}`);
  }
  await chooseChannel(page, 1);
  await nextImage(page, () => page.selectOption('#depth', '32'));
  check(JSON.stringify(await enabledControls(page)) === '[1,2,3,5,6]',
      'depth at 32 bits: the clamp is enabled');
  await nextImage(page, () => page.selectOption('#layer', '3d'));
  check(JSON.stringify(await enabledControls(page)) === '[2,3,4,5,6]',
      'depth of a 3D layer: anti-alias enabled, the popup greyed');
  await nextImage(page, () => page.selectOption('#layer', 'footage'));
  await nextImage(page, () => page.selectOption('#depth', '8'));

  // The canvas against `lumenrake render` for the same settings.
  await nextImage(page, () => page.click('#auto-range'));
  runTool(['render', scene, '-c', 'depth', '--auto-range', '-o',
    join(dir, 'depth.png')]);
  const depthDiff = await differingPixels(page, join(dir, 'depth.png'));
  check(depthDiff === 0, `depth, auto range: ${depthDiff} pixels differ ` +
      'from render');

  // A slider moves and the image follows.
  const white = '[data-control="3"] input[type="range"]';
  await nextImage(page, () => page.fill(white, '8'));
  const moved = await differingPixels(page, join(dir, 'depth.png'));
  check(moved > 0, `white point to 8: ${moved} pixels changed`);

  // A drag along the slider reaches the effect while the answers come in:
  // it ends with the value let go at.
  const track = await page.$(white);
  const box = await track.boundingBox();
  const y = box.y + box.height / 2;
  await page.mouse.move(box.x + box.width * 0.5, y);
  await page.mouse.down();
  for (let step = 1; step <= 10; ++step) {
    await page.mouse.move(box.x + box.width * (0.5 + step * 0.02), y);
    await page.waitForTimeout(30);
  }
  await page.mouse.up();
  await page.waitForFunction(async () => {
    const r = await fetch('api/state', { headers: { 'X-Lumenrake-Token':
      document.querySelector('meta[name="lumenrake-token"]').content } });
    const s = await r.json();
    const range = document.querySelector(
        '[data-control="3"] input[type="range"]');
    return s.controls[2].value === Number(range.value) &&
        Number(range.value) > 3000;
  });
  check(true, 'dragged white point: the effect has the value let go at');
  check((await notes(page)).includes(': dragged'),
      `after the drag the note says so: "${await notes(page)}"`);
  await nextImage(page, () => page.fill(white, '8'));

  // The note line says what set the points now; the points move by keys.
  await nextImage(page, () => page.click('#auto-range'));
  check((await notes(page)).includes('auto range'),
      `points from the data: "${await notes(page)}"`);
  await page.fill('#control-3', '12');
  await nextImage(page, () => page.press('#control-3', 'Enter'));
  check((await notes(page)).includes('white 12: typed'),
      `typed white point: "${await notes(page)}"`);
  const before = Number(await page.getAttribute('#handle-3', 'data-value'));
  await page.focus('#handle-3');
  await nextImage(page, () => page.keyboard.press('ArrowLeft'));
  const afterKey = Number(await page.getAttribute('#handle-3', 'data-value'));
  const stateWhite = await page.evaluate(async () => {
    const r = await fetch('api/state', { headers: { 'X-Lumenrake-Token':
      document.querySelector('meta[name="lumenrake-token"]').content } });
    return (await r.json()).controls[2].value;
  });
  check(afterKey < before && stateWhite === afterKey,
      `ArrowLeft on the white point: ${before} to ${afterKey} ` +
      `(the effect has ${stateWhite})`);
  check((await notes(page)).includes('moved with the arrow keys'),
      `keys: "${await notes(page)}"`);
  await nextImage(page, () => page.keyboard.press('Shift+ArrowRight'));
  check(Number(await page.getAttribute('#handle-3', 'data-value')) > afterKey,
      'Shift+ArrowRight moves the white point back up');
  await snap(page, 'keyboard-points', '#handle-3');
  await nextImage(page, () => page.fill('#fine-2', '6'));
  check((await notes(page)).includes('black 6, ') &&
      (await notes(page)).includes('fine slider'),
      `the fine slider sets the black point: "${await notes(page)}"`);
  await nextImage(page, () => page.click('[data-control="3"] .default button'));
  check((await notes(page)).includes('white 0: reset'),
      `reset: "${await notes(page)}"`);
  await nextImage(page, () => page.fill(white, '8'));

  // A click at a pixel: the info panel as `probe` prints it.
  const [px, py] = [100, 40];
  const view = await page.$('#view');
  // Page coordinates of the image's top-left corner.
  const pan = await view.evaluate((v) => {
    const r = v.getBoundingClientRect();
    return [r.left + Number(v.dataset.panX), r.top + Number(v.dataset.panY)];
  });
  await page.mouse.click(pan[0] + px + 0.5, pan[1] + py + 0.5);
  await page.waitForFunction((at) => document.body.dataset.clicked === at,
      `${px},${py}`);
  const lines = [await page.textContent('#info-first'),
    await page.textContent('#info-second')].join('\n') + '\n';
  const probed = runTool(['probe', scene, '--at', `${px},${py}`, '-c',
    'depth']);
  check(lines === probed, `info panel "${lines.trim()}" as probe gives`);
  const fileLine = await page.textContent('#info-file');
  const depthRaw = rawLine(runTool(['probe', scene, '--at', `${px},${py}`,
    '-c', 'depth', '--raw']));
  check(fileLine === `In the file: ${depthRaw}`, `file's value "${fileLine}"`);
  check(await page.textContent('#info-raw') === '',
      'depth: the effect has the file\'s value, one line for both');

  // The info panel follows every kind of change: the same pixel read again.
  const changes = [
    ['channel', () => page.selectOption('#control-1', '4'), 'normals'],
    ['depth', () => page.selectOption('#depth', '16'), 'normals'],
    ['frame', () => page.keyboard.press('End'), 'normals'],
    ['layer source', () => page.selectOption('#layer', '3d'), 'normals'],
    ['back', () => page.selectOption('#layer', 'footage'), 'normals'],
    ['channel again', () => page.selectOption('#control-1', '2'),
      'object-id'],
  ];
  for (const [what, action, channel] of changes) {
    const v = await infoVersion(page);
    if (what === 'frame') await page.evaluate(() => document.activeElement?.blur());
    await nextImage(page, action);
    const after = await infoLines(page);
    const want = runTool(['probe', scene, '--at', `${px},${py}`, '-c',
      channel]);
    check(await infoVersion(page) > v && after === want,
        `after a ${what} change the info panel reads the pixel again: ` +
        `"${after.trim()}"`);
  }
  await snap(page, 'info-current');
  await nextImage(page, () => page.selectOption('#depth', '8'));
  await nextImage(page, () => page.keyboard.press('Home'));

  // The keyboard's cursor on the picture: arrows move it, Enter reads it.
  await page.focus('#view');
  for (const key of ['ArrowRight', 'ArrowRight', 'ArrowDown']) {
    await page.keyboard.press(key);
  }
  const v0 = await infoVersion(page);
  await page.keyboard.press('Enter');
  await page.waitForFunction((v) =>
    Number(document.body.dataset.infoVersion) > v, v0);
  check(await page.getAttribute('body', 'data-clicked') ===
      `${px + 2},${py + 1}` && await infoLines(page) ===
      runTool(['probe', scene, '--at', `${px + 2},${py + 1}`, '-c',
        'object-id']), 'Enter reads the pixel under the keyboard cursor');
  await snap(page, 'keyboard-cursor', '#view');
  await page.evaluate(() => document.activeElement?.blur());
  await chooseChannel(page, 1);

  // A colour channel against render, too, with the pointer's outline off
  // the picture.
  await page.mouse.move(1, 1);
  await chooseChannel(page, 4);
  runTool(['render', scene, '-c', 'normals', '-o', join(dir, 'normals.png')]);
  const normalsDiff = await differingPixels(page, join(dir, 'normals.png'));
  check(normalsDiff === 0, `normals: ${normalsDiff} pixels differ from render`);

  // Object IDs in a colour each, as render colours them.
  await chooseChannel(page, 2);
  await nextImage(page, () => page.check('#id-colours'));
  runTool(['render', scene, '-c', 'object-id', '--id-colours', '-o',
    join(dir, 'ids.png')]);
  const idDiff = await differingPixels(page, join(dir, 'ids.png'));
  check(idDiff === 0, `ID colours: ${idDiff} pixels differ from render`);

  // The frame scrubber's keys.
  await page.evaluate(() => document.activeElement?.blur());
  const frameShown = () => page.textContent('#frame-number');
  await nextImage(page, () => page.keyboard.press('End'));
  check(await frameShown() === '3', 'End: the last frame');
  await nextImage(page, () => page.keyboard.press('Home'));
  check(await frameShown() === '1', 'Home: the first frame');
  await nextImage(page, () => page.keyboard.press('ArrowRight'));
  check(await frameShown() === '2', 'ArrowRight: the next frame');

  // For the README: depth with the auto range, a pixel probed.
  await chooseChannel(page, 1);
  await nextImage(page, () => page.click('#auto-range'));
  await page.click('#zoom-fit');
  await page.mouse.move(pan[0] + 300, pan[1] + 200);
  const shot = args.screenshot || join(dir, 'view.png');
  await page.screenshot({ path: shot });
  console.log(`screenshot: ${shot}`);
  checkFaults(page, 'the demo sequence');
  await page.close();
  await interrupt();

  if (args['write-multilayer']) {
    // The tests' Blender-style multilayer file ("ViewLayer.Depth.Z"...).
    const blender = join(dir, 'blender.exr');
    const made = spawnSync(args['write-multilayer'], [blender],
        { encoding: 'utf8' });
    if (made.status !== 0) throw new Error(`write_blender_exr: ${made.stderr}`);
    const second = await startServer([blender]);
    const ml = await openPage(second);
    await ml.click('#zoom-1');
    runTool(['render', blender, '-c', 'depth', '-o', join(dir, 'ml.png')]);
    const mlDepth = await differingPixels(ml, join(dir, 'ml.png'));
    check(mlDepth === 0, `multilayer depth, starting points: ${mlDepth} ` +
        'pixels differ from render');
    await chooseChannel(ml, 2);
    await nextImage(ml, () => ml.check('#id-colours'));
    runTool(['render', blender, '-c', 'object-id', '--id-colours', '-o',
      join(dir, 'ml-ids.png')]);
    const mlIds = await differingPixels(ml, join(dir, 'ml-ids.png'));
    check(mlIds === 0, `multilayer ID colours: ${mlIds} pixels differ`);
    const mlLines = await clickLines(ml, 40, 30);
    const mlProbe = runTool(['probe', blender, '--at', '40,30', '-c',
      'object-id']);
    check(mlLines === mlProbe, `multilayer click "${mlLines.trim()}" as ` +
        'probe gives');

    // Unclamped colour: the file's value as `probe --raw` gives it, the
    // shared-exponent value handed to the effect beside it, the histogram
    // over the file's values; the page's sRGB view on, by default.
    await chooseChannel(ml, 7);
    const uncLines = await clickLines(ml, 10, 30);
    check(uncLines === runTool(['probe', blender, '--at', '10,30', '-c',
      'unclamped']), `unclamped click "${uncLines.trim()}" as probe gives`);
    const uncRaw = rawLine(runTool(['probe', blender, '--at', '10,30', '-c',
      'unclamped', '--raw']));
    const fileText = await ml.textContent('#info-file');
    const handed = await ml.textContent('#info-raw');
    check(fileText === `In the file: ${uncRaw}`,
        `unclamped, the file's value "${fileText}"`);
    const handedValues = handed.replace('Handed to the effect: unclamped ',
        '').split(', ').map(Number);
    const fileValues = uncRaw.split(', ').map((p) => Number(p.split(' ')[1]));
    check(handed.startsWith('Handed to the effect: unclamped ') &&
        handedValues.length === 3 && handedValues.some((v, i) =>
        v !== fileValues[i]) && handedValues.every((v, i) =>
        Math.abs(v - fileValues[i]) <= fileValues[i] / 64),
        `unclamped, the effect's input beside it "${handed}"`);
    const range = await ml.textContent('#histogram-range');
    check(range.endsWith(' to 19.1'), `histogram over the file's values: ` +
        `"${range}"`);
    check(await ml.isChecked('#srgb') &&
        await ml.isVisible('#srgb-badge'), 'unclamped: the sRGB view is on');
    runTool(['render', blender, '-c', 'unclamped', '-o',
      join(dir, 'ml-unc.png')]);
    const srgbDiff = await differingPixels(ml, join(dir, 'ml-unc.png'));
    check(srgbDiff > 0, `sRGB view: ${srgbDiff} pixels brighter than the ` +
        'effect writes');
    await snap(ml, 'two-values-srgb');
    await ml.uncheck('#srgb');
    const linearDiff = await differingPixels(ml, join(dir, 'ml-unc.png'));
    check(linearDiff === 0, `sRGB view off: ${linearDiff} pixels differ ` +
        'from render');
    check(await infoLines(ml) === uncLines, 'the readout is the same in ' +
        'either view');
    await chooseChannel(ml, 1);
    check(!(await ml.isChecked('#srgb')), 'depth: the sRGB view is off');

    // A picture the effect leaves black says why, in the page's words.
    await nextImage(ml, () => ml.selectOption('#depth', '32'));
    await nextImage(ml, () => ml.selectOption('#layer', '3d'));
    await nextImage(ml, () => ml.check('#control-4'));
    const aaText = await ml.textContent('#message');
    check(await ml.isVisible('#message') &&
        aaText.includes('anti-aliased depth') && !aaText.includes('--'),
        `anti-aliased depth missing: "${aaText}"`);
    await snap(ml, 'no-channel');
    await nextImage(ml, () => ml.uncheck('#control-4'));
    check(!(await ml.isVisible('#message')), 'anti-alias off: no message');
    await nextImage(ml, () => ml.selectOption('#layer', 'footage'));
    await nextImage(ml, () => ml.selectOption('#depth', '8'));
    await chooseChannel(ml, 6);
    const passText = await ml.textContent('#message');
    const marked = await ml.$$eval('#control-1 option', (options) =>
      options.filter((o) => o.dataset.missing === 'true').map((o) => o.value));
    check(passText.includes('has no Background') && !passText.includes('--'),
        `a pass the file lacks: "${passText}"`);
    check(JSON.stringify(marked) === '["6"]' && (await ml.$$eval(
        '#control-1 option', (o) => o.length)) === 8,
        `only the lacking item marked, all eight kept: ${marked}`);
    checkFaults(ml, 'the multilayer file');
    await ml.close();
    await interrupt();

    // A crop: where it sits in its frame, and the full frame drawn.
    const cropped = join(dir, 'crop.exr');
    const madeCrop = spawnSync(args['write-multilayer'], ['--crop', cropped],
        { encoding: 'utf8' });
    if (madeCrop.status !== 0) throw new Error(madeCrop.stderr);
    const cr = await openPage(await startServer([cropped]));
    check(await cr.textContent('#crop') ===
        'Crop 64 × 48 at 30, 20 in a 160 × 120 frame',
        `crop placement "${await cr.textContent('#crop')}"`);
    await cr.check('#full-frame');
    await cr.click('#zoom-1');
    runTool(['render', cropped, '-c', 'depth', '-o', join(dir, 'crop.png')]);
    // Render writes the data window; the page draws it at its place in the
    // frame, whose top left is black and the ground outside it not.
    const cropDiff = await differingPixels(cr, join(dir, 'crop.png'));
    const corners = await cr.evaluate(() => {
      const v = document.getElementById('view');
      const x = Number(v.dataset.panX);
      const y = Number(v.dataset.panY);
      const at = (dx, dy) => [...v.getContext('2d')
          .getImageData(x + dx, y + dy, 1, 1).data.slice(0, 3)];
      return [at(-30, -20), at(-34, -24), at(129, 99), at(131, 101)];
    });
    check(cropDiff === 0 && JSON.stringify(corners) ===
        '[[0,0,0],[20,21,23],[0,0,0],[20,21,23]]',
    `full frame: the crop at 30,20 of its frame (${cropDiff} pixels differ ` +
        `from render; frame corners ${JSON.stringify(corners)})`);
    const cropLines = await clickLines(cr, 5, 6);
    check(cropLines === runTool(['probe', cropped, '--at', '5,6']),
        'full frame: a click reads the layer pixel');
    await cr.click('#zoom-fit');
    await snap(cr, 'crop');
    checkFaults(cr, 'the crop');
    await cr.close();
    await interrupt();
  }

  // The demo's stereo file of two view layers: the pickers, the one shown
  // named in the header, the passes each layer lacks marked.
  const stereo = join(dir, 'stereo.exr');
  runTool(['demo', '--size', kSize.join('x'), '--stereo-exr', stereo, '-o',
    join(dir, 'demo-stereo')]);
  const st = await openPage(await startServer([stereo]));
  await st.click('#zoom-1');
  const options = (sel) => st.$$eval(`${sel} option`,
      (o) => o.map((x) => x.value));
  check(JSON.stringify(await options('#view-layer')) ===
      '["Backdrop","ViewLayer"]' && JSON.stringify(await options(
      '#stereo-view')) === '["left","right"]',
  'stereo file: layer and view pickers');
  check(await st.textContent('#shown') === 'layer ViewLayer, view left',
      `header: "${await st.textContent('#shown')}"`);
  await nextImage(st, () => st.selectOption('#stereo-view', 'right'));
  await nextImage(st, () => st.selectOption('#view-layer', 'Backdrop'));
  check(await st.textContent('#shown') === 'layer Backdrop, view right',
      `header: "${await st.textContent('#shown')}"`);
  await nextImage(st, () => st.click('#auto-range'));
  runTool(['render', stereo, '-c', 'depth', '--auto-range', '--layer',
    'Backdrop', '--view', 'right', '-o', join(dir, 'stereo.png')]);
  const stDiff = await differingPixels(st, join(dir, 'stereo.png'));
  check(stDiff === 0, `Backdrop, right: ${stDiff} pixels differ from render`);
  const stLines = await clickLines(st, 50, 60);
  const stRaw = rawLine(runTool(['probe', stereo, '--at', '50,60', '--raw',
    '--layer', 'Backdrop', '--view', 'right']));
  check(await st.textContent('#info-file') === `In the file: ${stRaw}` &&
      stLines.startsWith('Layer Coordinates: 50, 60'),
  `Backdrop, right: the file's value "${stRaw}"`);
  const stMarked = await st.$$eval('#control-1 option', (options) =>
    options.filter((o) => o.dataset.missing === 'true').map((o) => o.value));
  check(JSON.stringify(stMarked) === '["2","3","4","6","8"]',
      `Backdrop lacks object-id, uv, normals, background, material-id: ` +
      `${stMarked}`);
  await snap(st, 'layers-views');
  checkFaults(st, 'the stereo file');
  await st.close();
  await interrupt();
} catch (e) {
  check(false, e.stack || String(e));
} finally {
  await browser?.close();
  if (server && server.exitCode === null) await interrupt();
  clearTimeout(timer);
  rmSync(dir, { recursive: true, force: true });
}
process.exit(failures ? 1 : 0);
