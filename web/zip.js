// Reading a picked zip archive in the worker: an entry is taken only when it
// is whole (its check sum and unpacked length those of the central
// directory), inflated as a stream that stops at a bound, and an entry whose
// name leads out of the archive is left out and named. A refusal of the whole
// archive is a Refusal: a Russian sentence that the page shows as it is.
'use strict';

class Refusal extends Error {}

const cp866 = new TextDecoder('ibm866');
const utf8 = new TextDecoder('utf-8');

// No file of a packet can be larger than a test file of 255 questions of
// eight texts of 255 characters with 255 marks of two such texts, in the
// larger {2.10 beta 2} layout: header 59, its three texts 768, the question
// list 8 + 255 x 2052, the marks 8 + 255 x 512 + 1.
const largestPacketFile = 59 + 768 + 8 + 255 * 2052 + 8 + 255 * 512 + 1;  // 654 664 bytes
// All entries unpacked together, at most: the page holds them twice (here
// and in the module's DOS) and the converted packets beside them.
const largestArchive = 512 * 1024 * 1024;
const megabytes = (bytes) => `${Math.round(bytes / (1024 * 1024))} МБ`;
const groupDigits = (n) => String(n).replace(/\B(?=(\d{3})+(?!\d))/g, '\u00a0');  // kept on one line

const crcTable = (() => {
  const table = new Int32Array(256);
  for (let n = 0; n < 256; ++n) {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c;
  }
  return table;
})();

function crc32(bytes) {
  let c = -1;
  for (let i = 0; i < bytes.length; ++i) c = crcTable[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ -1) >>> 0;
}

// The name as a path inside the archive, or null where it leads out of it
// (an absolute path, a drive, a "..").
function insideName(name) {
  if (/^[\\/]/.test(name) || /^[A-Za-z]:/.test(name)) return null;
  const parts = name.split(/[\\/]/).filter((part) => part !== '' && part !== '.');
  return parts.includes('..') ? null : parts.join('/');
}

// Inflates `raw`, a piece at a time, into at most `size` bytes; null when
// it would give more. A piece of 8 KiB unpacks to 8 MiB at the most.
function inflateBounded(raw, size) {
  const out = new Uint8Array(size);
  let length = 0;
  let over = false;
  const inflater = new fflate.Inflate((chunk) => {
    if (over || length + chunk.length > size) {
      over = true;
      return;
    }
    out.set(chunk, length);
    length += chunk.length;
  });
  const piece = 8192;
  for (let at = 0; at < raw.length && !over; at += piece)
    inflater.push(raw.subarray(at, at + piece), at + piece >= raw.length);
  if (over) return null;
  return length === size ? out : out.subarray(0, length);
}

// The archive's entries: { entries: [{ path, bytes }], damaged: [{ path,
// bytes, why }], leftOut: [{ name, why }] }. Damaged entries are whole
// sentences; `bytes` is what came out of them, so that the packet that owns
// one is found and refused.
function readZip(buffer) {
  const bytes = new Uint8Array(buffer);
  const view = new DataView(buffer);
  const damagedArchive = 'zip-архив повреждён или скачан не до конца';
  let end = -1;
  for (let i = bytes.length - 22; i >= Math.max(0, bytes.length - 22 - 65535); --i) {
    if (view.getUint32(i, true) === 0x06054b50) {
      end = i;
      break;
    }
  }
  if (end < 0) {
    // An archive's first entry with no end: cut short.
    if (bytes.length >= 4 && view.getUint32(0, true) === 0x04034b50) throw new Refusal(damagedArchive);
    throw new Refusal('это не zip-архив');
  }
  // The central directory first: what each entry claims, and the whole
  // archive's bound checked before anything is unpacked.
  const count = view.getUint16(end + 10, true);
  let at = view.getUint32(end + 16, true);
  const result = { entries: [], damaged: [], leftOut: [] };
  const taken = [];
  let unpacked = 0;
  for (let k = 0; k < count; ++k) {
    if (at + 46 > end || view.getUint32(at, true) !== 0x02014b50) throw new Refusal(damagedArchive);
    const flags = view.getUint16(at + 8, true);
    const nameLength = view.getUint16(at + 28, true);
    if (at + 46 + nameLength > end) throw new Refusal(damagedArchive);
    const entry = {
      method: view.getUint16(at + 10, true),
      crc: view.getUint32(at + 16, true),
      compressed: view.getUint32(at + 20, true),
      size: view.getUint32(at + 24, true),
      local: view.getUint32(at + 42, true),
      order: k,
    };
    const name = (flags & 0x800 ? utf8 : cp866).decode(bytes.subarray(at + 46, at + 46 + nameLength));
    at += 46 + nameLength + view.getUint16(at + 30, true) + view.getUint16(at + 32, true);
    if (/[\\/]$/.test(name)) continue;
    entry.path = insideName(name);
    if (entry.path === null) {
      result.leftOut.push({ name, why: 'имя ведёт за пределы архива' });
      continue;
    }
    const path = entry.path;
    if (flags & 1) throw new Refusal(`${path}: файл в архиве зашифрован; распакуйте архив сами и выберите папку`);
    if (entry.method !== 0 && entry.method !== 8)
      throw new Refusal(`${path}: такой способ сжатия (${entry.method}) страница не знает; `
                        + 'распакуйте архив сами и выберите папку');
    if (entry.size > largestPacketFile) {
      const why = `распакованный он занял бы ${groupDigits(entry.size)} байт, а файл пакета бывает не больше `
                  + `${groupDigits(largestPacketFile)} байт`;
      // Named as a file of a packet, it is not unpacked either, and its packet is refused.
      if (/\.(TST|\d{1,3})$/i.test(path))
        result.damaged.push({ order: k, path, bytes: new Uint8Array(0), why: `zip-архив повреждён: ${path} (${why})` });
      else result.leftOut.push({ name: path, why });
      continue;
    }
    unpacked += entry.size;
    if (unpacked > largestArchive)
      throw new Refusal(`zip-архив слишком велик: на ${path} распакованное превысило бы ${megabytes(largestArchive)}, `
                        + 'больше, чем страница может удержать; разбейте архив на части');
    taken.push(entry);
  }

  // Then each entry, unpacked to no more than it claims.
  for (const { path, method, crc, compressed, size, local, order } of taken) {
    if (local + 30 > bytes.length || view.getUint32(local, true) !== 0x04034b50) throw new Refusal(damagedArchive);
    const data = local + 30 + view.getUint16(local + 26, true) + view.getUint16(local + 28, true);
    if (data + compressed > bytes.length) throw new Refusal(damagedArchive);
    const raw = bytes.subarray(data, data + compressed);
    let content;
    if (method === 0) content = raw.slice();
    else {
      try {
        content = inflateBounded(raw, size);
      } catch {
        content = new Uint8Array(0);  // the compressed data itself is broken
      }
    }
    const damaged = (why) => result.damaged.push({ order, path, bytes: content || new Uint8Array(0),
                                                   why: `zip-архив повреждён: ${path} (${why})` });
    if (content === null) damaged('распаковывается больше, чем записано в архиве');
    else if (content.length !== size) damaged('распаковывается меньше, чем записано в архиве');
    else if (crc32(content) !== crc) damaged('контрольная сумма не сходится');
    else result.entries.push({ path, bytes: content });
  }
  result.damaged.sort((a, b) => a.order - b.order);  // in the archive's order
  return result;
}
