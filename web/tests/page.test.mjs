// The page in Debian's chromium, opened from file://: the sample packet
// picked as a folder, a zip of DOS packets, a typical packet's progress.
// Every expected byte and text comes from the native programs run on the
// same files.
import assert from 'node:assert/strict';
import { cpSync, copyFileSync, mkdirSync, readFileSync, renameSync, truncateSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, test } from 'node:test';
import {
  artifacts, assertSameFiles, closePages, cp866, dosZip, downloadZip, engine, filesBelow, makePacket, native,
  nativeBuild, runNative, scratch, shot, trackedPage,
} from './support.mjs';

after(closePages);
const page = trackedPage;

// zelmconv run from inside a copy of a Zelm directory, as its help asks.
function convertNatively(zelm, ...args) {
  copyFileSync(join(nativeBuild, 'zelmconv'), join(zelm, 'zelmconv'));
  native('./zelmconv', args, zelm);
}


// zelmbatch's text with the scratch directory's path as the page names it,
// in the page's words: no command lines, a name typed in the field instead.
const asPageNames = (text, dir, name) => text.split(dir).join(name)
  .replace(/(; команда:| командой:) zelmbatch [^\n]*/g, '')
  .replaceAll('; дайте этому пакету другое имя', '; дайте ему другое имя')
  .replaceAll('; дайте ему другое имя', '; дайте ему другое имя в поле ниже')
  .replaceAll(', zelmview --check: ', ': ')
  .replaceAll(' и запустите zelmbatch снова', ' и выберите файлы снова')
  .replace(/прочитать и напечатать: zelmview --html [^;\n]*/g, 'посмотреть и напечатать в просмотре');

async function planned(p) {
  await p.waitForSelector('#plan-section:not([hidden])');
  return p.textContent('#plan');
}

test('the sample picked as a folder: the zip holds zelmconv\'s bytes, the report is zelmbatch\'s', async (t) => {
  const { page: p, requests, errors, loadMs } = await page();
  t.diagnostic(`page load: ${loadMs.toFixed(0)} ms`);
  const base = scratch('sample');
  const zelm = join(base, 'samp');
  makePacket('sample', zelm);
  const byConverter = join(scratch('zelmconv'), 'samp');
  const byBatch = join(scratch('zelmbatch'), 'samp');
  cpSync(zelm, byConverter, { recursive: true });
  cpSync(zelm, byBatch, { recursive: true });
  convertNatively(byConverter, 'PACKETS.1/PHYSICS');
  const batch = runNative('zelmbatch', [byBatch]);
  assert.equal(batch.code, 0);

  await p.setInputFiles('#pick-folder', zelm);
  const plan = await planned(p);
  assert.match(await p.textContent('#picked'), /«samp», файлов: 5/);
  await shot(p, 'picked');
  const started = performance.now();
  await p.click('#convert');
  await p.waitForSelector('#report-section:not([hidden])');
  t.diagnostic(`sample conversion in the page: ${(performance.now() - started).toFixed(0)} ms`);
  const report = await p.textContent('#report');
  assert.equal(report, asPageNames(batch.out, byBatch, 'samp'));
  assert.ok(report.startsWith(plan));

  const { name, files } = await downloadZip(p);
  assert.equal(name, 'PACKETS.zip');
  assertSameFiles(files, byConverter, ['PHYSICS']);
  await shot(p, 'done');

  // The new packet in the viewer's printable form: zelmview --html's page.
  await p.selectOption('#view-file', 'PACKETS/PHYSICS/PHYSICS.TST');
  await p.click('#view');
  await p.waitForSelector('#viewer:not([hidden])');
  const html = native('zelmview', ['--html', 'PACKETS/PHYSICS/PHYSICS.TST'], byConverter).toString();
  assert.equal(await p.$eval('#viewer', (frame) => frame.srcdoc), html);
  assert.ok(await p.isEnabled('#print'));
  await p.$eval('#viewer', (frame) => frame.scrollIntoView());
  await shot(p, 'viewer');

  assert.deepEqual(errors, []);
  // The page itself and the worker made from its own text: nothing else
  // (what a data: address holds is in the page already). Firefox's driver
  // tells no request for a file:// page; Chromium's does.
  assert.deepEqual(requests.filter((url) => !/^(blob|data):/.test(url) && url !== p.url()), []);
  if (engine === 'chromium') assert.ok(requests.includes(p.url()));
});

test('a zip of DOS packets: zelmbatch\'s plan and report, a typed name as its --name', async () => {
  const { page: p, errors } = await page();
  // Laid out in UTF-8, then archived and copied with code page 866 names.
  const made = scratch('dos');
  makePacket('typical', made, '--name', 'ХИМИЯ');
  makePacket('sample', made, '--name', 'ХИМИЯ', '--form', '2');
  makePacket('sample', made, '--name', 'БИО');
  const damaged = 'PACKETS.1/БИО.2';
  truncateSync(join(made, damaged), 40);
  const files = [...filesBelow(made)].map(([path, bytes]) => ({ name: cp866(path), bytes }));
  const zip = dosZip(files);
  const dos = (dir) => {
    for (const { name, bytes } of files) {
      const path = Buffer.concat([Buffer.from(dir + '/'), name]);
      mkdirSync(Buffer.concat([Buffer.from(dir + '/'), name.subarray(0, name.lastIndexOf('/'))]), { recursive: true });
      writeFileSync(path, bytes);
    }
  };
  const byBatch = join(scratch('zelmbatch'), 'dos-packets');
  const byConverter = join(scratch('zelmconv'), 'dos-packets');
  dos(byBatch);
  dos(byConverter);
  const asPage = (text) => asPageNames(text, byBatch, 'dos-packets.zip');
  const planOf = (text) => text.slice(0, text.indexOf('Итого'));
  const named = ['--name', 'PACKETS.2/ХИМИЯ.TST=ХИМИЯ2'];
  const firstPlan = planOf(runNative('zelmbatch', ['--dry-run', byBatch]).out);
  const namedPlan = planOf(runNative('zelmbatch', ['--dry-run', ...named, byBatch]).out);
  const batch = runNative('zelmbatch', [...named, byBatch]);
  assert.equal(batch.code, 1);  // БИО is not converted
  // zelmview --check's words for the layout the converter reads: where the file is damaged and how.
  const check = runNative('zelmview', ['--check', damaged], byBatch).out.split('\n')
    .find((l) => l.includes('{2.0x}'))?.replace(/^.*?\{2\.0x\}: смещение \d+: /, '');
  assert.ok(check);

  await p.setInputFiles('#pick-zip', { name: 'dos-packets.zip', mimeType: 'application/zip', buffer: zip });
  const plan = await planned(p);
  assert.equal(plan, asPage(firstPlan));
  assert.ok(plan.includes(`не конвертировать: PACKETS.1/БИО.TST: повреждён файл теста PACKETS.1/БИО.2: тест 2, ${check}; ` +
                          'положите на его место целую копию (со старого диска или из архива) и выберите файлы снова\n'),
            plan);
  assert.ok(plan.includes('не конвертировать: PACKETS.2/ХИМИЯ.TST: у этого пакета то же имя ХИМИЯ, что у PACKETS.1/ХИМИЯ.TST; ' +
                          'дайте ему другое имя в поле ниже\n'), plan);
  assert.doesNotMatch(plan, /команда|zelmbatch|zelmview|--name|--check/);

  // The field for the second ХИМИЯ, found by its label as a screen reader finds it.
  const field = p.getByLabel('Новое имя для PACKETS.2/ХИМИЯ.TST (до 8 знаков):');
  assert.equal(await field.inputValue(), 'ХИМИЯ2');  // the free name proposed, typed in already
  await field.fill('химия2');
  await field.press('Tab');
  await p.waitForFunction(() => document.querySelector('#plan').textContent.includes('PACKETS/ХИМИЯ2/'));
  assert.equal(await p.textContent('#plan'), asPage(namedPlan));
  await shot(p, 'planned');
  await p.click('#convert');
  await p.waitForSelector('#report-section:not([hidden])');
  assert.equal(await p.textContent('#report'), asPage(batch.out));

  convertNatively(byConverter, 'PACKETS.1/ХИМИЯ');
  convertNatively(byConverter, 'PACKETS.2/ХИМИЯ', 'ХИМИЯ2');
  assertSameFiles((await downloadZip(p)).files, byConverter, ['ХИМИЯ', 'ХИМИЯ2']);
  assert.deepEqual(errors, []);
});

test('a name zelmbatch would not take is said so, and nothing converts until it is mended', async () => {
  const { page: p, errors } = await page();
  const zelm = join(scratch('bad-name'), 'two');
  makePacket('sample', zelm, '--name', 'ХИМИЯ');
  makePacket('sample', zelm, '--name', 'ХИМИЯ', '--form', '2');
  await p.setInputFiles('#pick-folder', zelm);
  await planned(p);
  const field = p.getByLabel('Новое имя для PACKETS.2/ХИМИЯ.TST (до 8 знаков):');
  await field.fill('А.Б');
  await field.press('Tab');
  await p.waitForFunction(() => document.querySelector('#error').textContent !== '');
  assert.equal(await p.textContent('#error'), 'Ошибка: новое имя «А.Б» для PACKETS.2/ХИМИЯ.TST не годится: ' +
                                               'в нём «.», «?» или «*»: такое имя zelmconv не берёт и оставляет старое');
  assert.ok(await p.isDisabled('#convert'));
  await field.fill('ХИМИЯ2');
  await field.press('Tab');
  await p.waitForFunction(() => document.querySelector('#plan').textContent.includes('PACKETS/ХИМИЯ2/'));
  assert.equal(await p.textContent('#error'), '');
  assert.ok(await p.isEnabled('#convert'));
  assert.deepEqual(errors, []);
});

test('a typical packet converts in the worker, its progress shown test by test', async () => {
  const { page: p, errors } = await page();
  const zelm = join(scratch('typical'), 'typical');
  makePacket('typical', zelm);
  const byConverter = join(scratch('zelmconv'), 'typical');
  cpSync(zelm, byConverter, { recursive: true });
  convertNatively(byConverter, 'PACKETS.1/TYPICAL');
  await p.setInputFiles('#pick-folder', zelm);
  await planned(p);

  // The worker's messages are held from the eleventh test begun on, so that
  // the page shows a conversion half done; then they are let through.
  await p.evaluate(() => {
    const deliver = worker.onmessage;
    const held = [];
    window.progressSeen = [];
    window.release = () => {
      worker.onmessage = deliver;
      for (const event of held) deliver(event);
    };
    worker.onmessage = (event) => {
      if (event.data.type === 'progress') window.progressSeen.push(event.data.done);
      if (held.length || (event.data.type === 'progress' && event.data.done === 11)) held.push(event);
      else deliver(event);
    };
  });
  await p.click('#convert');
  const bar = p.getByLabel('PACKETS.1/TYPICAL.TST');
  await p.waitForFunction(() => document.querySelector('progress')?.value === 10);
  assert.equal(await bar.getAttribute('aria-valuetext'), 'тест 10 из 20');
  assert.equal(await bar.getAttribute('max'), '20');
  assert.equal(await p.textContent('#progress-status'), 'Конвертирую PACKETS.1/TYPICAL.TST (1 из 1)…');
  await shot(p, 'converting');
  await p.evaluate(() => window.release());
  await p.waitForSelector('#report-section:not([hidden])');
  assert.deepEqual(await p.evaluate(() => window.progressSeen), Array.from({ length: 21 }, (_, i) => i));
  assertSameFiles((await downloadZip(p)).files, byConverter, ['TYPICAL']);
  assert.deepEqual(errors, []);
  // The screenshots of the page's states are kept here.
  assert.ok(readFileSync(join(artifacts, 'converting.png')).length > 0);
});

test('MARKS.ZL picked apart from the folder is the one the plan and the conversion take', async () => {
  const { page: p, errors } = await page();
  const zelm = join(scratch('marks'), 'samp');
  makePacket('sample', zelm);
  const marks = join(scratch('marks-file'), 'MARKS.ZL');
  renameSync(join(zelm, 'MARKS.ZL'), marks);
  const byConverter = join(scratch('zelmconv'), 'samp');
  cpSync(zelm, byConverter, { recursive: true });
  copyFileSync(marks, join(byConverter, 'MARKS.ZL'));
  convertNatively(byConverter, 'PACKETS.1/PHYSICS');

  await p.setInputFiles('#pick-folder', zelm);
  assert.match(await planned(p), /^MARKS\.ZL не найден \(искали: samp\/MARKS\.ZL\)$/m);
  await p.setInputFiles('#pick-marks', marks);
  await p.waitForFunction(() => document.querySelector('#plan').textContent
    .includes('MARKS.ZL: MARKS.ZL (выбран отдельно), оценок 4'));
  assert.match(await p.textContent('#picked'), /MARKS\.ZL выбран отдельно/);
  await p.click('#convert');
  await p.waitForSelector('#report-section:not([hidden])');
  assertSameFiles((await downloadZip(p)).files, byConverter, ['PHYSICS']);
  assert.deepEqual(errors, []);
});

test('a file that is no zip archive is said so, and the page goes on', async () => {
  const { page: p, errors } = await page();
  await p.setInputFiles('#pick-zip', { name: 'packets.zip', mimeType: 'application/zip', buffer: Buffer.from('not a zip') });
  await p.waitForFunction(() => document.querySelector('#error').textContent !== '');
  assert.equal(await p.textContent('#error'), 'Ошибка: это не zip-архив');
  assert.ok(await p.isEnabled('[data-picks="pick-folder"]'));
  const zelm = join(scratch('after-error'), 'samp');
  makePacket('sample', zelm);
  await p.setInputFiles('#pick-folder', zelm);
  assert.match(await planned(p), /конвертировать: PACKETS\.1\/PHYSICS\.TST/);
  assert.equal(await p.textContent('#error'), '');
  assert.deepEqual(errors, []);
});

test('by keyboard alone: pick, convert, download, view', async () => {
  const { page: p, errors } = await page();
  const zelm = join(scratch('keyboard'), 'samp');
  makePacket('sample', zelm);
  // Tab until the element with this id has the focus.
  const tabTo = async (id) => {
    for (let i = 0; i < 30; ++i) {
      if ((await p.evaluate(() => document.activeElement.id)) === id) return;
      await p.keyboard.press('Tab');
    }
    assert.fail(`Tab never reached #${id}`);
  };
  // Listened for before any key, so that the browser hands the dialog over
  // from the first key on.
  const chooserShown = p.waitForEvent('filechooser');
  await p.keyboard.press('Tab');
  assert.equal(await p.evaluate(() => document.activeElement.textContent), 'Выбрать папку…');
  await p.keyboard.press('Enter');
  const chooser = await chooserShown;
  await chooser.setFiles(zelm);
  await planned(p);
  await tabTo('convert');
  await p.keyboard.press('Enter');
  await p.waitForSelector('#report-section:not([hidden])');
  await tabTo('download');
  const [download] = await Promise.all([p.waitForEvent('download'), p.keyboard.press('Enter')]);
  assert.equal(download.suggestedFilename(), 'PACKETS.zip');
  await tabTo('view-file');
  await p.keyboard.press('ArrowDown');
  assert.equal(await p.$eval('#view-file', (select) => select.value), 'PACKETS/PHYSICS/PHYSICS.TST');
  await tabTo('view');
  await p.keyboard.press('Enter');
  await p.waitForSelector('#viewer:not([hidden])');
  assert.match(await p.textContent('#view-status'), /PACKETS\/PHYSICS\/PHYSICS\.TST/);
  assert.deepEqual(errors, []);
});

test('a zip archive dropped on the page is read as if picked', async () => {
  const { page: p, errors } = await page();
  const made = scratch('dropped');
  makePacket('sample', made);
  const zip = dosZip([...filesBelow(made)].map(([path, bytes]) => ({ name: Buffer.from(path), bytes })));
  await p.evaluate((bytes) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(bytes)], 'packets.zip', { type: 'application/zip' }));
    document.querySelector('#drop').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true }));
  }, [...zip]);
  assert.match(await planned(p), /^Каталог Zelm: packets\.zip\nMARKS\.ZL: packets\.zip\/MARKS\.ZL, оценок 4\n/);
  assert.match(await p.textContent('#plan'), /конвертировать: PACKETS\.1\/PHYSICS\.TST/);
  assert.deepEqual(errors, []);
});
