// How long the page takes to show the new image after a control change on
// a 3840 x 2160 frame, in Debian's chromium (headless): from typing a new
// white point to the image drawn, as the user sees it. The server's part
// of that is bench/view_answer_bench.
//
//   node bench/view_page/measure.mjs [--tool build/release/cli/lumenrake]
//
// Uses the browser test's playwright-core (npm ci in tests/browser).
import { spawn } from 'node:child_process';
import { parseArgs } from 'node:util';

const { values: args } = parseArgs({
  options: {
    tool: { type: 'string', default: 'build/release/cli/lumenrake' },
    chromium: { type: 'string', default: '/usr/bin/chromium' },
    changes: { type: 'string', default: '10' },
  },
});
const { chromium } = await import(new URL(
    '../../tests/browser/node_modules/playwright-core/index.mjs',
    import.meta.url));

const server = spawn(args.tool,
    ['view', '--demo', '--size', '3840x2160', '--no-browser'],
    { stdio: ['ignore', 'pipe', 'inherit'] });
const url = await new Promise((resolve) => {
  let out = '';
  server.stdout.on('data', (chunk) => {
    out += chunk;
    const m = out.match(/http:\/\/\S+/);
    if (m) resolve(m[0]);
  });
});
const launchArgs = ['--disable-gpu', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--no-first-run'];
if (process.getuid?.() === 0) launchArgs.push('--no-sandbox');
const browser = await chromium.launch({ executablePath: args.chromium,
  headless: true, args: launchArgs });
try {
  const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  await page.goto(url);
  await page.waitForSelector('body[data-ready="true"]', { timeout: 60_000 });
  const white = '[data-control="3"] input[type="number"]';
  const times = [];
  for (let i = 0; i < Number(args.changes); ++i) {
    const before = Number(await page.getAttribute('body',
        'data-image-version'));
    const start = performance.now();
    await page.fill(white, String(20 + i));
    await page.press(white, 'Enter');
    await page.waitForFunction((v) =>
      Number(document.body.dataset.imageVersion) > v, before);
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  console.log(`control change to image drawn, ${times.length} changes: ` +
      `median ${times[times.length >> 1].toFixed(0)} ms, ` +
      `min ${times[0].toFixed(0)} ms, max ${times.at(-1).toFixed(0)} ms`);
} finally {
  await browser.close();
  server.kill('SIGINT');
}
