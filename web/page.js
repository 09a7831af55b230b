// The page: picking the files, the plan, the conversion's progress, the
// report, the viewer, saving. The work itself runs in the worker, whose
// source is inlined in this page (a page from file:// may load no script).
'use strict';

const $ = (id) => document.getElementById(id);
const workerSource = URL.createObjectURL(new Blob([$('worker-source').textContent], { type: 'text/javascript' }));
let worker = null;

const state = { name: '', entries: null, zip: null, marks: null, marksName: '', names: {}, proposed: {}, plan: null,
                planText: '', lines: [], reportText: '', reportJson: '' };

function showError(message) {
  $('error').textContent = message ? 'Ошибка: ' + message : '';
}

function busy(on) {
  for (const button of document.querySelectorAll('button:not(#cancel)')) button.disabled = on;
  if (!on) $('print').disabled = !$('viewer').srcdoc;
  if (!on) $('print-all').disabled = !state.view || !state.view.whole;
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
  return pick === reading ? [file.name, null, bytes] : null;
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
  state.marksName = `${file.name} (выбран отдельно)`;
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
    Object.assign(state, { name: '', entries: null, zip: null, names: {}, proposed: {}, plan: null, planText: '',
                           lines: [], reportText: '', reportJson: '', view: null });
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
  $('names').replaceChildren();  // the names typed were for the files picked before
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
  tell({ type: 'open', name: state.name, entries, zip, marks, marksName: state.marksName, names: state.names }, moved);
}

// ---- The plan ---------------------------------------------------------------

function showPlan({ name, files, notes, text, plan, proposed, converted }) {
  showNotes(notes);
  Object.assign(state, { name, plan, planText: text, lines: [], proposed, converted });
  $('picked').textContent = `Выбрано: «${name}», файлов: ${files}` + (state.marks ? '; MARKS.ZL выбран отдельно.' : '.');
  $('plan').textContent = text;
  fillTable($('plan-table'), plan, false);
  showNameFields(plan);
  const left = plan.packets.some((p) => p.action === 'convert' || p.action === 'replace' || proposed[p.packet]);
  $('convert').hidden = !left;
  $('plan-section').hidden = false;
  fillViewer();
}

// A field for each packet that shares its name with another (holding the
// free name proposed, which she may change) and for each given a name here.
// Fields already shown stay as they are, with what she typed in them.
function showNameFields(plan) {
  const names = $('names');
  const kept = new Map([...names.querySelectorAll('input')].map((input) => [input.dataset.packet, input.parentNode]));
  const fields = [];
  plan.packets.forEach((packet, index) => {
    const given = state.names[packet.packet];
    const proposed = state.proposed[packet.packet];
    if (proposed === undefined && given === undefined) return;
    if (kept.has(packet.packet)) return fields.push(kept.get(packet.packet));
    const field = document.createElement('div');
    field.className = 'name-field';
    const label = document.createElement('label');
    label.htmlFor = `name-${index}`;
    label.textContent = `Новое имя для ${packet.packet} (до 8 знаков):`;
    const input = document.createElement('input');
    Object.assign(input, { id: `name-${index}`, maxLength: 8, spellcheck: false, autocomplete: 'off',
                           value: given || proposed });
    input.dataset.packet = packet.packet;
    input.addEventListener('input', namesTyped);
    field.append(label, input);
    fields.push(field);
  });
  names.replaceChildren(...fields);
}

// The names in the fields, as zelmbatch --name takes them.
function typedNames() {
  const names = {};
  for (const input of $('names').querySelectorAll('input')) {
    const name = input.value.trim().toUpperCase();
    if (name) names[input.dataset.packet] = name;
  }
  return names;
}

// The plan made anew a moment after she stops typing; the button stays on,
// for it applies the names as typed itself.
let replanTimer = 0;
function namesTyped() {
  showError('');
  $('convert').disabled = false;
  clearTimeout(replanTimer);
  replanTimer = setTimeout(() => {
    state.names = typedNames();
    tell({ type: 'plan', names: state.names });
  }, 300);
}

// The words a teacher reads for what is (or was) done with a packet.
const planWords = {
  convert: ['будет конвертирован', 'converted'],
  replace: ['будет конвертирован заново', 'converted'],
  skip: ['будет пропущен', 'skipped'],
  refuse: ['не будет конвертирован', 'failed'],
  unchecked: ['не проверен', 'failed'],
};
const doneWords = {
  converted: 'конвертирован',
  skipped: 'пропущен',
  failed: 'не конвертирован',
  interrupted: 'прерван',
  planned: 'не конвертирован',
};

function slotsText(slots) {
  return (slots.length === 1 ? 'теста ' : 'тестов ') + slots.join(', ');
}

// Why, in a sentence: the reason, the converter's message, or what the marks were.
function whyText(packet, done) {
  if (packet.status === 'failed' || packet.status === 'skipped')
    return packet.message + (packet.file ? ` (${packet.file})` : '');
  const notes = [];
  if (packet.marks_from_marks_file.length) notes.push(`оценки ${slotsText(packet.marks_from_marks_file)} из MARKS.ZL`);
  if (packet.marks_empty.length) notes.push(`оценки ${slotsText(packet.marks_empty)} пустые: MARKS.ZL нет или он повреждён`);
  if (!done && packet.action === 'replace') notes.push('прежний остаётся, пока новый не готов');
  return notes.length ? notes.join('; ') + '.' : '';
}

// The plan or the report as a table: each packet, what is done with it,
// its new name, its tests and questions, and why.
function fillTable(table, plan, done) {
  const head = document.createElement('tr');
  for (const title of ['Пакет', done ? 'Итог' : 'Что будет', 'Новое имя', 'Тестов', 'Вопросов', 'Почему'])
    head.append(Object.assign(document.createElement('th'), { scope: 'col', textContent: title }));
  const rows = [head];
  for (const packet of plan.packets) {
    const row = document.createElement('tr');
    const cell = (text, className) => row.appendChild(Object.assign(document.createElement('td'), { textContent: text,
                                                                                                     className }));
    cell(packet.packet, 'name');
    const [words, kind] = done ? [doneWords[packet.status], packet.status] : planWords[packet.action];
    const shown = cell(words, `state state-${kind}`);
    // The read-back of the new packet, where the report has it.
    if (packet.verified !== undefined && packet.verified !== null) {
      const verified = packet.verified === true ? 'проверен: есть всё' : `проверен: ${packet.verified}`;
      shown.append(Object.assign(document.createElement('span'), { className: 'verified', textContent: verified }));
    }
    const target = packet.target && /^PACKETS\/([^/]+)\//.exec(packet.target);
    cell(target ? target[1] : '—', 'name');
    cell(String(packet.tests), 'number');
    cell(String(packet.questions), 'number');
    cell(whyText(packet, done), 'why');
    rows.push(row);
  }
  table.replaceChildren(...rows);
}

// ---- Converting -------------------------------------------------------------

$('convert').addEventListener('click', () => {
  showError('');
  clearTimeout(replanTimer);
  state.names = typedNames();
  $('report-section').hidden = true;
  busy(true);
  working(true, 'Конвертирую…');
  tell({ type: 'convert', names: state.names });
});

// The plan the conversion follows, with the names as typed: a bar for each packet it converts.
function startProgress(message) {
  showPlan(message);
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
}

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

function showReport({ summary, plan, json, outputs }) {
  state.plan = plan;
  $('progress-status').textContent = 'Готово.';
  state.reportText = state.planText + 'Конвертация:\n' + state.lines.join('') + summary;
  state.reportJson = json;
  $('report').textContent = state.reportText;
  fillTable($('report-table'), plan, true);
  const { converted, skipped, failed } = plan.summary;
  $('report-summary').textContent = `Пакетов: ${plan.packets.length}; конвертировано: ${converted}, пропущено: ${skipped}, ` +
                                    `не конвертировано: ${failed}.`;
  $('download').hidden = !outputs.length;
  $('write-folder').hidden = !outputs.length || !window.showDirectoryPicker;
  $('no-folder-writer').hidden = !outputs.length || Boolean(window.showDirectoryPicker);
  $('saved').textContent = outputs.length ? `Новых файлов: ${outputs.length}.` : 'Новых файлов нет.';
  $('report-section').hidden = false;
}

// ---- Saving -----------------------------------------------------------------

$('download').addEventListener('click', () => {
  busy(true);
  tell({ type: 'zip' });
});

function download({ archive }) {
  saveFile('PACKETS.zip', new Blob([archive], { type: 'application/zip' }));
  $('saved').textContent = 'Архив PACKETS.zip скачан: распакуйте его в каталог Zelm, рядом с PACKETS.1 (как, сказано ниже).';
}

// A file made here, downloaded as she downloads any file.
function saveFile(name, blob) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

// The text report for Notepad too: UTF-8 with its byte order mark, lines ended by CR LF.
$('save-report').addEventListener('click', () => {
  const text = '\ufeff' + state.reportText.replace(/\r?\n/g, '\r\n');
  saveFile('отчёт.txt', new Blob([text], { type: 'text/plain;charset=utf-8' }));
});
$('save-json').addEventListener('click', () => {
  saveFile('отчёт.json', new Blob([state.reportJson], { type: 'application/json' }));
});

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
  for (const target of state.converted) add(target, `${target} (новый)`);
  $('view-section').hidden = !select.options.length;
}

$('view').addEventListener('click', () => {
  busy(true);
  tell({ type: 'view', path: $('view-file').value });
});

// A big packet is shown a part at a time: its title page with the list of
// its tests, or one of its tests.
$('view-test').addEventListener('change', () => {
  busy(true);
  tell({ type: 'view', path: state.view.path, part: Number($('view-test').value) });
});

// After "около": "1 страницы", "4 страниц", "21 страницы".
function pagesText(count) {
  const word = count % 10 === 1 && count % 100 !== 11 ? 'страницы' : 'страниц';
  return `${count.toLocaleString('ru-RU')} ${word}`;
}

function showView(message) {
  const { path, html, errors, tests, part, pages, whole, print } = message;
  const viewer = $('viewer');
  viewer.hidden = !html;
  viewer.srcdoc = html;
  if (print) viewer.addEventListener('load', () => viewer.contentWindow.print(), { once: true });
  state.view = { path, whole };
  const parts = $('view-parts');
  parts.hidden = part === undefined;
  if (part !== undefined && (message.first || !$('view-test').options.length)) {
    const select = $('view-test');
    select.replaceChildren(new Option('Титульный лист и список тестов', '0'));
    tests.forEach((file, i) => select.append(new Option(`Тест ${i + 1} из ${tests.length} · ${file}`, String(i + 1))));
  }
  if (part !== undefined) $('view-test').value = String(part);
  $('view-pages').textContent = !tests || !tests.length ? ''
    : `Весь пакет при печати — около ${pagesText(pages)}` +
      (whole ? '.' : '; столько отсюда разом не напечатать: выберите тест и напечатайте его.');
  const shown = part === undefined || part === 0 ? path : `${path}, тест ${part} из ${tests.length}`;
  $('view-status').textContent = html ? `Показан ${shown}.` : errors;
}

$('print').addEventListener('click', () => $('viewer').contentWindow.print());
$('print-all').addEventListener('click', () => {
  busy(true);
  tell({ type: 'view', path: state.view.path, whole: true, print: true });
});

// ---- The worker's answers -----------------------------------------------------

const answers = {
  ready() { busy(false); },
  plan(message) { showPlan(message); busy(false); },
  converting: startProgress,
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
    // The plan it converts by, progress and a packet's line come while the
    // worker is still at work.
    if (!['converting', 'progress', 'result'].includes(event.data.type)) worker.idle = true;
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
