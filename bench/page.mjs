// The page against the native converter on a maximal packet (255 tests of
// 255 questions): the median wall time of zelmconv, and of the conversion in
// the page's worker in Debian's chromium (from the click on the button to the
// report on the screen, and the worker's own time), with their ratio (the
// goal is at most 3 x), and the time to make the result's zip. Needs a
// native build (build/, or ZELM_NATIVE_BUILD) and the page (build-wasm/,
// after npm ci in web/).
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

const { browser, page, loadMs } = await openPage();
const pageMs = [];
const workerMs = [];
for (let i = 0; i < runs; ++i) {
  await page.evaluate(() => { document.querySelector('#plan-section').hidden = true; });
  await page.setInputFiles('#pick-folder', zelm);
  await page.waitForSelector('#plan-section:not([hidden])', { timeout: 120000 });
  await page.evaluate(() => {
    const deliver = worker.onmessage;
    worker.onmessage = (event) => {
      if (event.data.type === 'result') window.workerMs = event.data.ms;
      deliver(event);
    };
  });
  const started = performance.now();
  await page.click('#convert');
  await page.waitForSelector('#report-section:not([hidden])', { timeout: 120000 });
  pageMs.push(performance.now() - started);
  workerMs.push(await page.evaluate(() => window.workerMs));
  if (!(await page.textContent('#report')).includes('конвертировано 1,')) throw new Error('the page did not convert it');
}
// The result of the last run as one zip, from the click to the download.
const zipStarted = performance.now();
await Promise.all([page.waitForEvent('download', { timeout: 120000 }), page.click('#download')]);
const zipMs = performance.now() - zipStarted;
await browser.close();
removeScratch();

const native = median(nativeMs);
const inPage = median(pageMs);
const inWorker = median(workerMs);
console.log(`maximal packet, median of ${runs} runs (page load ${loadMs.toFixed(0)} ms)`);
console.log(`  zelmconv (native)         ${native.toFixed(0).padStart(6)} ms`);
console.log(`  the page, click to report ${inPage.toFixed(0).padStart(6)} ms   ${(inPage / native).toFixed(2)} x`);
console.log(`  the page's worker alone   ${inWorker.toFixed(0).padStart(6)} ms   ${(inWorker / native).toFixed(2)} x`);
console.log(`  PACKETS.zip of the result ${zipMs.toFixed(0).padStart(6)} ms   (once)`);
