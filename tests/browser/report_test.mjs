// The HTML report of the example refinement (examples/pbso4_fit), opened from the disk in
// headless Chromium: it loads with no console error and no request but the file itself, holds
// every observed point, zooms and pans, names the reflection of a tick under the pointer, and
// draws something.
//
//   node report_test.mjs KESTOVAR_BINARY EXAMPLES_DIR
//
// Exits with 77 (skipped) when Chromium (/usr/bin/chromium, or KESTOVAR_CHROMIUM) or the npm
// module puppeteer-core (npm ci in this folder) is missing. With KESTOVAR_REPORT_SCREENSHOT set,
// the screenshot of the page is also written to that path.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const SKIP = 77;
const [binary, examples] = process.argv.slice(2).map((p) => p && resolve(p));
if (!binary || !examples) {
  console.error('usage: node report_test.mjs KESTOVAR_BINARY EXAMPLES_DIR');
  process.exit(2);
}
const chromium = process.env.KESTOVAR_CHROMIUM || '/usr/bin/chromium';
if (!existsSync(chromium)) {
  console.log(`SKIP: no Chromium at ${chromium} (Debian package chromium)`);
  process.exit(SKIP);
}
let puppeteer;
try {
  puppeteer = (await import('puppeteer-core')).default;
} catch {
  console.log('SKIP: the npm module puppeteer-core is not installed (npm ci in tests/browser)');
  process.exit(SKIP);
}

const MINUS = '\u2212';
const folder = mkdtempSync(join(tmpdir(), 'kestovar-report-'));
const page_file = join(folder, 'pbso4_fit.html');
const page_url = pathToFileURL(page_file).href;
let browser, page;
const requests = [], errors = [];

// The points of the data file: its first line holds the first abscissa, the step and the last.
function points_of_data_file(path) {
  const [start, step, end] = readFileSync(path, 'utf8').split('\n')[0].trim().split(/\s+/).map(Number);
  return Math.round((end - start) / step) + 1;
}

const frame = () => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => done())));

before(async () => {
  for (const name of ['pbso4_fit.pcr', 'pbso4_fit.dat'])
    copyFileSync(join(examples, name), join(folder, name));
  const run = spawnSync(binary, ['pbso4_fit'], { cwd: folder, input: '', encoding: 'utf8' });
  assert.equal(run.status, 0, run.stdout + run.stderr);
  assert.ok(existsSync(page_file), 'the job wrote no report');

  browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    userDataDir: join(folder, 'profile'),
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  page = await browser.newPage();
  await page.setViewport({ width: 1300, height: 1000 });
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(m.text());
  });
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.setRequestInterception(true);
  page.on('request', (r) => {
    requests.push(r.url());
    if (r.url() === page_url) r.continue();
    else r.abort();
  });
  await page.goto(page_url, { waitUntil: 'load' });
  await frame();
});

after(async () => {
  if (browser) await browser.close();
  rmSync(folder, { recursive: true, force: true });
});

test('loads with no console error and no request but the page itself', async () => {
  assert.deepEqual(errors, []);
  assert.deepEqual(requests, [page_url]);
  assert.match(await page.title(), /^pbso4_fit: PbSO4 \(anglesite\), Rietveld refinement/);
  const state = await page.$eval('#end-state', (e) => e.textContent);
  assert.match(state, /^Converged/);
});

test('holds every observed point of the pattern', async () => {
  const expected = points_of_data_file(join(folder, 'pbso4_fit.dat'));
  assert.equal(expected, 5501);
  const counts = await page.evaluate(() => [kestovarReport.data.yobs.length,
    kestovarReport.data.ycalc.length, kestovarReport.pattern.observedPoints()]);
  assert.deepEqual(counts, [expected, expected, expected]);
});

test('the wheel zooms, a drag pans, a double-click shows the whole pattern', async () => {
  const full = await page.evaluate(() => kestovarReport.pattern.view());
  const box = await (await page.$('#pattern-plot canvas')).boundingBox();
  const x = box.x + box.width * 0.4, y = box.y + box.height * 0.3;
  await page.mouse.move(x, y);
  await page.mouse.wheel({ deltaY: -600 });
  await frame();
  const zoomed = await page.evaluate(() => kestovarReport.pattern.view());
  assert.ok(zoomed[1] - zoomed[0] < 0.5 * (full[1] - full[0]), `${zoomed} within ${full}`);
  assert.ok(zoomed[0] > full[0] && zoomed[1] < full[1], `${zoomed} within ${full}`);
  // The shown range follows.
  const shown = await page.$eval('#pattern-range', (e) => e.textContent);
  assert.ok(shown.includes(zoomed[0].toFixed(1)), shown);

  await page.mouse.down();
  await page.mouse.move(x + 200, y, { steps: 5 });
  await page.mouse.up();
  await frame();
  const panned = await page.evaluate(() => kestovarReport.pattern.view());
  assert.ok(panned[0] < zoomed[0], `${panned} after ${zoomed}`);
  assert.ok(Math.abs((panned[1] - panned[0]) - (zoomed[1] - zoomed[0])) < 1e-9);

  await page.mouse.click(x, y, { clickCount: 2 });
  await frame();
  assert.deepEqual(await page.evaluate(() => kestovarReport.pattern.view()), full);
});

test('hovering a tick names its reflection', async () => {
  // The strongest reflection, zoomed in about it so that its tick stands apart.
  const tick = await page.evaluate(() => {
    const t = kestovarReport.data.phases[0].ticks;
    let best = 0;
    for (let i = 0; i < t.length / 7; ++i) if (t[7 * i + 6] > t[7 * best + 6]) best = i;
    const pos = t[7 * best];
    kestovarReport.pattern.setView(pos - 1, pos + 1);
    return { index: best, hkl: t.slice(7 * best + 1, 7 * best + 4), pos };
  });
  await frame();
  const at = await page.evaluate((i) => kestovarReport.pattern.tickPoint(0, i), tick.index);
  assert.ok(at, 'the tick is out of view');
  await page.mouse.move(at.x, at.y);
  await frame();
  const tip = await page.evaluate(() => kestovarReport.pattern.tip());
  const hkl = '(' + tick.hkl.map((v) => String(v).replace('-', MINUS)).join(' ') + ')';
  assert.ok(tip.includes(hkl), `${tip} has no ${hkl}`);
  assert.ok(tip.includes('PbSO4'), tip);
  assert.match(tip, /d = \d+\.\d+ \u00c5/);
  // The strongest reflection of anglesite, at 29.7 degrees.
  assert.equal(hkl, '(2 1 1)');
  await page.mouse.move(0, 0);
  await page.evaluate(() => kestovarReport.pattern.setView(-Infinity, Infinity));
});

test('the page and its plots are drawn', async () => {
  // The pattern's canvas holds observed points, the difference and the ticks in their colours.
  const counts = await page.evaluate(() => {
    const c = document.querySelector('#pattern-plot canvas');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    const n = { red: 0, blue: 0, green: 0 };
    for (let i = 0; i < d.length; i += 4) {
      const [r, g, b] = [d[i], d[i + 1], d[i + 2]];
      if (r > 180 && g < 90 && b < 90) ++n.red;
      if (b > 170 && r < 90 && g < 130) ++n.blue;
      if (g > 120 && r < 90 && b < 90) ++n.green;
    }
    return n;
  });
  assert.ok(counts.red > 2000 && counts.blue > 1000 && counts.green > 500, JSON.stringify(counts));

  // The screenshot, decoded by the browser itself on a blank page, is not blank.
  const shot = await page.screenshot({ type: 'png', fullPage: true });
  if (process.env.KESTOVAR_REPORT_SCREENSHOT)
    writeFileSync(process.env.KESTOVAR_REPORT_SCREENSHOT, shot);
  const blank = await browser.newPage();
  const stats = await blank.evaluate(async (b64) => {
    const img = new Image();
    img.src = 'data:image/png;base64,' + b64;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.width;
    c.height = img.height;
    const ctx = c.getContext('2d');
    ctx.drawImage(img, 0, 0);
    const d = ctx.getImageData(0, 0, c.width, c.height).data;
    const colours = new Set();
    let dark = 0;
    for (let i = 0; i < d.length; i += 4) {
      colours.add((d[i] << 16) | (d[i + 1] << 8) | d[i + 2]);
      if (d[i] + d[i + 1] + d[i + 2] < 384) ++dark;
    }
    return { width: img.width, height: img.height, colours: colours.size, dark: dark / (d.length / 4) };
  }, Buffer.from(shot).toString('base64'));
  await blank.close();
  assert.ok(stats.width >= 1300 && stats.height > 1000, JSON.stringify(stats));
  assert.ok(stats.colours > 100, JSON.stringify(stats));
  assert.ok(stats.dark > 0.01, JSON.stringify(stats));
});
