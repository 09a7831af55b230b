// Puts the page together: web/index.html with its style, its script, and the
// worker (the zip library, the WebAssembly module as JavaScript, worker.js)
// inlined, so that the one HTML file works from file:// and makes no request.
// Usage: node build-page.mjs MODULE.js OUT.html
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const web = dirname(fileURLToPath(import.meta.url));
const [modulePath, outPath] = process.argv.slice(2);
if (!modulePath || !outPath) {
  console.error('usage: node build-page.mjs MODULE.js OUT.html');
  process.exit(2);
}
const read = (path) => readFileSync(path, 'utf8');

// Text put inside a <script> or <style> element must not close it early.
function inline(text, what) {
  if (/<\/(script|style)|<!--/i.test(text)) throw new Error(`${what} holds a closing tag and cannot be inlined`);
  return text;
}

const worker = [
  read(join(web, 'node_modules/fflate/umd/index.js')),
  read(modulePath),
  read(join(web, 'zip.js')),
  read(join(web, 'worker.js')),
].join('\n;\n');

let page = read(join(web, 'index.html'));
const parts = {
  '/*STYLE*/': inline(read(join(web, 'style.css')), 'style.css'),
  '/*WORKER*/': inline(worker, 'the worker'),
  '/*PAGE*/': inline(read(join(web, 'page.js')), 'page.js'),
};
for (const [marker, text] of Object.entries(parts)) {
  if (!page.includes(marker)) throw new Error(`index.html has no ${marker}`);
  page = page.replace(marker, () => text);
}
mkdirSync(dirname(outPath), { recursive: true });
writeFileSync(outPath, page);
