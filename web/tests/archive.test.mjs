// A picked zip archive taken only when it is whole: an entry that is
// damaged keeps its packet from converting, a cut archive is said so, names
// that lead out of the archive are left out and named, an entry that would
// unpack past what a packet's file can be is refused at once, and no
// exception reaches her in the engine's words.
import assert from 'node:assert/strict';
import { cpSync, copyFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { constants, deflateRawSync } from 'node:zlib';
import {
  closePages, cp866, crc32, downloadZip, filesBelow, trackedPage, makePacket, native, nativeBuild, runNative, scratch, shot,
  zipArchive,
} from './support.mjs';

after(closePages);
const page = trackedPage;

// Two packets, PHYSICS and БИО, as a zip of DOS names; `change` may alter
// the entry of one file; the expected bytes of БИО come from zelmconv.
function twoPackets() {
  const zelm = join(scratch('two'), 'two');
  makePacket('sample', zelm);
  makePacket('sample', zelm, '--name', 'БИО');
  const files = [...filesBelow(zelm)].map(([path, bytes]) => ({ path, name: cp866(path), bytes }));
  const zip = (change = (file) => file) => zipArchive(files.map((file) => change({ ...file })));
  return { zelm, files, zip };
}

function convertNatively(zelm, ...args) {
  const copy = join(scratch('zelmconv'), 'copy');
  cpSync(zelm, copy, { recursive: true });
  copyFileSync(join(nativeBuild, 'zelmconv'), join(copy, 'zelmconv'));
  native('./zelmconv', args, copy);
  return copy;
}

// Picks the zip and waits for the plan or an error; gives the time from the
// pick (the input's change) to that answer, as the page measures it.
async function pickZip(p, buffer, name = 'two.zip') {
  await p.evaluate(() => {
    document.querySelector('#plan-section').hidden = true;
    document.querySelector('#error').textContent = '';
    document.querySelector('#pick-zip').addEventListener('change', () => { window.pickedAt = performance.now(); },
                                                         { once: true, capture: true });
  });
  await p.setInputFiles('#pick-zip', { name, mimeType: 'application/zip', buffer });
  await p.waitForFunction(() => !document.querySelector('#plan-section').hidden
                                 || document.querySelector('#error').textContent !== '');
  return p.evaluate(() => performance.now() - window.pickedAt);
}

const notes = (p) => p.$$eval('#notes li', (items) => items.map((item) => item.textContent));

test('a damaged entry keeps its packet from converting; the other converts as zelmconv does', async () => {
  const { page: p, errors } = await page();
  const { zelm, zip } = twoPackets();
  const expected = filesBelow(join(convertNatively(zelm, 'PACKETS.1/БИО'), 'PACKETS/БИО'), 'PACKETS/БИО/');
  const intactPlan = runNative('zelmbatch', ['--dry-run', zelm]).out;
  const damaged = 'PACKETS.1/PHYSICS.1';
  const zeros = Buffer.alloc(64 * 1024 * 1024);
  const cases = [
    ['контрольная сумма не сходится', (file) => {
      const bytes = Buffer.from(file.bytes);
      bytes[bytes.length - 3] ^= 1;  // one byte flipped, the check sum of the intact file kept
      return { ...file, bytes, crc: crc32(file.bytes) };
    }],
    // 64 MiB behind the file's own bytes, the file's length declared.
    ['распаковывается больше, чем записано в архиве',
      (file) => ({ ...file, data: deflateRawSync(Buffer.concat([file.bytes, zeros])), size: file.bytes.length })],
    ['распаковывается меньше, чем записано в архиве',
      (file) => ({ ...file, data: deflateRawSync(file.bytes), size: file.bytes.length + 1000 })],
  ];
  for (const [why, change] of cases) {
    const ms = await pickZip(p, zip((file) => (file.path === damaged ? change(file) : file)));
    assert.ok(ms < 2000, `${why}: ${ms} ms`);
    const sentence = `zip-архив повреждён: ${damaged} (${why})`;
    assert.deepEqual(await notes(p), [sentence]);
    const plan = await p.textContent('#plan');
    const expectedPlan = intactPlan.slice(0, intactPlan.indexOf('Итого')).split(zelm).join('two.zip')
      .replace(/ {2}конвертировать: PACKETS\.1\/PHYSICS\.TST .*\n/, `  не конвертировать: PACKETS.1/PHYSICS.TST: ${sentence}\n`);
    assert.equal(plan, expectedPlan, why);
    if (why === 'контрольная сумма не сходится') await shot(p, 'damaged-zip');
  }
  await p.click('#convert');
  await p.waitForSelector('#report-section:not([hidden])');
  const { files } = await downloadZip(p);
  assert.deepEqual([...files.keys()].sort(), [...expected.keys()].sort());
  for (const [path, bytes] of expected) assert.ok(files.get(path).equals(bytes), path);
  assert.match(await p.textContent('#report'), /PHYSICS\.TST.*zip-архив повреждён: PACKETS\.1\/PHYSICS\.1/);
  assert.deepEqual(errors, []);
});

test('a cut archive is said to be damaged or not downloaded whole', async () => {
  const { page: p, errors } = await page();
  const whole = twoPackets().zip();
  for (const length of [Math.floor(whole.length / 2), whole.length - 30]) {
    await pickZip(p, whole.subarray(0, length));
    assert.equal(await p.textContent('#error'), 'Ошибка: zip-архив повреждён или скачан не до конца', `cut at ${length}`);
    assert.ok(await p.isEnabled('[data-picks="pick-zip"]'));
  }
  await pickZip(p, whole);
  assert.match(await p.textContent('#plan'), /конвертировать: PACKETS\.1\/PHYSICS\.TST/);
  assert.deepEqual(errors, []);
});

test('entries whose names lead out of the archive are left out and named, with why', async () => {
  const { page: p, errors } = await page();
  const { zelm, files } = twoPackets();
  const outside = ['../../x', '/abs/x', '..\\..\\w.TST', 'PACKETS.1/../../../y'];
  const zip = zipArchive([...files, ...outside.map((name) => ({ name: Buffer.from(name), bytes: Buffer.from('x') }))]);
  await pickZip(p, zip);
  assert.match(await p.textContent('#picked'), new RegExp(`файлов: ${files.length}\\b`));
  assert.deepEqual(await notes(p), outside.map((name) => `не взят ${name}: имя ведёт за пределы архива`));
  const plan = runNative('zelmbatch', ['--dry-run', zelm]).out;
  assert.equal(await p.textContent('#plan'), plan.slice(0, plan.indexOf('Итого')).split(zelm).join('two.zip'));
  assert.deepEqual(errors, []);
});

// Zeros inside a deflated entry, in pieces of 64 MiB: each piece a deflate
// stream of its own, flushed to a byte and not closed, so that the pieces
// follow each other; a closing empty block ends them.
const piece = deflateRawSync(Buffer.alloc(64 << 20), { finishFlush: constants.Z_SYNC_FLUSH });
const zerosInside = (pieces) => Buffer.concat([...Array(pieces).fill(piece), Buffer.from([1, 0, 0, 0xff, 0xff])]);

test('a zip bomb is refused within seconds, naming the entry, and the page goes on', async (t) => {
  const { page: p, errors } = await page();
  const { files, zip } = twoPackets();
  // 3.5 GB of zeros in 3.4 MB, declared as they are, beside the packets
  // and in place of a test file; and 6 GiB in place of a test file of 1000 bytes.
  const declared = 52 * (64 << 20);
  const zeros = { name: Buffer.from('ZEROS.BIN'), data: zerosInside(52), size: declared, crc: 0 };
  const bombs = {
    'PACKETS.1/PHYSICS.4': { data: zerosInside(96), size: 1000 },
    'PACKETS.1/БИО.2': { data: zerosInside(52), size: declared },
  };
  const bombed = files.map((file) => ({ ...file, ...bombs[file.path] }));
  const first = await pickZip(p, zipArchive([...bombed, zeros]));
  assert.ok(first < 2000, `${first} ms`);
  const tooLarge = 'распакованный он занял бы 3\u00a0489\u00a0660\u00a0928 байт, а файл пакета бывает не больше 654\u00a0664 байт';
  const sentences = ['zip-архив повреждён: PACKETS.1/PHYSICS.4 (распаковывается больше, чем записано в архиве)',
                     `zip-архив повреждён: PACKETS.1/БИО.2 (${tooLarge})`];
  assert.deepEqual(await notes(p), [...sentences, `не взят ZEROS.BIN: ${tooLarge}`]);
  const plan = await p.textContent('#plan');
  assert.ok(plan.includes(`  не конвертировать: PACKETS.1/PHYSICS.TST: ${sentences[0]}\n`), plan);
  assert.ok(plan.includes(`  не конвертировать: PACKETS.1/БИО.TST: ${sentences[1]}\n`), plan);
  await shot(p, 'bomb');
  t.diagnostic(`the bombs refused in ${first.toFixed(0)} ms`);

  // Each entry as large as a packet's file can be, more of them than the
  // page holds: refused before any is unpacked, at the one that passes 512 MiB.
  const largest = 654664;
  const full = deflateRawSync(Buffer.alloc(largest));
  const many = Array.from({ length: 900 }, (_, i) => ({ name: Buffer.from(`PACKETS.1/BIG${i}.1`), data: full, size: largest,
                                                         crc: 0 }));
  const ms = await pickZip(p, zipArchive(many));
  assert.ok(ms < 2000, `${ms} ms`);
  // 820 entries of 654 664 bytes fit into 512 MiB; the 821st does not.
  assert.equal(await p.textContent('#error'), 'Ошибка: zip-архив слишком велик: на PACKETS.1/BIG820.1 распакованное '
                                              + 'превысило бы 512 МБ, больше, чем страница может удержать; '
                                              + 'разбейте архив на части');
  await pickZip(p, zip());
  assert.match(await p.textContent('#plan'), /конвертировать: PACKETS\.1\/PHYSICS\.TST/);
  assert.deepEqual(errors, []);
});

test('an exception inside the worker reaches her as a Russian sentence, and a new worker goes on', async () => {
  const { page: p, errors } = await page();
  await p.evaluate(() => worker.postMessage({ type: 'no such work' }));
  await p.waitForFunction(() => document.querySelector('#error').textContent !== '');
  assert.equal(await p.textContent('#error'), 'Ошибка: внутренняя ошибка страницы. Выберите файлы снова; если ошибка '
                                              + 'повторится, обновите страницу (F5) или конвертируйте эти файлы '
                                              + 'программой zelmbatch');
  await p.waitForFunction(() => !document.querySelector('[data-picks]').disabled);
  await pickZip(p, twoPackets().zip());
  assert.match(await p.textContent('#plan'), /конвертировать: PACKETS\.1\/БИО\.TST/);
  assert.deepEqual(errors, []);
});
