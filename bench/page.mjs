// The page against the native converter on a maximal packet (255 tests of
// 255 questions): the median wall time of zelmconv, and of the conversion in
// the page's worker in Debian's chromium, each in a fresh tab and again and
// again in the same tab (from the click on the button to the first frame
// with the report, in the page's own clock: a wait from outside the page
// polls at steps of up to half a second; and the worker's own time), with
// their ratio to native (the goal is at most 3 x), and the time to make the
// result's zip. Needs a native build (build/, or ZELM_NATIVE_BUILD) and the
// page (build-wasm/, after npm ci in web/; ZELM_PAGE for another).
// Usage: node bench/page.mjs [RUNS]   (default 5)
import { execFileSync } from 'node:child_process';
import { copyFileSync, cpSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { makePacket, nativeBuild, openPage, removeScratch, scratch } from '../web/tests/support.mjs';

const runs = Number(process.argv[2] || 5);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const zelm = join(scratch('bench'), 'maximal');
makePacket('maximal', zelm);
const copy = join(scratch('bench-native'), 'maximal');
cpSync(zelm, copy, { recursive: true });
copyFileSync(join(nativeBuild, 'zelmconv'), join(copy, 'zelmconv'));
const nativeMs = [];
for (let i = 0; i < runs; ++i) {
  rmSync(join(copy, 'PACKETS'), { recursive: true, force: true });
  const started = performance.now();
  execFileSync('./zelmconv', ['PACKETS.1/MAXIMAL'], { cwd: copy, stdio: 'ignore' });
  nativeMs.push(performance.now() - started);
}

// One conversion of the maximal packet picked as a folder, timed in the
// page's own clock: from the click on the button to the first frame with the
// report, and the worker's own time; done once the page has planned anew.
async function convertOnce(page) {
  await page.evaluate(() => {
    document.querySelector('#plan-section').hidden = true;
    window.planned = 0;
    window.reportMs = 0;
    if (window.benchHooked) return;
    window.benchHooked = true;
    document.addEventListener('click', () => { window.clickedAt = performance.now(); }, true);
    const deliver = worker.onmessage;
    worker.onmessage = (event) => {
      deliver(event);
      if (event.data.type === 'result') window.workerMs = event.data.ms;
      if (event.data.type === 'plan') ++window.planned;
      if (event.data.type === 'done')
        requestAnimationFrame(() => { window.reportMs = performance.now() - window.clickedAt; });
    };
  });
  await page.setInputFiles('#pick-folder', zelm);
  await page.waitForFunction(() => window.planned >= 1 && !document.querySelector('#convert').disabled,
                             null, { timeout: 120000 });
  await page.click('#convert');
  await page.waitForFunction(() => window.reportMs > 0, null, { timeout: 120000 });
  if (!(await page.textContent('#report')).includes('конвертировано 1,')) throw new Error('the page did not convert it');
  // The page plans anew what is left (the old page does not).
  await page.waitForFunction(() => window.planned >= 2 || document.querySelector('#convert').hidden, null,
                             { timeout: 120000 });
  return { ms: await page.evaluate(() => window.reportMs), workerMs: await page.evaluate(() => window.workerMs) };
}

// Each run in a tab of its own, then all runs in one tab.
const fresh = [];
let loadMs = 0;
for (let i = 0; i < runs; ++i) {
  const opened = await openPage();
  loadMs = opened.loadMs;
  fresh.push(await convertOnce(opened.page));
  await opened.browser.close();
}
const { browser, page } = await openPage();
// The tab's first conversion, then `runs` more: those are "again".
const again = [];
for (let i = 0; i <= runs; ++i) again.push(await convertOnce(page));
// The viewer on the maximal packet (the old one): from the click on the
// button to the first frame with its title page, then from the choice of
// its last test to the frame with it; the goal is at most 2 s each.
async function viewerMs(act) {
  await page.evaluate(() => {
    window.viewMs = 0;
    const started = performance.now();
    const deliver = worker.onmessage;
    worker.onmessage = (event) => {
      deliver(event);
      if (event.data.type !== 'view') return;
      worker.onmessage = deliver;
      requestAnimationFrame(() => { window.viewMs = performance.now() - started; });
    };
  });
  await act();
  await page.waitForFunction(() => window.viewMs > 0, null, { timeout: 120000 });
  return page.evaluate(() => window.viewMs);
}
const viewTitle = [];
const viewTest = [];
for (let i = 0; i < runs; ++i) {
  await page.selectOption('#view-file', 'PACKETS.1/MAXIMAL.TST');
  viewTitle.push(await viewerMs(() => page.click('#view')));
  viewTest.push(await viewerMs(() => page.selectOption('#view-test', '255')));
}

// The result of the last run as one zip, from the click to the download.
const zipStarted = performance.now();
await Promise.all([page.waitForEvent('download', { timeout: 120000 }), page.click('#download')]);
const zipMs = performance.now() - zipStarted;
await browser.close();
removeScratch();

const native = median(nativeMs);
const line = (what, values) => {
  const ms = median(values);
  return `  ${what.padEnd(38)} ${ms.toFixed(0).padStart(6)} ms   ${(ms / native).toFixed(2)} x`;
};
console.log(`maximal packet, median of ${runs} runs (page load ${loadMs.toFixed(0)} ms)`);
console.log(`  zelmconv (native)                      ${native.toFixed(0).padStart(6)} ms`);
console.log(line('a fresh tab, click to report', fresh.map((r) => r.ms)));
console.log(line('the same tab again, click to report', again.slice(1).map((r) => r.ms)));
console.log(line("a fresh tab, the worker alone", fresh.map((r) => r.workerMs)));
console.log(line("the same tab again, the worker alone", again.slice(1).map((r) => r.workerMs)));
console.log(`  each run in the same tab (ms): ${again.map((r) => r.ms.toFixed(0)).join(', ')}`);
const seconds = (values) => `${median(values).toFixed(0).padStart(6)} ms`;
console.log(`  the viewer: the packet's title page      ${seconds(viewTitle)}   (goal: within 2000 ms)`);
console.log(`  the viewer: its test 255                 ${seconds(viewTest)}   (goal: within 2000 ms)`);
console.log(`  PACKETS.zip of the result              ${zipMs.toFixed(0).padStart(6)} ms   (once)`);
