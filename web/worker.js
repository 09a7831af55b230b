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
let notes = [];        // the entries of a zip not taken as they are, each with why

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
    let damaged = [];
    let leftOut = [];
    if (zip) ({ entries, damaged, leftOut } = readZip(zip));
    const top = topFolder([...entries, ...damaged]);
    if (top) name = zip ? `${name}/${top}` : top;
    if (session) session.delete();
    session = new zelm.Session();
    converted = [];
    let count = 0;
    const inZelm = (path) => (top ? path.slice(top.length + 1) : path);
    const isMarks = (path) => path.toUpperCase() === 'MARKS.ZL';
    for (const entry of entries) {
      const path = inZelm(entry.path);
      if (marks && isMarks(path)) continue;  // the one picked separately wins
      if (session.put(path, new Uint8Array(entry.bytes))) ++count;
      else leftOut.push({ name: entry.path, why: 'такое имя не годится для DOS' });
    }
    // A damaged file of a packet is put in as it came, so that its packet
    // is found, and refused; a damaged MARKS.ZL is not taken.
    for (const entry of damaged) {
      const path = inZelm(entry.path);
      if (!isMarks(path) && session.put(path, entry.bytes)) session.markDamaged(path, entry.why);
    }
    if (marks) session.put('MARKS.ZL', new Uint8Array(marks));
    zelmName = name;
    marksName = marks ? marksPicked : '';
    files = count;
    notes = [...damaged.map((entry) => entry.why), ...leftOut.map(({ name, why }) => `не взят ${name}: ${why}`)];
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
    postMessage({ type: answer, name: zelmName, files, notes, text: made.text, plan, proposed: made.proposed, converted });
    return true;
  },

  // The plan with these names: the one made last when it had the same, else made anew.
  replan(names, answer) {
    if (!planned || planned.names !== JSON.stringify(names)) return handlers.plan({ names }, answer);
    postMessage({ type: answer, name: zelmName, files, notes, text: planned.text, plan, proposed: planned.proposed, converted });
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
    // Made by Unix, read and write for her (and the archive bit for
    // Windows): with the UTF-8 flag that fflate sets, Debian's unzip then
    // keeps Cyrillic names as they are, and every other unpacker does too.
    const unix = { level: 1, os: 3, attrs: (0o100644 << 16) | 0x20 };
    for (const { path, bytes } of outputs()) files[path] = [bytes, unix];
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

// What went wrong, as a sentence that says what to do: a refusal as it is,
// anything else (the module's own exception, memory that ran out) in words of
// the page, never the engine's. After those the page starts a new worker.
function failure(error) {
  if (error instanceof Refusal) return { message: error.message, restart: false };
  console.error(error);
  const text = String((error && error.message) || error);
  if (error instanceof RangeError || /memory|alloc|OOM/i.test(text))
    return { message: 'не хватило памяти для этих файлов. Закройте другие вкладки и выберите файлы снова; '
                      + 'большой каталог конвертируйте по частям или программой zelmbatch', restart: true };
  return { message: 'внутренняя ошибка страницы. Выберите файлы снова; если ошибка повторится, '
                    + 'обновите страницу (F5) или конвертируйте эти файлы программой zelmbatch', restart: true };
}

onmessage = (event) => {
  try {
    handlers[event.data.type](event.data);
  } catch (error) {
    postMessage({ type: 'error', ...failure(error) });
  }
};
postMessage({ type: 'ready' });
