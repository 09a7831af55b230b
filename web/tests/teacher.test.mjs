// The page as the teacher uses it: one click converts the names in the
// fields, as proposed or as typed; the button stays for what is left; the
// plan and the report as tables, the report saved as she can open it.
import assert from 'node:assert/strict';
import { copyFileSync, cpSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, test } from 'node:test';
import {
  assertSameFiles, closePages, downloadZip, makePacket, native, nativeBuild, runNative, scratch, shot, trackedPage,
} from './support.mjs';

after(closePages);
const page = trackedPage;

// Two packets named ХИМИЯ (forms 1 and 2) and a third, БИО, in a Zelm directory.
function twoChemistries(what) {
  const zelm = join(scratch(what), 'two');
  makePacket('sample', zelm, '--name', 'ХИМИЯ');
  makePacket('sample', zelm, '--name', 'ХИМИЯ', '--form', '2');
  return zelm;
}

// What zelmconv makes of these packets, in a copy of the Zelm directory.
function byConverter(zelm, ...runs) {
  const copy = join(scratch('zelmconv'), 'two');
  cpSync(zelm, copy, { recursive: true });
  copyFileSync(join(nativeBuild, 'zelmconv'), join(copy, 'zelmconv'));
  for (const args of runs) native('./zelmconv', args, copy);
  return copy;
}


const field = (p) => p.getByLabel('Новое имя для PACKETS.2/ХИМИЯ.TST (до 8 знаков):');
const converted = async (p) => {
  await p.waitForSelector('#report-section:not([hidden])');
  return p.textContent('#report');
};

test('one click converts both packets: the second under the name the field holds, proposed or typed', async () => {
  const cases = [
    { what: 'the name proposed', type: null, name: 'ХИМИЯ2' },
    { what: 'a name typed, the button clicked at once', type: 'опыт', name: 'ОПЫТ' },
  ];
  const zelm = twoChemistries('one-click');
  for (const { what, type, name } of cases) {
    const { page: p, errors } = await page();
    await p.setInputFiles('#pick-folder', zelm);
    await p.waitForSelector('#plan-section:not([hidden])');
    assert.equal(await field(p).inputValue(), 'ХИМИЯ2', what);
    if (type !== null) await field(p).fill(type);
    await p.click('#convert');
    const report = await converted(p);
    assert.match(report, new RegExp(`конвертирован и проверен: PACKETS\\.2/ХИМИЯ\\.TST -> PACKETS/${name}/${name}\\.TST`), what);
    assert.match(report, /конвертировано 2, пропущено 0, не конвертировано 0\./, what);
    const expected = byConverter(zelm, ['PACKETS.1/ХИМИЯ'], ['PACKETS.2/ХИМИЯ', name]);
    assertSameFiles((await downloadZip(p)).files, expected, ['ХИМИЯ', name]);
    assert.deepEqual(errors, [], what);
  }
});

test('after a conversion the button stays for the packet left, and converts it in the same tab', async () => {
  const { page: p, errors } = await page();
  const zelm = twoChemistries('left');
  await p.setInputFiles('#pick-folder', zelm);
  await p.waitForSelector('#plan-section:not([hidden])');
  await field(p).fill('');  // she leaves the second for later
  await p.click('#convert');
  assert.match(await converted(p), /конвертировано 1, пропущено 0, не конвертировано 1\./);
  // The plan made anew on the DOS that holds the new packet too.
  await p.waitForFunction(() => document.querySelector('#plan').textContent.includes('уже сконвертирован раньше (PACKETS/ХИМИЯ/ХИМИЯ.TST)'));
  assert.ok(await p.isVisible('#convert'));
  assert.ok(await p.isEnabled('#convert'));
  assert.equal(await field(p).inputValue(), '');  // as she left it
  await field(p).fill('ХИМИЯ2');
  await p.click('#convert');
  await p.waitForFunction(() => document.querySelector('#report').textContent.includes('PACKETS/ХИМИЯ2/ХИМИЯ2.TST'));
  const report = await p.textContent('#report');
  assert.match(report, /конвертирован и проверен: PACKETS\.2\/ХИМИЯ\.TST -> PACKETS\/ХИМИЯ2\/ХИМИЯ2\.TST/);
  assert.match(report, /пропущен: PACKETS\.1\/ХИМИЯ\.TST: уже сконвертирован раньше \(PACKETS\/ХИМИЯ\/ХИМИЯ\.TST\)/);
  // Nothing is left: the button goes; the zip holds both runs' packets.
  await p.waitForFunction(() => document.querySelector('#convert').hidden);
  // Its name taken back, the second is found among the packets made, by a walk of the DOS that holds them.
  await field(p).fill('');
  await p.waitForFunction(() => document.querySelector('#plan').textContent
    .includes('пропустить: PACKETS.2/ХИМИЯ.TST: уже конвертирован как ХИМИЯ2 (PACKETS/ХИМИЯ2/ХИМИЯ2.TST)\n'));
  const expected = byConverter(zelm, ['PACKETS.1/ХИМИЯ'], ['PACKETS.2/ХИМИЯ', 'ХИМИЯ2']);
  assertSameFiles((await downloadZip(p)).files, expected, ['ХИМИЯ', 'ХИМИЯ2']);
  assert.deepEqual(errors, []);
});

// The cells of a table, row by row.
const cells = (p, id) => p.$$eval(`#${id} tr`, (rows) => rows.map((row) => [...row.cells].map((c) => c.textContent)));

test('the plan and the report are tables a teacher reads; the report saved for Notepad and as JSON', async () => {
  const { page: p, errors } = await page();
  const zelm = join(scratch('table'), 'zelm');
  makePacket('typical', zelm, '--name', 'ХИМИЯ');
  makePacket('sample', zelm, '--name', 'ХИМИЯ', '--form', '2');
  makePacket('sample', zelm, '--name', 'БИО');
  const batchCopy = join(scratch('zelmbatch'), 'zelm');
  cpSync(zelm, batchCopy, { recursive: true });
  const batch = runNative('zelmbatch', ['--json', '--name', 'PACKETS.2/ХИМИЯ.TST=ХИМИЯ2', batchCopy]);
  assert.equal(batch.code, 0);
  await p.setInputFiles('#pick-folder', zelm);
  await p.waitForSelector('#plan-section:not([hidden])');
  assert.deepEqual(await cells(p, 'plan-table'), [
    ['Пакет', 'Что будет', 'Новое имя', 'Тестов', 'Вопросов', 'Почему'],
    ['PACKETS.1/БИО.TST', 'будет конвертирован', 'БИО', '3', '6', 'оценки теста 2 из MARKS.ZL.'],
    ['PACKETS.1/ХИМИЯ.TST', 'будет конвертирован', 'ХИМИЯ', '20', '600', ''],
    ['PACKETS.2/ХИМИЯ.TST', 'не будет конвертирован', 'ХИМИЯ', '3', '6',
     'у этого пакета то же имя ХИМИЯ, что у PACKETS.1/ХИМИЯ.TST; дайте ему другое имя в поле ниже'],
  ]);
  assert.equal(await p.isVisible('#plan'), false);  // the text one click away
  await p.click('#plan-details summary');
  assert.ok(await p.isVisible('#plan'));
  await p.click('#convert');
  await converted(p);
  const rows = await cells(p, 'report-table');
  assert.deepEqual(rows.map((row) => row.slice(0, 5)), [
    ['Пакет', 'Итог', 'Новое имя', 'Тестов', 'Вопросов'],
    ['PACKETS.1/БИО.TST', 'конвертированпроверен: есть всё', 'БИО', '3', '6'],
    ['PACKETS.1/ХИМИЯ.TST', 'конвертированпроверен: есть всё', 'ХИМИЯ', '20', '600'],
    ['PACKETS.2/ХИМИЯ.TST', 'конвертированпроверен: есть всё', 'ХИМИЯ2', '3', '6'],
  ]);
  assert.equal(await p.textContent('#report-summary'), 'Пакетов: 3; конвертировано: 3, пропущено: 0, не конвертировано: 0.');
  await p.$eval('#report-table', (table) => table.scrollIntoView());
  await shot(p, 'report-table');

  const save = async (button) => {
    const [download] = await Promise.all([p.waitForEvent('download'), p.click(button)]);
    const path = join(scratch('saved'), download.suggestedFilename());
    await download.saveAs(path);
    return { name: download.suggestedFilename(), bytes: readFileSync(path) };
  };
  const text = await save('#save-report');
  assert.equal(text.name, 'отчёт.txt');
  const report = await p.textContent('#report');
  assert.ok(text.bytes.equals(Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), Buffer.from(report.replace(/\n/g, '\r\n'))])));
  assert.match(text.bytes.toString(), /^\ufeffКаталог Zelm: zelm\r\n/);
  const json = await save('#save-json');
  assert.equal(json.name, 'отчёт.json');
  // zelmbatch's JSON of the same run, but for the Zelm directory's name.
  assert.equal(json.bytes.toString(), batch.out.split(JSON.stringify(batchCopy).slice(1, -1)).join('zelm'));
  assert.deepEqual(errors, []);
});

test('every control in the page\'s one font', async () => {
  const { page: p } = await page();
  const fonts = await p.evaluate(() => {
    const font = (element) => { const s = getComputedStyle(element); return `${s.fontFamily} ${s.fontSize}`; };
    return { body: font(document.body), controls: [...document.querySelectorAll('button, select, input')].map(font) };
  });
  for (const control of fonts.controls) assert.equal(control, fonts.body);
});

test('a converted packet read back shows so in its row, where the report says it', async () => {
  const { page: p, errors } = await trackedPage();
  const zelm = join(scratch('verified'), 'samp');
  makePacket('sample', zelm);
  await p.setInputFiles('#pick-folder', zelm);
  await p.waitForSelector('#plan-section:not([hidden])');
  await p.click('#convert');
  await converted(p);
  // The page reads the new packet back as zelmbatch does: the row says so.
  assert.equal(await p.textContent('#report-table tr:nth-child(2) td:nth-child(2)'), 'конвертированпроверен: есть всё');
  // A report without a read-back (verified null) says only what was done.
  const state = await p.evaluate(() => {
    const report = JSON.parse(state.reportJson);
    report.packets[0].verified = null;
    fillTable(document.querySelector('#report-table'), report, true);
    return document.querySelector('#report-table tr:nth-child(2) td:nth-child(2)').textContent;
  });
  assert.equal(state, 'конвертирован');
  assert.deepEqual(errors, []);
});

test('the files picked anew start with the names proposed, not the ones typed for the files before', async () => {
  const { page: p, errors } = await trackedPage();
  const zelm = twoChemistries('anew');
  await p.setInputFiles('#pick-folder', zelm);
  await p.waitForSelector('#plan-section:not([hidden])');
  await field(p).fill('ДРУГОЕ');
  await p.evaluate(() => { document.querySelector('#plan-section').hidden = true; });
  await p.setInputFiles('#pick-folder', zelm);
  await p.waitForSelector('#plan-section:not([hidden])');
  assert.equal(await field(p).inputValue(), 'ХИМИЯ2');
  assert.deepEqual(errors, []);
});
