// Every pick answered: a folder that gives no files is said so, the files
// being read show a count and a bar, and `Отменить` stops a read (the page
// as before the pick) or a conversion (the page as before any pick).
import assert from 'node:assert/strict';
import { cpSync, copyFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, test } from 'node:test';
import {
  closePages, downloadZip, filesBelow, trackedPage, makePacket, native, nativeBuild, scratch, shot,
} from './support.mjs';

after(closePages);
const page = trackedPage;

function packet(kind, what) {
  const zelm = join(scratch(what), what);
  makePacket(kind, zelm);
  return zelm;
}

function converted(zelm, packetPath, name) {
  const copy = join(scratch('zelmconv'), 'copy');
  cpSync(zelm, copy, { recursive: true });
  copyFileSync(join(nativeBuild, 'zelmconv'), join(copy, 'zelmconv'));
  native('./zelmconv', [packetPath], copy);
  return filesBelow(join(copy, 'PACKETS', name), `PACKETS/${name}/`);
}

function assertSame(zipped, expected) {
  assert.deepEqual([...zipped.keys()].sort(), [...expected.keys()].sort());
  for (const [path, bytes] of expected) assert.ok(zipped.get(path).equals(bytes), path);
}

const visible = (p) => p.evaluate(() =>
  ['plan-section', 'progress-section', 'report-section', 'view-section', 'working']
    .filter((id) => !document.getElementById(id).hidden));

test('a folder that gives no files is said so, and the page goes on', async () => {
  const { page: p, errors } = await page();
  await p.setInputFiles('#pick-folder', scratch('empty'));
  await p.waitForFunction(() => document.querySelector('#error').textContent !== '');
  assert.equal(await p.textContent('#error'), 'Ошибка: в папке нет файлов, или браузер не дал их прочесть: '
                                              + 'выберите другую папку или .zip-архив');
  assert.deepEqual(await visible(p), []);
  assert.ok(await p.isEnabled('[data-picks="pick-folder"]'));
  await shot(p, 'empty-folder');
  // A dropped folder with nothing in it, the same.
  await p.evaluate(() => {
    document.querySelector('#error').textContent = '';
    document.querySelector('#drop').dispatchEvent(new DragEvent('drop', { dataTransfer: new DataTransfer(), bubbles: true }));
  });
  await p.waitForFunction(() => document.querySelector('#error').textContent !== '');
  assert.match(await p.textContent('#error'), /в папке нет файлов/);
  await p.setInputFiles('#pick-folder', packet('sample', 'after'));
  await p.waitForSelector('#plan-section:not([hidden])');
  assert.equal(await p.textContent('#error'), '');
  assert.deepEqual(errors, []);
});

test('files being read show a count and a bar; `Отменить` leaves the page as before the pick', async () => {
  const { page: p, errors } = await page();
  const first = packet('sample', 'first');
  const second = packet('typical', 'second');
  await p.setInputFiles('#pick-folder', first);
  await p.waitForSelector('#plan-section:not([hidden])');
  const before = { plan: await p.textContent('#plan'), picked: await p.textContent('#picked'), visible: await visible(p) };

  // The third file's read is held until the test lets it go.
  await p.evaluate(() => {
    const read = File.prototype.arrayBuffer;
    let reads = 0;
    File.prototype.arrayBuffer = function held() {
      if (++reads !== 3) return read.call(this);
      return new Promise((resolve) => { window.release = () => resolve(read.call(this)); });
    };
  });
  await p.setInputFiles('#pick-folder', second);
  await p.waitForFunction(() => document.querySelector('#working-text').textContent.startsWith('Читаю файлы: 2'));
  const count = filesBelow(second).size;
  assert.equal(await p.textContent('#working-text'), `Читаю файлы: 2 из ${count}…`);
  assert.deepEqual(await p.$eval('#working-bar', (bar) => [bar.value, bar.max]), [2, count]);
  assert.ok(await p.isDisabled('#convert'));
  assert.ok(await p.isEnabled('#cancel'));
  await shot(p, 'reading');
  await p.click('#cancel');
  assert.deepEqual({ plan: await p.textContent('#plan'), picked: await p.textContent('#picked'), visible: await visible(p) },
                   before);
  // The held read ends after the cancel: nothing of it is taken.
  await p.evaluate(() => window.release());
  await p.waitForTimeout(300);
  assert.equal(await p.textContent('#plan'), before.plan);
  await p.click('#convert');
  await p.waitForSelector('#report-section:not([hidden])');
  assertSame((await downloadZip(p)).files, converted(first, 'PACKETS.1/PHYSICS', 'PHYSICS'));
  assert.deepEqual(errors, []);
});

test('`Отменить` stops a conversion under way; the page is as before any pick, and converts anew', async () => {
  const { page: p, errors } = await page();
  const zelm = packet('typical', 'typical');
  await p.setInputFiles('#pick-folder', zelm);
  await p.waitForSelector('#plan-section:not([hidden])');
  // The worker's answers are held from the fifth test on: a conversion under way.
  await p.evaluate(() => {
    const deliver = worker.onmessage;
    let holding = false;
    worker.onmessage = (event) => {
      holding ||= event.data.type === 'progress' && event.data.done === 5;
      if (!holding) deliver(event);
    };
  });
  await p.click('#convert');
  await p.waitForFunction(() => document.querySelector('#progress progress')?.value === 4);
  assert.deepEqual(await visible(p), ['plan-section', 'progress-section', 'view-section', 'working']);
  assert.equal(await p.textContent('#working-text'), 'Конвертирую…');
  await p.click('#cancel');
  assert.deepEqual(await visible(p), []);
  assert.equal(await p.textContent('#picked'), 'Отменено: файлы не выбраны.');
  await shot(p, 'cancelled');
  await p.waitForFunction(() => !document.querySelector('[data-picks]').disabled);
  await p.setInputFiles('#pick-folder', zelm);
  await p.waitForSelector('#plan-section:not([hidden])');
  await p.click('#convert');
  await p.waitForSelector('#report-section:not([hidden])');
  assertSame((await downloadZip(p)).files, converted(zelm, 'PACKETS.1/TYPICAL', 'TYPICAL'));
  assert.deepEqual(errors, []);
});
