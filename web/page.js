// The page: picking the files, the plan, the conversion's progress, the
// report, the viewer, saving. The work itself runs in the worker, whose
// source is inlined in this page (a page from file:// may load no script).
'use strict';

const $ = (id) => document.getElementById(id);
const workerSource = URL.createObjectURL(new Blob([$('worker-source').textContent], { type: 'text/javascript' }));
let worker = null;

const state = { name: '', entries: null, zip: null, marks: null, names: {}, plan: null, planText: '', lines: [] };

function showError(message) {
  $('error').textContent = message ? 'Ошибка: ' + message : '';
}

function busy(on) {
  for (const button of document.querySelectorAll('button:not(#cancel)')) button.disabled = on;
  if (!on) $('print').disabled = !$('viewer').srcdoc;
  if (!on) working(false);
}

// ---- Picking --------------------------------------------------------------

for (const button of document.querySelectorAll('[data-picks]'))
  button.addEventListener('click', () => $(button.dataset.picks).click());

// What the page shows while it reads the picked files or the worker works
// on them: a bar (a count of files where there is one) and `Отменить`.
function working(on, text = '', done = null, total = null) {
  $('working').hidden = !on;
  $('working-text').textContent = text;
  const bar = $('working-bar');
  if (total === null) bar.removeAttribute('value');  // a bar without an end: the browser's own motion
  else Object.assign(bar, { max: Math.max(total, 1), value: done });
}

// A read under way: each pick gets a new number, and a read whose number is
// no longer the last was cancelled or overtaken; its files are dropped.
let reading = 0;
let beforePick = null;  // the page as it was before the pick under way

function startReading() {
  beforePick = {
    hidden: ['plan-section', 'progress-section', 'report-section', 'view-section'].map((id) => $(id).hidden),
    picked: $('picked').textContent,
    error: $('error').textContent,
  };
  showError('');
  busy(true);
  return ++reading;
}

async function readFiles(files, pathOf, pick) {
  const entries = [];
  let total = 0;
  for (const file of files) total += file.size;
  if (total > largestPick) throw new PickRefused(`в выбранных файлах ${megabytes(total)}, больше, чем страница может `
                                                  + `удержать (${megabytes(largestPick)}); выберите часть каталога`);
  for (const [index, file] of files.entries()) {
    working(true, `Читаю файлы: ${index} из ${files.length}…`, index, files.length);
    const bytes = await file.arrayBuffer();
    if (pick !== reading) return null;
    entries.push({ path: pathOf(file), bytes });
  }
  return entries;
}

class PickRefused extends Error {}
// As much as a zip may unpack to: what the page can hold of picked files.
const largestPick = 512 * 1024 * 1024;
const megabytes = (bytes) => `${Math.round(bytes / (1024 * 1024))} МБ`;
const nothingPicked = 'в папке нет файлов, или браузер не дал их прочесть: выберите другую папку или .zip-архив';

// Reads what was picked (`read` gives the files, or null when cancelled)
// and opens it; a pick that gives nothing is said so.
async function pickWith(read) {
  const pick = startReading();
  try {
    const picked = await read(pick);
    if (pick !== reading) return;
    if (!picked) throw new PickRefused(nothingPicked);
    working(true, 'Разбираю файлы…');
    openPicked(...picked);
  } catch (error) {
    if (pick !== reading) return;
    busy(false);
    showError(error instanceof PickRefused ? error.message
      : 'браузер не дал прочесть выбранные файлы; выберите их снова');
    $('picked').textContent = '';
  }
}

$('pick-folder').addEventListener('change', (event) => {
  const files = [...event.target.files];
  event.target.value = '';
  pickWith(async (pick) => {
    if (!files.length) return null;
    const name = files[0].webkitRelativePath.split('/')[0];
    const strip = (file) => (file.webkitRelativePath || file.name).split('/').slice(1).join('/');
    const entries = await readFiles(files, strip, pick);
    return entries && [name, entries, null];
  });
});

async function readZipFile(file, pick) {
  if (file.size > largestPick)
    throw new PickRefused(`zip-архив больше ${megabytes(largestPick)}: страница столько не удержит; разбейте его на части`);
  working(true, `Читаю ${file.name}…`);
  const bytes = await file.arrayBuffer();
  return pick === reading ? [file.name.replace(/\.zip$/i, ''), null, bytes] : null;
}

$('pick-zip').addEventListener('change', (event) => {
  const file = event.target.files[0];
  event.target.value = '';
  if (file) pickWith((pick) => readZipFile(file, pick));
});

$('pick-marks').addEventListener('change', async (event) => {
  const file = event.target.files[0];
  if (!file) return;
  state.marks = await file.arrayBuffer();
  event.target.value = '';
  if (state.entries || state.zip) reopen();
  else $('picked').textContent = 'MARKS.ZL выбран отдельно; теперь выберите папку или архив.';
});

// A dropped folder: every file below it, by path.
function readTree(entry, prefix, out) {
  return new Promise((resolve, reject) => {
    if (entry.isFile) {
      entry.file((file) => {
        out.push({ file, path: prefix + file.name });
        resolve();
      }, reject);
      return;
    }
    const reader = entry.createReader();
    const batch = () => reader.readEntries(async (children) => {
      if (!children.length) return resolve();
      for (const child of children) await readTree(child, prefix + entry.name + '/', out);
      batch();
    }, reject);
    batch();
  });
}

const drop = $('drop');
drop.addEventListener('dragover', (event) => {
  event.preventDefault();
  drop.classList.add('over');
});
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  const items = [...event.dataTransfer.items].map((item) => item.webkitGetAsEntry()).filter(Boolean);
  const files = [...event.dataTransfer.files];
  if (files.length === 1 && !(items.length && items[0].isDirectory) && /\.zip$/i.test(files[0].name)) {
    pickWith((pick) => readZipFile(files[0], pick));
    return;
  }
  pickWith(async (pick) => {
    const found = [];
    for (const item of items) await readTree(item, '', found);
    // Files that come without entries (a browser that gives none) lie at the top.
    if (!items.length) for (const file of files) found.push({ file, path: file.name });
    if (!found.length) return null;
    // One folder dropped: it is the Zelm directory.
    const folder = items.length === 1 && items[0].isDirectory ? items[0].name : '';
    const paths = new Map(found.map(({ file, path }) => [file, folder ? path.slice(folder.length + 1) : path]));
    const entries = await readFiles(found.map(({ file }) => file), (file) => paths.get(file), pick);
    return entries && [folder || 'перетащенные файлы', entries, null];
  });
});

// `Отменить`: a read is dropped and the page is as before the pick; work
// in the worker is stopped with the worker itself, and the page is as
// before any pick.
$('cancel').addEventListener('click', () => {
  ++reading;
  if (!worker.idle) {
    startWorker();
    Object.assign(state, { name: '', entries: null, zip: null, names: {}, plan: null, planText: '', lines: [] });
    for (const id of ['plan-section', 'progress-section', 'report-section', 'view-section']) $(id).hidden = true;
    showNotes([]);
    $('picked').textContent = 'Отменено: файлы не выбраны.';
    showError('');
    working(false);
    return;
  }
  ['plan-section', 'progress-section', 'report-section', 'view-section'].forEach((id, i) => { $(id).hidden = beforePick.hidden[i]; });
  $('picked').textContent = beforePick.picked;
  $('error').textContent = beforePick.error;
  busy(false);
});

// The entries of a zip that were not taken as they came, each with why.
function showNotes(notes) {
  const list = $('notes');
  list.replaceChildren(...notes.map((note) => Object.assign(document.createElement('li'), { textContent: note })));
  list.hidden = !notes.length;
}

function openPicked(name, entries, zip) {
  Object.assign(state, { name, entries, zip, names: {} });
  reopen();
}

function reopen() {
  showError('');
  for (const id of ['plan-section', 'progress-section', 'report-section', 'view-section']) $(id).hidden = true;
  $('picked').textContent = 'Читаю файлы…';
  busy(true);
  working(true, 'Разбираю файлы…');
  // Copies: the picked files stay here, to be planned anew with another MARKS.ZL.
  const entries = state.entries && state.entries.map((e) => ({ path: e.path, bytes: e.bytes.slice(0) }));
  const zip = state.zip && state.zip.slice(0);
  const marks = state.marks && state.marks.slice(0);
  const moved = [...(entries || []).map((e) => e.bytes), zip, marks].filter(Boolean);
  tell({ type: 'open', name: state.name, entries, zip, marks, names: state.names }, moved);
}

// ---- The plan ---------------------------------------------------------------

function showPlan({ name, files, notes, text, plan }) {
  showNotes(notes);
  Object.assign(state, { name, plan, planText: text, lines: [] });
  $('picked').textContent = `Выбрано: «${name}», файлов: ${files}` + (state.marks ? '; MARKS.ZL выбран отдельно.' : '.');
  $('plan').textContent = text;
  // A field for each packet that shares its name with another, and for
  // each that has been given a name here: zelmbatch --name's.
  const names = $('names');
  names.replaceChildren();
  plan.packets.forEach((packet, index) => {
    const given = state.names[packet.packet];
    if (!packet.command && given === undefined) return;
    const field = document.createElement('div');
    field.className = 'name-field';
    const label = document.createElement('label');
    label.htmlFor = `name-${index}`;
    label.textContent = `Новое имя для ${packet.packet} (до 8 знаков):`;
    const input = document.createElement('input');
    Object.assign(input, { id: `name-${index}`, maxLength: 8, spellcheck: false, autocomplete: 'off',
                           value: given || '' });
    // The free name that zelmbatch's command proposes, as a hint.
    const proposed = /=([^'\s]+)/.exec(packet.command || '');
    if (proposed) input.placeholder = proposed[1];
    input.addEventListener('change', () => {
      const name = input.value.trim().toUpperCase();
      if (name) state.names[packet.packet] = name;
      else delete state.names[packet.packet];
      showError('');
      busy(true);
      tell({ type: 'plan', names: state.names });
    });
    field.append(label, input);
    names.append(field);
  });
  $('convert').hidden = !plan.packets.length;
  $('plan-section').hidden = false;
  fillViewer();
}

// ---- Converting -------------------------------------------------------------

$('convert').addEventListener('click', () => {
  showError('');
  const list = $('progress');
  list.replaceChildren();
  state.plan.packets.forEach((packet, index) => {
    if (packet.action !== 'convert' && packet.action !== 'replace') return;
    const item = document.createElement('li');
    const label = document.createElement('label');
    label.htmlFor = `progress-${index}`;
    label.textContent = packet.packet;
    const bar = document.createElement('progress');
    Object.assign(bar, { id: `progress-${index}`, max: Math.max(packet.tests, 1), value: 0 });
    const line = document.createElement('div');
    line.id = `result-${index}`;
    item.append(label, bar, line);
    list.append(item);
  });
  $('progress-status').textContent = list.children.length ? 'Конвертирую…' : 'Конвертировать нечего.';
  $('progress-section').hidden = false;
  $('report-section').hidden = true;
  busy(true);
  working(true, 'Конвертирую…');
  tell({ type: 'convert' });
});

function showProgress({ index, done, total }) {
  const bar = $(`progress-${index}`);
  if (!bar) return;
  const bars = [...document.querySelectorAll('#progress progress')];
  const packet = state.plan.packets[index].packet;
  const status = `Конвертирую ${packet} (${bars.indexOf(bar) + 1} из ${bars.length})…`;
  // Said once a packet: a screen reader reads the line each time it changes.
  if ($('progress-status').textContent !== status) $('progress-status').textContent = status;
  bar.max = Math.max(total, 1);
  bar.value = done;
  bar.setAttribute('aria-valuetext', `тест ${done} из ${total}`);
  $(`result-${index}`).textContent = `тест ${done} из ${total}`;
}

function showResult({ index, text }) {
  state.lines.push(text);
  const bar = $(`progress-${index}`);
  if (!bar) return;  // a packet not converted: its line is in the report
  bar.value = bar.max;
  $(`result-${index}`).textContent = text;
}

function showReport({ summary, plan, outputs }) {
  state.plan = plan;
  $('progress-status').textContent = 'Готово.';
  $('convert').hidden = true;  // converted once: to convert again, pick the files again
  $('report').textContent = state.planText + 'Конвертация:\n' + state.lines.join('') + summary;
  $('download').hidden = !outputs.length;
  $('write-folder').hidden = !outputs.length || !window.showDirectoryPicker;
  $('no-folder-writer').hidden = !outputs.length || Boolean(window.showDirectoryPicker);
  $('saved').textContent = outputs.length ? `Новых файлов: ${outputs.length}.` : 'Новых файлов нет.';
  $('report-section').hidden = false;
  fillViewer();
}

// ---- Saving -----------------------------------------------------------------

$('download').addEventListener('click', () => {
  busy(true);
  tell({ type: 'zip' });
});

function download({ archive }) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([archive], { type: 'application/zip' }));
  link.download = 'PACKETS.zip';
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  $('saved').textContent = 'Архив PACKETS.zip скачан: распакуйте его в каталог Zelm, рядом с PACKETS.1 (как, сказано ниже).';
}

let targetFolder = null;
$('write-folder').addEventListener('click', async () => {
  try {
    targetFolder = await window.showDirectoryPicker({ mode: 'readwrite' });
  } catch {
    return;  // she chose no folder
  }
  busy(true);
  tell({ type: 'files' });
});

async function writeFiles({ files }) {
  for (const { path, bytes } of files) {
    const parts = path.split('/');
    let folder = targetFolder;
    for (const part of parts.slice(0, -1)) folder = await folder.getDirectoryHandle(part, { create: true });
    const file = await (await folder.getFileHandle(parts.at(-1), { create: true })).createWritable();
    await file.write(bytes);
    await file.close();
  }
  $('saved').textContent = `Записано файлов: ${files.length}, в папку «${targetFolder.name}».`;
}

// ---- The viewer -------------------------------------------------------------

function fillViewer() {
  const select = $('view-file');
  select.replaceChildren();
  const add = (path, label) => select.append(new Option(label, path));
  for (const packet of state.plan.packets) add(packet.packet, `${packet.packet} (старый)`);
  for (const packet of state.plan.packets)
    if (packet.status === 'converted') add(packet.target, `${packet.target} (новый)`);
  $('view-section').hidden = !select.options.length;
}

$('view').addEventListener('click', () => {
  busy(true);
  tell({ type: 'view', path: $('view-file').value });
});

function showView({ path, html, errors }) {
  const viewer = $('viewer');
  $('view-status').textContent = html ? `Показан ${path}.` : errors;
  viewer.hidden = !html;
  viewer.srcdoc = html;
}

$('print').addEventListener('click', () => $('viewer').contentWindow.print());

// ---- The worker's answers -----------------------------------------------------

const answers = {
  ready() { busy(false); },
  plan(message) { showPlan(message); busy(false); },
  names({ message }) {
    showError(message);
    busy(false);
    $('convert').disabled = true;  // the plan shown is not the one of the names typed
  },
  progress: showProgress,
  result: showResult,
  done(message) { showReport(message); busy(false); },
  zip(message) { download(message); busy(false); },
  async files(message) {
    try {
      await writeFiles(message);
    } catch (error) {
      console.error(error);
      showError(`не удалось записать файлы в папку «${targetFolder.name}»: браузер не дал (нет прав или места). `
                + 'Выберите другую папку или скачайте .zip');
    }
    busy(false);
  },
  view(message) { showView(message); busy(false); },
  error({ message, restart }) {
    showError(message);
    $('picked').textContent = '';
    if (restart) startWorker();  // what the old one held may be broken
    else busy(false);
  },
};
// A message to the worker, which is then at work until it answers.
function tell(message, moved = []) {
  worker.idle = false;
  worker.postMessage(message, moved);
}

// A new worker, the old one (at work, maybe) ended with what it held.
function startWorker() {
  if (worker) worker.terminate();
  worker = new Worker(workerSource);
  worker.idle = false;
  worker.onmessage = (event) => {
    // Progress and a packet's line come while the worker is still at work.
    if (event.data.type !== 'progress' && event.data.type !== 'result') worker.idle = true;
    answers[event.data.type](event.data);
  };
  worker.onerror = (event) => {
    event.preventDefault();
    console.error(event.message);
    answers.error({ message: 'страница не смогла начать работу. Обновите её (F5); если не поможет, '
                             + 'откройте её в другом браузере', restart: false });
  };
  busy(true);
}
startWorker();
