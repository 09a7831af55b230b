// What the page's tests share: where the page and the native programs are,
// Debian's chromium opening the page from file:// as a user does, packets
// laid out by zelm_make_packet, zip archives as DOS archivers wrote them,
// and the native programs run on the same files for the expected bytes.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { inflateRawSync } from 'node:zlib';
import { chromium } from 'playwright-core';
import { firefoxPage } from './firefox.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const pagePath = process.env.ZELM_PAGE || join(root, 'build-wasm/page/zelmconv.html');
export const nativeBuild = process.env.ZELM_NATIVE_BUILD || join(root, 'build');
// The screenshots of the page's states, beside the page in the build tree.
export const artifacts = process.env.ZELM_PAGE_ARTIFACTS || join(dirname(pagePath), 'test-artifacts');
mkdirSync(artifacts, { recursive: true });

// A new scratch directory; removeScratch() removes them all.
const scratches = [];
export function scratch(what) {
  scratches.push(mkdtempSync(join(tmpdir(), `zelm-page-${what}-`)));
  return scratches.at(-1);
}
export function removeScratch() {
  for (const dir of scratches.splice(0)) rmSync(dir, { recursive: true, force: true });
}

// The native programs as the user runs them (UTF-8 out); "./zelmconv" is
// the copy in the directory `cwd`.
export function native(program, args, cwd) {
  const path = program.startsWith('./') ? program : join(nativeBuild, program);
  return execFileSync(path, args, { cwd, env: { ...process.env, LC_ALL: 'C.UTF-8' } });
}

export function runNative(program, args, cwd) {
  try {
    return { code: 0, out: native(program, args, cwd).toString() };
  } catch (error) {
    if (error.status === undefined || error.status === null) throw error;
    return { code: error.status, out: error.stdout.toString() };
  }
}

export function makePacket(kind, dir, ...options) {
  native('zelm_make_packet', [...options, kind, dir]);
}

// Every file below a directory: relative path (UTF-8, "/") -> bytes.
export function filesBelow(dir, prefix = '') {
  const out = new Map();
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) for (const [k, v] of filesBelow(path, prefix + name + '/')) out.set(k, v);
    else out.set(prefix + name, readFileSync(path));
  }
  return out;
}

// Code page 866 for the letters DOS names hold.
export function cp866(text) {
  const bytes = [];
  for (const ch of text) {
    const c = ch.codePointAt(0);
    if (c < 0x80) bytes.push(c);
    else if (c >= 0x410 && c <= 0x43f) bytes.push(c - 0x410 + 0x80);
    else if (c >= 0x440 && c <= 0x44f) bytes.push(c - 0x440 + 0xe0);
    else if (c === 0x401) bytes.push(0xf0);
    else if (c === 0x451) bytes.push(0xf1);
    else throw new Error(`no code page 866 form for ${ch}`);
  }
  return Buffer.from(bytes);
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
export function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// A zip archive, names in raw bytes and no UTF-8 flag, as a DOS archiver
// made it. An entry is { name, bytes } (stored), or { name, data } with
// data deflated already; `crc` and `size` say what the archive claims,
// where it lies.
export function zipArchive(files) {
  // The method, check sum, both sizes and the name's length, as both
  // headers of an entry hold them.
  const fields = (header, at, file, data) => {
    header.writeUInt16LE(file.data ? 8 : 0, at);
    header.writeUInt32LE(file.crc ?? crc32(file.bytes), at + 6);
    header.writeUInt32LE(data.length, at + 10);
    header.writeUInt32LE(file.size ?? file.bytes.length, at + 14);
    header.writeUInt16LE(file.name.length, at + 18);
  };
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const file of files) {
    const data = file.data || file.bytes;
    const head = Buffer.alloc(30);
    head.writeUInt32LE(0x04034b50, 0);
    head.writeUInt16LE(20, 4);
    fields(head, 8, file, data);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(20, 6);
    fields(central, 10, file, data);
    central.writeUInt32LE(offset, 42);
    locals.push(head, file.name, data);
    centrals.push(central, file.name);
    offset += 30 + file.name.length + data.length;
  }
  const directory = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(files.length, 8);
  end.writeUInt16LE(files.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directory, end]);
}
export const dosZip = zipArchive;

// The files of a zip archive that the page wrote (names in UTF-8 or ASCII).
export function unzip(buffer) {
  const out = new Map();
  let end = buffer.length - 22;
  while (buffer.readUInt32LE(end) !== 0x06054b50) --end;
  let at = buffer.readUInt32LE(end + 16);
  for (let k = buffer.readUInt16LE(end + 10); k > 0; --k) {
    const method = buffer.readUInt16LE(at + 10);
    const size = buffer.readUInt32LE(at + 20);
    const nameLength = buffer.readUInt16LE(at + 28);
    const name = buffer.subarray(at + 46, at + 46 + nameLength).toString('utf8');
    const local = buffer.readUInt32LE(at + 42);
    const data = local + 30 + buffer.readUInt16LE(local + 26) + buffer.readUInt16LE(local + 28);
    const raw = buffer.subarray(data, data + size);
    out.set(name, method === 0 ? Buffer.from(raw) : inflateRawSync(raw));
    at += 46 + nameLength + buffer.readUInt16LE(at + 30) + buffer.readUInt16LE(at + 32);
  }
  return out;
}


// The engine the tests run in: chromium (playwright-core) or firefox
// (firefox-esr through puppeteer-core, with the same calls).
export const engine = process.env.ZELM_BROWSER || 'chromium';

// The page opened from file:// as a user opens it, in a browser of its own
// context; every request it makes is kept.
export async function openPage() {
  let session;
  if (engine === 'firefox') session = await firefoxPage();
  else {
    const browser = await chromium.launch({ executablePath: process.env.ZELM_CHROMIUM || '/usr/bin/chromium',
                                            args: ['--no-sandbox'] });
    const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1100, height: 900 } });
    session = { browser, page: await context.newPage(), requests: [], errors: [] };
    session.page.on('request', (request) => session.requests.push(request.url()));
    session.page.on('pageerror', (error) => session.errors.push(String(error)));
  }
  const { page } = session;
  const started = performance.now();
  await page.goto(pathToFileURL(pagePath).href);
  // Ready once the worker has compiled the module and the buttons are on.
  await page.waitForFunction(() => !document.querySelector('[data-picks]').disabled);
  return { ...session, loadMs: performance.now() - started };
}

export async function shot(page, name) {
  await page.screenshot({ path: join(artifacts, engine === 'chromium' ? `${name}.png` : `${name}-${engine}.png`), fullPage: true });
}

// The page's zip, downloaded as she downloads it.
export async function downloadZip(page) {
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
  const path = join(scratch('download'), download.suggestedFilename());
  await download.saveAs(path);
  return { name: download.suggestedFilename(), path, files: unzip(readFileSync(path)) };
}

// A page for one test, closed with the others by closePages(), which
// removes the scratch directories too.
const pages = [];
export async function trackedPage() {
  pages.push(await openPage());
  return pages.at(-1);
}
export async function closePages() {
  const closing = pages.splice(0);
  for (const { browser } of closing) await browser.close();
  // Firefox's one browser for all the file's pages, once they are closed.
  if (closing.length && closing[0].closeAll) await closing[0].closeAll();
  removeScratch();
}

// The files the page's zip holds below PACKETS/NAME, against those on disk.
export function assertSameFiles(zipped, zelm, names) {
  const expected = new Map();
  for (const name of names)
    for (const [path, bytes] of filesBelow(join(zelm, 'PACKETS', name), `PACKETS/${name}/`)) expected.set(path, bytes);
  assert.deepEqual([...zipped.keys()].sort(), [...expected.keys()].sort());
  for (const [path, bytes] of expected) assert.ok(zipped.get(path).equals(bytes), `${path} differs from zelmconv's`);
}
