// The page's worker: holds the picked Zelm directory in the WebAssembly
// module (an in-memory DOS), makes zelmbatch's plan, converts packet by
// packet with progress, shows a packet as zelmview --html does, and reads and
// writes the zip archives. Everything stays in this worker's memory.
'use strict';

const zelm = ZelmModule();  // compiled as it loads: the module is inside this script
let session = null;
let plan = null;       // zelmbatch's plan as JSON
let planned = null;    // the names it was made with and its texts
let converted = [];    // the new packet files PACKETS/NAME/NAME.TST that the runs since the pick made
let zelmName = '';     // the Zelm directory as the report names it
let marksName = '';    // MARKS.ZL as the report names it; the Zelm directory's own when empty
let files = 0;         // how many files were picked

const cp866 = new TextDecoder('ibm866');
const utf8 = new TextDecoder('utf-8');

// The files of a zip archive: names in code page 866, as DOS archivers wrote
// them, or UTF-8 where the entry's flag says so.
function readZip(buffer) {
  const bytes = new Uint8Array(buffer);
  const view = new DataView(buffer);
  let end = -1;
  for (let i = bytes.length - 22; i >= Math.max(0, bytes.length - 22 - 65535); --i) {
    if (view.getUint32(i, true) === 0x06054b50) {
      end = i;
      break;
    }
  }
  if (end < 0) throw new Error('это не zip-архив');
  const count = view.getUint16(end + 10, true);
  let at = view.getUint32(end + 16, true);
  const entries = [];
  for (let k = 0; k < count; ++k) {
    if (at + 46 > bytes.length || view.getUint32(at, true) !== 0x02014b50) throw new Error('zip-архив повреждён');
    const flags = view.getUint16(at + 8, true);
    const method = view.getUint16(at + 10, true);
    const compressed = view.getUint32(at + 20, true);
    const size = view.getUint32(at + 24, true);
    const nameLength = view.getUint16(at + 28, true);
    const skip = view.getUint16(at + 30, true) + view.getUint16(at + 32, true);
    const local = view.getUint32(at + 42, true);
    const name = (flags & 0x800 ? utf8 : cp866).decode(bytes.subarray(at + 46, at + 46 + nameLength)).replace(/\\/g, '/');
    at += 46 + nameLength + skip;
    if (name.endsWith('/')) continue;
    if (flags & 1) throw new Error(`${name}: файл в архиве зашифрован`);
    const data = local + 30 + view.getUint16(local + 26, true) + view.getUint16(local + 28, true);
    const raw = bytes.subarray(data, data + compressed);
    let content;
    if (method === 0) content = raw.slice();
    else if (method === 8) content = fflate.inflateSync(raw, { out: new Uint8Array(size) });
    else throw new Error(`${name}: такой способ сжатия (${method}) не поддерживается`);
    entries.push({ path: name, bytes: content });
  }
  return entries;
}

const isPacketDirectory = (name) => /\.[123]$/.test(name);

// When every file lies in one folder that is not itself a directory of
// packets, that folder is the Zelm directory.
function topFolder(entries) {
  const first = entries.length ? entries[0].path.split('/')[0] : '';
  if (!first || isPacketDirectory(first)) return '';
  return entries.every((e) => e.path.startsWith(first + '/')) ? first : '';
}

const handlers = {
  open({ entries, zip, marks, marksName: marksPicked, name, names }) {
    if (zip) entries = readZip(zip);
    const top = topFolder(entries);
    if (top) name = zip ? `${name}/${top}` : top;
    if (session) session.delete();
    session = new zelm.Session();
    converted = [];
    let count = 0;
    for (const entry of entries) {
      const path = top ? entry.path.slice(top.length + 1) : entry.path;
      if (marks && path.toUpperCase() === 'MARKS.ZL') continue;  // the one picked separately wins
      if (session.put(path, new Uint8Array(entry.bytes))) ++count;
    }
    if (marks) session.put('MARKS.ZL', new Uint8Array(marks));
    zelmName = name;
    marksName = marks ? marksPicked : '';
    files = count;
    handlers.plan({ names });
  },

  // zelmbatch's plan, with the names given as its --name gives them;
  // `answer` is the message that carries it. Gives whether it was made.
  plan({ names }, answer = 'plan') {
    const made = session.plan(zelmName, names, marksName);
    if (made.error !== undefined) {
      planned = null;
      postMessage({ type: 'names', message: made.error });
      return false;
    }
    plan = JSON.parse(made.json);
    planned = { names: JSON.stringify(names), text: made.text, proposed: made.proposed };
    postMessage({ type: answer, name: zelmName, files, text: made.text, plan, proposed: made.proposed, converted });
    return true;
  },

  // The plan with these names: the one made last when it had the same, else made anew.
  replan(names, answer) {
    if (!planned || planned.names !== JSON.stringify(names)) return handlers.plan({ names }, answer);
    postMessage({ type: answer, name: zelmName, files, text: planned.text, plan, proposed: planned.proposed, converted });
    return true;
  },

  // Converts, in the plan's order, every packet that the plan with the
  // names as typed converts; then plans anew what is left.
  convert({ names }) {
    if (!handlers.replan(names, 'converting')) return;
    plan.packets.forEach((packet, index) => {
      if (packet.action !== 'convert' && packet.action !== 'replace') {
        postMessage({ type: 'result', index, text: session.result(index).text });
        return;
      }
      postMessage({ type: 'progress', index, done: 0, total: packet.tests });
      const started = performance.now();
      const outcome = session.convertPacket(index, (done) =>
        postMessage({ type: 'progress', index, done, total: packet.tests }));
      plan = JSON.parse(outcome.json);
      const result = plan.packets[index];
      if (result.status === 'converted' && !converted.includes(result.target)) converted.push(result.target);
      postMessage({ type: 'result', index, text: outcome.text, ok: outcome.exitCode === 0,
                    ms: performance.now() - started });
    });
    const summary = session.summary();
    plan = JSON.parse(summary.json);
    postMessage({ type: 'done', summary: summary.text, plan, json: summary.json, outputs: outputPaths() });
    handlers.plan({ names });
  },

  // The converted packets as one zip: PACKETS/NAME/...
  zip() {
    const files = {};
    for (const { path, bytes } of outputs()) files[path] = [bytes, { level: 1 }];
    const archive = fflate.zipSync(files);
    postMessage({ type: 'zip', archive }, [archive.buffer]);
  },

  // The converted packets' files, for writing into a folder.
  files() {
    const list = outputs();
    postMessage({ type: 'files', files: list }, list.map((f) => f.bytes.buffer));
  },

  // A packet file as zelmview --html shows it, ready to print: a packet
  // too big for one page (its tests more than kWholeBytes) a part at a time.
  view({ path, part, whole, print }) {
    const packet = /\.TST$/i.test(path) ? packetOutline(path) : null;
    const fits = !packet || packet.bytes <= kWholeBytes;
    const answer = { type: 'view', path, print, whole: fits, tests: packet && packet.tests, pages: packet && packet.pages };
    if (fits && (whole || part === undefined || !packet)) {
      const shown = session.view(['--html', path]);
      postMessage({ ...answer, html: shown.out, errors: shown.errors, exitCode: shown.exitCode });
      return;
    }
    const shown = session.viewPart(path, part || 0);
    postMessage({ ...answer, part: part || 0, first: part === undefined, html: shown.out, errors: shown.errors,
                  exitCode: shown.exitCode });
  },
};

// A packet's test files shown whole on one page at most this big (the page
// is about twice as big): bigger, it is shown a test at a time.
const kWholeBytes = 2 * 1024 * 1024;
// A printed A4 page holds about this much of a test file's texts.
const kBytesPerPage = 3000;

// The test files of a packet, their bytes, and about how many pages it prints on.
function packetOutline(path) {
  const listed = session.view(['--json', path]);
  let items = [];
  try {
    items = JSON.parse(listed.out).testList.items;
  } catch {
    return null;  // not read as a packet: zelmview's page says why
  }
  const tests = items.map((item) => item.file || '');
  let bytes = 0;
  let pages = 1;  // the title page
  for (const file of tests) {
    const size = Math.max(0, session.size(file));
    bytes += size;
    pages += Math.max(1, Math.ceil(size / kBytesPerPage));
  }
  return { tests, bytes, pages };
}

const outputPaths = () => converted.flatMap((target) => session.files(target.slice(0, target.lastIndexOf('/'))));
const outputs = () => outputPaths().map((path) => ({ path, bytes: session.take(path) }));

onmessage = (event) => {
  try {
    handlers[event.data.type](event.data);
  } catch (error) {
    postMessage({ type: 'error', message: String((error && error.message) || error) });
  }
};
postMessage({ type: 'ready' });
