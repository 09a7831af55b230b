// The page's worker: holds the picked Zelm directory in the WebAssembly
// module (an in-memory DOS), makes zelmbatch's plan, converts packet by
// packet with progress, shows a packet as zelmview --html does, and reads and
// writes the zip archives. Everything stays in this worker's memory.
'use strict';

const zelm = ZelmModule();  // compiled as it loads: the module is inside this script
let session = null;
let plan = null;       // zelmbatch's plan as JSON
let converted = [];    // the directories PACKETS/NAME that this run made
let zelmName = '';     // the Zelm directory as the report names it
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
  open({ entries, zip, marks, name, names }) {
    let damaged = [];
    let leftOut = [];
    if (zip) ({ entries, damaged, leftOut } = readZip(zip));
    const top = topFolder([...entries, ...damaged]);
    if (top) name = top;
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
    files = count;
    notes = [...damaged.map((entry) => entry.why), ...leftOut.map(({ name, why }) => `не взят ${name}: ${why}`)];
    handlers.plan({ names });
  },

  // zelmbatch's plan, with the names given as its --name gives them.
  plan({ names }) {
    const made = session.plan(zelmName, names);
    if (made.error !== undefined) {
      postMessage({ type: 'names', message: made.error });
      return;
    }
    plan = JSON.parse(made.json);
    postMessage({ type: 'plan', name: zelmName, files, notes, text: made.text, plan });
  },

  // Converts, in the plan's order, every packet that the plan converts.
  convert() {
    converted = [];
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
      if (result.status === 'converted') converted.push(result.target.slice(0, result.target.lastIndexOf('/')));
      postMessage({ type: 'result', index, text: outcome.text, ok: outcome.exitCode === 0,
                    ms: performance.now() - started });
    });
    const summary = session.summary();
    plan = JSON.parse(summary.json);
    postMessage({ type: 'done', summary: summary.text, plan, outputs: outputPaths() });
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

  // A packet file as zelmview --html shows it, ready to print.
  view({ path }) {
    const shown = session.view(['--html', path]);
    postMessage({ type: 'view', path, html: shown.out, errors: shown.errors, exitCode: shown.exitCode });
  },
};

const outputPaths = () => converted.flatMap((directory) => session.files(directory));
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
