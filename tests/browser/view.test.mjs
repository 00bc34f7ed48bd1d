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
// render and a click against probe.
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

const { values: args } = parseArgs({
  options: {
    tool: { type: 'string' },
    screenshot: { type: 'string' },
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
async function differingPixels(page, pngFile) {
  const png = readFileSync(pngFile).toString('base64');
  return page.evaluate(async (b64) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes],
        { type: 'image/png' }));
    const ref = new OffscreenCanvas(bitmap.width, bitmap.height)
        .getContext('2d');
    ref.drawImage(bitmap, 0, 0);
    const want = ref.getImageData(0, 0, bitmap.width, bitmap.height).data;
    const view = document.getElementById('view');
    const got = view.getContext('2d').getImageData(Number(view.dataset.panX),
        Number(view.dataset.panY), bitmap.width, bitmap.height).data;
    let n = 0;
    for (let i = 0; i < want.length; i += 4) {
      if (want[i] !== got[i] || want[i + 1] !== got[i + 1] ||
          want[i + 2] !== got[i + 2]) n += 1;
    }
    return n;
  }, png);
}

async function nextImage(page, action) {
  const before = Number(await page.getAttribute('body',
      'data-image-version') || 0);
  await action();
  await page.waitForFunction((v) =>
    Number(document.body.dataset.imageVersion || 0) > v, before);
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
  const page = await browser.newPage({ viewport: { width: 1100, height: 700 },
    deviceScaleFactor: 1 });
  page.on('pageerror', (e) => check(false, `page error: ${e.message}`));
  await page.goto(url);
  await page.waitForSelector('body[data-ready="true"]');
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
  const raw = await page.textContent('#info-raw');
  check(raw.startsWith('raw depth '), `raw line "${raw}"`);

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
  await page.close();
  await interrupt();

  if (args['write-multilayer']) {
    // The tests' Blender-style multilayer file ("ViewLayer.Depth.Z"...).
    const blender = join(dir, 'blender.exr');
    const made = spawnSync(args['write-multilayer'], [blender],
        { encoding: 'utf8' });
    if (made.status !== 0) throw new Error(`write_blender_exr: ${made.stderr}`);
    const second = await startServer([blender]);
    const ml = await browser.newPage({ viewport: { width: 1100, height: 700 },
      deviceScaleFactor: 1 });
    ml.on('pageerror', (e) => check(false, `page error: ${e.message}`));
    await ml.goto(second);
    await ml.waitForSelector('body[data-ready="true"]');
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
  }
} catch (e) {
  check(false, e.stack || String(e));
} finally {
  await browser?.close();
  if (server && server.exitCode === null) await interrupt();
  clearTimeout(timer);
  rmSync(dir, { recursive: true, force: true });
}
process.exit(failures ? 1 : 0);
