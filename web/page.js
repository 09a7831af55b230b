// The page: picking the files, the plan, the conversion's progress, the
// report, the viewer, saving. The work itself runs in the worker, whose
// source is inlined in this page (a page from file:// may load no script).
'use strict';

const $ = (id) => document.getElementById(id);
const worker = new Worker(URL.createObjectURL(
  new Blob([$('worker-source').textContent], { type: 'text/javascript' })));

const state = { name: '', entries: null, zip: null, marks: null, names: {}, plan: null, planText: '', lines: [] };

function showError(message) {
  $('error').textContent = message ? 'Ошибка: ' + message : '';
}

function busy(on) {
  for (const button of document.querySelectorAll('button')) button.disabled = on;
  if (!on) $('print').disabled = !$('viewer').srcdoc;
}

// ---- Picking --------------------------------------------------------------

for (const button of document.querySelectorAll('[data-picks]'))
  button.addEventListener('click', () => $(button.dataset.picks).click());

async function fileEntries(files, strip) {
  const entries = [];
  for (const file of files) {
    const path = file.webkitRelativePath || file.name;
    entries.push({ path: strip ? path.split('/').slice(1).join('/') : path, bytes: await file.arrayBuffer() });
  }
  return entries;
}

$('pick-folder').addEventListener('change', async (event) => {
  const files = [...event.target.files];
  if (!files.length) return;
  const name = files[0].webkitRelativePath.split('/')[0];
  openPicked(name, await fileEntries(files, true), null);
  event.target.value = '';
});

$('pick-zip').addEventListener('change', async (event) => {
  const file = event.target.files[0];
  if (!file) return;
  openPicked(file.name.replace(/\.zip$/i, ''), null, await file.arrayBuffer());
  event.target.value = '';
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
      entry.file(async (file) => {
        out.push({ path: prefix + file.name, bytes: await file.arrayBuffer() });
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
drop.addEventListener('drop', async (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  const items = [...event.dataTransfer.items].map((item) => item.webkitGetAsEntry()).filter(Boolean);
  const files = [...event.dataTransfer.files];
  if (files.length === 1 && !(items.length && items[0].isDirectory) && /\.zip$/i.test(files[0].name)) {
    openPicked(files[0].name.replace(/\.zip$/i, ''), null, await files[0].arrayBuffer());
    return;
  }
  const entries = [];
  for (const item of items) await readTree(item, '', entries);
  // Files that come without entries (a browser that gives none) lie at the top.
  if (!items.length) for (const file of files) entries.push({ path: file.name, bytes: await file.arrayBuffer() });
  // One folder dropped: it is the Zelm directory.
  const folder = items.length === 1 && items[0].isDirectory ? items[0].name : '';
  if (folder) for (const entry of entries) entry.path = entry.path.slice(folder.length + 1);
  openPicked(folder || 'перетащенные файлы', entries, null);
});

function openPicked(name, entries, zip) {
  Object.assign(state, { name, entries, zip, names: {} });
  reopen();
}

function reopen() {
  showError('');
  for (const id of ['plan-section', 'progress-section', 'report-section', 'view-section']) $(id).hidden = true;
  $('picked').textContent = 'Читаю файлы…';
  busy(true);
  // Copies: the picked files stay here, to be planned anew with another MARKS.ZL.
  const entries = state.entries && state.entries.map((e) => ({ path: e.path, bytes: e.bytes.slice(0) }));
  const zip = state.zip && state.zip.slice(0);
  const marks = state.marks && state.marks.slice(0);
  const moved = [...(entries || []).map((e) => e.bytes), zip, marks].filter(Boolean);
  worker.postMessage({ type: 'open', name: state.name, entries, zip, marks, names: state.names }, moved);
}

// ---- The plan ---------------------------------------------------------------

function showPlan({ name, files, text, plan }) {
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
      worker.postMessage({ type: 'plan', names: state.names });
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
  worker.postMessage({ type: 'convert' });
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
  $('saved').textContent = outputs.length ? `Новых файлов: ${outputs.length}.` : 'Новых файлов нет.';
  $('report-section').hidden = false;
  fillViewer();
}

// ---- Saving -----------------------------------------------------------------

$('download').addEventListener('click', () => {
  busy(true);
  worker.postMessage({ type: 'zip' });
});

function download({ archive }) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([archive], { type: 'application/zip' }));
  link.download = 'PACKETS.zip';
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  $('saved').textContent = 'Архив PACKETS.zip скачан: распакуйте его в каталог Zelm, рядом с PACKETS.1.';
}

let targetFolder = null;
$('write-folder').addEventListener('click', async () => {
  try {
    targetFolder = await window.showDirectoryPicker({ mode: 'readwrite' });
  } catch {
    return;  // she chose no folder
  }
  busy(true);
  worker.postMessage({ type: 'files' });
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
  worker.postMessage({ type: 'view', path: $('view-file').value });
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
      showError(String(error.message || error));
    }
    busy(false);
  },
  view(message) { showView(message); busy(false); },
  error({ message }) {
    showError(message);
    $('picked').textContent = '';
    busy(false);
  },
};
worker.onmessage = (event) => answers[event.data.type](event.data);
worker.onerror = (event) => showError(event.message);
busy(true);
