// Debian's firefox-esr driven by puppeteer-core over WebDriver BiDi, with
// the calls of the page's tests as playwright-core's page has them, so that
// every test runs unchanged in both engines. Two things Firefox's driver
// cannot do are done inside the page: a folder is handed to the folder
// input as the files a folder pick gives (read from disk by Firefox, with
// their relative paths), and a download is caught at the link's click and
// its bytes read from its blob.
import { mkdirSync, mkdtempSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';
import puppeteer from 'puppeteer-core';

// Set up in every document before the page's own script: file dialogs and
// downloads are caught, not opened.
function catchDialogsAndDownloads() {
  window.testDownloads = [];
  const blobs = new Map();
  const makeURL = URL.createObjectURL;
  URL.createObjectURL = (blob) => {
    const url = makeURL(blob);
    blobs.set(url, blob);
    return url;
  };
  const click = HTMLElement.prototype.click;
  HTMLElement.prototype.click = function caught() {
    if (this instanceof HTMLInputElement && this.type === 'file') {
      window.testChooser = this;
      return;
    }
    if (this instanceof HTMLAnchorElement && this.download && blobs.has(this.href)) {
      const name = this.download;
      window.testDownloads.push(blobs.get(this.href).arrayBuffer().then((bytes) => {
        let text = '';
        const view = new Uint8Array(bytes);
        for (let at = 0; at < view.length; at += 32768) text += String.fromCharCode(...view.subarray(at, at + 32768));
        return { name, bytes: btoa(text) };
      }));
      return;
    }
    click.call(this);
  };
}

// The files of a pick: [{ path, disk }], the path as the page's script
// gets it (below the folder's name for a folder), the file on disk that
// Firefox reads itself; bytes given in the test are written to a file first.
const uploads = [];  // the directories of those files, removed with the browser
function filesOf(target) {
  if (typeof target !== 'string') {
    uploads.push(mkdtempSync(join(tmpdir(), 'zelm-page-upload-')));
    const disk = join(uploads.at(-1), target.name);
    writeFileSync(disk, target.buffer);
    return [{ path: target.name, disk }];
  }
  if (!statSync(target).isDirectory()) return [{ path: basename(target), disk: target }];
  const out = [];
  const walk = (dir, prefix) => {
    for (const name of readdirSync(dir).sort()) {
      const path = join(dir, name);
      if (statSync(path).isDirectory()) walk(path, `${prefix}${name}/`);
      else out.push({ path: prefix + name, disk: path });
    }
  };
  walk(target, `${basename(target)}/`);
  return out;
}

// Hands the files that a helper input holds to the file input, with the
// paths a folder pick gives them, and tells the page, as a pick does.
function handOver(input, helper, paths) {
  const transfer = new DataTransfer();
  [...helper.files].forEach((file, index) => {
    if (input.webkitdirectory) Object.defineProperty(file, 'webkitRelativePath', { value: paths[index] });
    transfer.items.add(file);
  });
  helper.remove();
  input.files = transfer.files;
  input.dispatchEvent(new Event('input', { bubbles: true }));
  input.dispatchEvent(new Event('change', { bubbles: true }));
}

// The files given to the input that `input` (a handle) is, read by Firefox
// from disk into a helper input of the page's first.
async function pick(page, input, target) {
  const files = filesOf(target);
  const helper = await page.evaluateHandle(() => {
    const element = Object.assign(document.createElement('input'), { type: 'file', multiple: true, hidden: true });
    document.body.append(element);
    return element;
  });
  if (files.length) await helper.uploadFile(...files.map((file) => file.disk));
  await input.evaluate(handOver, helper, files.map((file) => file.path));
}

class Locator {
  constructor(page, find) {
    this.page = page;
    this.find = find;
  }
  async handle() {
    await this.page.waitForFunction(this.find, { timeout: 30000 });
    return this.page.evaluateHandle(this.find);
  }
  async fill(value) {
    const handle = await this.handle();
    await handle.evaluate((element) => {
      element.focus();
      element.value = '';
      element.dispatchEvent(new Event('input', { bubbles: true }));  // emptied, as a fill empties it
    });
    await handle.type(value);
  }
  async press(key) {
    await (await this.handle()).press(key);
  }
  async inputValue() {
    return (await this.handle()).evaluate((element) => element.value);
  }
  async getAttribute(name) {
    return (await this.handle()).evaluate((element, attribute) => element.getAttribute(attribute), name);
  }
}

// Shown as playwright-core means it: a box of its own and not hidden (inside
// a closed <details> too).
const shown = (element) => Boolean(element) && element.getClientRects().length > 0
  && element.checkVisibility({ visibilityProperty: true });

class FirefoxPage {
  constructor(page) {
    this.page = page;
    this.keyboard = page.keyboard;
  }
  goto(url) { return this.page.goto(url); }
  url() { return this.page.url(); }
  evaluate(fn, arg) { return this.page.evaluate(fn, arg); }
  waitForFunction(fn, arg, options = {}) {
    return this.page.waitForFunction(fn, { timeout: options.timeout ?? 30000 }, arg);
  }
  waitForSelector(selector, options = {}) {
    return this.page.waitForSelector(selector, { visible: true, timeout: options.timeout ?? 30000 });
  }
  waitForTimeout(ms) { return new Promise((resolve) => setTimeout(resolve, ms)); }
  $eval(selector, fn, arg) { return this.page.$eval(selector, fn, arg); }
  $$eval(selector, fn, arg) { return this.page.$$eval(selector, fn, arg); }
  async textContent(selector) {
    await this.page.waitForSelector(selector, { timeout: 30000 });
    return this.page.$eval(selector, (element) => element.textContent);
  }
  // Clicked as she clicks it, once it is shown and enabled.
  async click(selector) {
    await this.page.waitForFunction((s) => {
      const element = document.querySelector(s);
      return element && !element.disabled && element.getClientRects().length > 0;
    }, { timeout: 30000 }, selector);
    await this.page.$eval(selector, (element) => element.scrollIntoView({ block: 'center' }));
    await this.page.click(selector);
  }
  isEnabled(selector) { return this.page.$eval(selector, (element) => !element.disabled); }
  isDisabled(selector) { return this.page.$eval(selector, (element) => element.disabled); }
  isVisible(selector) { return this.page.evaluate(`(${shown})(document.querySelector(${JSON.stringify(selector)}))`); }
  async isHidden(selector) { return !(await this.isVisible(selector)); }
  selectOption(selector, value) { return this.page.select(selector, value); }
  screenshot(options) { return this.page.screenshot(options); }
  getByLabel(text) {
    return new Locator(this.page, new Function(`
      const label = [...document.querySelectorAll('label')].find((l) => l.textContent.trim() === ${JSON.stringify(text)});
      return label ? document.getElementById(label.htmlFor) || false : document.querySelector(
        '[aria-label=' + JSON.stringify(${JSON.stringify(text)}) + ']') || false;`));
  }
  async setInputFiles(selector, target) {
    await pick(this.page, await this.page.$(selector), target);
  }
  async waitForEvent(what) {
    if (what === 'filechooser') {
      await this.page.evaluate(() => { window.testChooser = null; });
      await this.page.waitForFunction(() => window.testChooser, { timeout: 30000 });
      const input = await this.page.evaluateHandle(() => window.testChooser);
      return { setFiles: (target) => pick(this.page, input, target) };
    }
    if (what !== 'download') throw new Error(`no ${what} event here`);
    const seen = await this.page.evaluate(() => window.testDownloads.length);
    await this.page.waitForFunction((n) => window.testDownloads.length > n, { timeout: 120000 }, seen);
    const { name, bytes } = await this.page.evaluate((n) => window.testDownloads[n], seen);
    return {
      suggestedFilename: () => name,
      saveAs: async (path) => {
        mkdirSync(dirname(path), { recursive: true });
        writeFileSync(path, Buffer.from(bytes, 'base64'));
      },
    };
  }
}

let browser = null;
export async function firefoxPage() {
  browser ||= await puppeteer.launch({ browser: 'firefox', executablePath: process.env.ZELM_FIREFOX || '/usr/bin/firefox-esr',
                                       headless: true });
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.setViewport({ width: 1100, height: 900 });
  await page.evaluateOnNewDocument(catchDialogsAndDownloads);
  const requests = [];
  const errors = [];
  page.on('request', (request) => requests.push(request.url()));
  page.on('pageerror', (error) => errors.push(String(error)));
  return { browser: { close: () => context.close() }, page: new FirefoxPage(page), requests, errors,
           closeAll: async () => {
             if (browser) await browser.close();
             browser = null;
             for (const dir of uploads.splice(0)) rmSync(dir, { recursive: true, force: true });
           } };
}
