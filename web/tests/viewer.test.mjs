// A big packet in the viewer: its title page with the list of its tests,
// then one test at a time, each part the very bytes of zelmview --html's page
// for it; a small packet whole, as zelmview --html shows it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { closePages, makePacket, nativeBuild, scratch, shot, trackedPage } from './support.mjs';

after(closePages);

// zelmview --html of a packet, in pieces: the head, the title page, each test's section, the end.
function nativePage(zelm, packet) {
  const page = execFileSync(join(nativeBuild, 'zelmview'), ['--html', packet],
                            { cwd: zelm, maxBuffer: 1 << 30, env: { ...process.env, LC_ALL: 'C.UTF-8' } });
  const starts = [];
  for (let at = page.indexOf('<section'); at >= 0; at = page.indexOf('<section', at + 1)) starts.push(at);
  const end = page.lastIndexOf('</body>');
  const sections = starts.map((start, i) => page.subarray(start, i + 1 < starts.length ? starts[i + 1] : end));
  return { whole: page, head: page.subarray(0, starts[0]), sections, foot: page.subarray(end) };
}

const srcdoc = (p) => p.$eval('#viewer', (frame) => frame.srcdoc);

test('the maximal packet is shown a test at a time, each part as zelmview --html shows it', async () => {
  const { page: p, errors } = await trackedPage();
  const zelm = join(scratch('maximal'), 'maximal');
  makePacket('maximal', zelm);
  const native = nativePage(zelm, 'PACKETS.1/MAXIMAL.TST');
  assert.equal(native.sections.length, 256);
  await p.setInputFiles('#pick-folder', zelm);
  await p.waitForSelector('#plan-section:not([hidden])', { timeout: 60000 });
  await p.selectOption('#view-file', 'PACKETS.1/MAXIMAL.TST');
  await p.click('#view');
  await p.waitForSelector('#viewer:not([hidden])');
  const title = await srcdoc(p);
  assert.ok(title.length < 4 << 20, `the title page is ${title.length} characters`);
  assert.equal(title, Buffer.concat([native.head, native.sections[0], native.foot]).toString());
  const options = await p.$$eval('#view-test option', (list) => list.map((o) => o.textContent));
  assert.equal(options.length, 256);
  assert.equal(options[0], 'Титульный лист и список тестов');
  assert.equal(options[255], 'Тест 255 из 255 · PACKETS.1/MAXIMAL.255');
  assert.match(await p.textContent('#view-pages'),
               /^Весь пакет при печати — около [\d\s]+ страниц; столько отсюда разом не напечатать: выберите тест и напечатайте его\.$/);
  assert.ok(await p.isDisabled('#print-all'));

  for (const part of [255, 1]) {
    await p.selectOption('#view-test', String(part));
    await p.waitForFunction((n) => document.querySelector('#view-status').textContent.endsWith(`тест ${n} из 255.`), part);
    const html = await srcdoc(p);
    assert.ok(html.length < 4 << 20, `test ${part} is ${html.length} characters`);
    assert.equal(html, Buffer.concat([native.head, native.sections[part], native.foot]).toString(), `test ${part}`);
  }
  assert.ok(await p.isEnabled('#print'));
  await p.$eval('#view-parts', (parts) => parts.scrollIntoView());
  await shot(p, 'viewer-maximal');
  assert.deepEqual(errors, []);
});

test('a small packet is shown whole, and printed whole with a word on its pages', async () => {
  const { page: p, errors } = await trackedPage();
  const zelm = join(scratch('small'), 'samp');
  makePacket('sample', zelm);
  await p.setInputFiles('#pick-folder', zelm);
  await p.waitForSelector('#plan-section:not([hidden])');
  await p.click('#view');
  await p.waitForSelector('#viewer:not([hidden])');
  assert.equal(await srcdoc(p), nativePage(zelm, 'PACKETS.1/PHYSICS.TST').whole.toString());
  assert.ok(await p.isHidden('#view-parts'));
  assert.equal(await p.textContent('#view-pages'), 'Весь пакет при печати — около 4 страниц.');
  assert.deepEqual(errors, []);
});
