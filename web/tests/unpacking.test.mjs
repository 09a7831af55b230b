// The page's PACKETS.zip unpacked as she unpacks it: Debian's unzip and
// bsdtar give the converted packet under its Cyrillic name, byte for byte
// zelmconv's; the page says how to unpack it into the Zelm directory, and
// where the browser cannot write into a folder, that it cannot.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { cpSync, copyFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, test } from 'node:test';
import {
  closePages, downloadZip, engine, filesBelow, trackedPage, makePacket, native, nativeBuild, scratch,
} from './support.mjs';

after(closePages);

test('PACKETS.zip unpacks with its Cyrillic names by unzip and by bsdtar, and the page says where to', async () => {
  const { page: p, errors } = await trackedPage();
  const zelm = join(scratch('cyrillic'), 'zelm');
  makePacket('sample', zelm, '--name', 'ФИЗИКА');
  const copy = join(scratch('zelmconv'), 'zelm');
  cpSync(zelm, copy, { recursive: true });
  copyFileSync(join(nativeBuild, 'zelmconv'), join(copy, 'zelmconv'));
  native('./zelmconv', ['PACKETS.1/ФИЗИКА'], copy);
  const expected = filesBelow(join(copy, 'PACKETS'), 'PACKETS/');

  await p.setInputFiles('#pick-folder', zelm);
  await p.waitForSelector('#plan-section:not([hidden])');
  await p.click('#convert');
  await p.waitForSelector('#report-section:not([hidden])');
  // Chromium writes into a folder; Firefox cannot, and the page says so.
  const writer = await p.evaluate(() => Boolean(window.showDirectoryPicker));
  assert.equal(writer, engine === 'chromium');
  assert.equal(await p.isVisible('#write-folder'), writer);
  assert.equal(await p.isHidden('#no-folder-writer'), writer);
  const { path } = await downloadZip(p);
  const unpackers = [
    ['unzip', (dir) => ['unzip', ['-q', path, '-d', dir]]],
    ['bsdtar', (dir) => ['bsdtar', ['-xf', path, '-C', dir]]],
  ];
  for (const [what, command] of unpackers) {
    const dir = scratch(what);
    execFileSync(...command(dir), { env: { ...process.env, LC_ALL: 'C.UTF-8' } });
    const unpacked = filesBelow(dir);
    assert.deepEqual([...unpacked.keys()].sort(), [...expected.keys()].sort(), what);
    for (const [name, bytes] of expected) assert.ok(unpacked.get(name).equals(bytes), `${what}: ${name}`);
  }
  const help = (await p.textContent('#unpack-help')).replace(/\s+/g, ' ');
  assert.match(help, /«Извлечь всё…»/);
  assert.match(help, /укажите каталог Zelm, например C:\\ZELM, и сотрите из конца пути «\\PACKETS»/);
  assert.match(help, /unzip PACKETS\.zip -d ~\/zelm/);
  assert.deepEqual(errors, []);
});

test('a browser that cannot write into a folder is said so, and the zip is offered', async () => {
  const { page: p, errors } = await trackedPage();
  const zelm = join(scratch('no-writer'), 'zelm');
  makePacket('sample', zelm);
  await p.evaluate(() => { delete window.showDirectoryPicker; });
  await p.setInputFiles('#pick-folder', zelm);
  await p.waitForSelector('#plan-section:not([hidden])');
  await p.click('#convert');
  await p.waitForSelector('#report-section:not([hidden])');
  assert.ok(await p.isHidden('#write-folder'));
  assert.equal((await p.textContent('#no-folder-writer')).replace(/\s+/g, ' '), 'Этот браузер не умеет записывать файлы прямо в папку: '
                                                         + 'скачайте .zip и распакуйте его, как сказано ниже.');
  assert.ok(await p.isVisible('#download'));
  assert.deepEqual(errors, []);
});
