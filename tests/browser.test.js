// Opens the HTML previews of the example app in headless Chromium and checks
// what a user would see: the element tree, the texts from the page data and
// the computed styles (rpx converted for the device width, class suffix
// applied). Saves a screenshot of the index page next to the previews.
//
// Chromium is driven over its DevTools pipe (file descriptors 3 and 4), so no
// extra npm package is needed. It comes from Debian's `chromium` package,
// installed here when missing.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { buildExample } = require('../examples/build.cjs');
const { renderPreview } = require('../host/host.cjs');

const BIN = process.env.QZ_BINARY_DIR || path.join(__dirname, '..', 'build');
const QZMC = process.env.QZMC || path.join(BIN, 'qzmc');
const QZSC = process.env.QZSC || path.join(BIN, 'qzsc');
const OUT = path.join(BIN, 'examples');
const DEVICE_WIDTH = 375;

function findChromium() {
  for (const name of ['chromium', 'chromium-browser']) {
    const r = spawnSync('sh', ['-c', 'command -v ' + name], { encoding: 'utf8' });
    if (r.status === 0 && r.stdout.trim()) return r.stdout.trim();
  }
  return null;
}

// Installs Debian's chromium when it is not there yet (we run as root).
function ensureChromium() {
  let found = findChromium();
  if (found) return found;
  const env = Object.assign({}, process.env, { DEBIAN_FRONTEND: 'noninteractive' });
  const install = () => spawnSync('apt-get', ['install', '-y', 'chromium'], { encoding: 'utf8', env });
  let r = install();
  if (r.status !== 0) {
    // A fresh machine may not have the package lists yet.
    spawnSync('apt-get', ['update'], { encoding: 'utf8', env });
    r = install();
  }
  found = findChromium();
  if (!found) {
    throw new Error('headless Chromium is needed for this test, and `apt-get install -y chromium` failed' +
      (r.error ? ': ' + r.error.message : ' (status ' + r.status + '):\n' + String(r.stderr).slice(-2000)));
  }
  return found;
}

// A DevTools protocol client over --remote-debugging-pipe: messages are JSON
// texts, each ended by a NUL byte; Chromium reads fd 3 and writes fd 4.
class Browser {
  constructor(executable) {
    this.profile = fs.mkdtempSync(path.join(os.tmpdir(), 'qz-chromium-'));
    this.proc = spawn(executable, [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--disable-default-apps', '--disable-extensions', '--mute-audio', '--hide-scrollbars',
      '--disable-dev-shm-usage', '--user-data-dir=' + this.profile, '--remote-debugging-pipe',
      'about:blank',
    ], { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
    this.stderr = '';
    this.proc.stderr.on('data', (d) => { this.stderr = (this.stderr + d).slice(-4000); });
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = [];
    this.buffer = Buffer.alloc(0);
    this.exited = new Promise((resolve) => this.proc.on('exit', resolve));
    this.proc.on('exit', (code, signal) => {
      const err = new Error('Chromium ended (' + (signal || code) + '):\n' + this.stderr);
      for (const p of this.pending.values()) p.reject(err);
      this.pending.clear();
    });
    this.proc.stdio[4].on('data', (chunk) => this.receive(chunk));
    this.proc.stdio[3].on('error', () => {});
  }

  receive(chunk) {
    this.buffer = Buffer.concat([this.buffer, chunk]);
    let end;
    while ((end = this.buffer.indexOf(0)) >= 0) {
      const message = JSON.parse(this.buffer.subarray(0, end).toString('utf8'));
      this.buffer = this.buffer.subarray(end + 1);
      if (message.id !== undefined && this.pending.has(message.id)) {
        const p = this.pending.get(message.id);
        this.pending.delete(message.id);
        if (message.error) p.reject(new Error(p.method + ': ' + message.error.message));
        else p.resolve(message.result);
      } else if (message.method) {
        for (const l of this.listeners.slice()) l(message);
      }
    }
  }

  send(method, params, sessionId) {
    const id = this.nextId++;
    const message = { id, method, params: params || {} };
    if (sessionId) message.sessionId = sessionId;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject, method });
      this.proc.stdio[3].write(JSON.stringify(message) + '\0');
    });
  }

  waitFor(method, sessionId) {
    return new Promise((resolve) => {
      const l = (m) => {
        if (m.method === method && m.sessionId === sessionId) {
          this.listeners.splice(this.listeners.indexOf(l), 1);
          resolve(m.params);
        }
      };
      this.listeners.push(l);
    });
  }

  // A new tab of the given size with a session attached to it.
  async newPage(width, height) {
    const { targetId } = await this.send('Target.createTarget', { url: 'about:blank' });
    const { sessionId } = await this.send('Target.attachToTarget', { targetId, flatten: true });
    await this.send('Page.enable', {}, sessionId);
    await this.send('Emulation.setDeviceMetricsOverride',
      { width, height, deviceScaleFactor: 1, mobile: false }, sessionId);
    const page = {
      open: async (file) => {
        const loaded = this.waitFor('Page.loadEventFired', sessionId);
        const r = await this.send('Page.navigate', { url: pathToFileURL(file).href }, sessionId);
        if (r.errorText) throw new Error('cannot open ' + file + ': ' + r.errorText);
        await loaded;
      },
      // Runs an expression in the page (DevTools evaluation is not subject to
      // the page's script policy) and returns its JSON value.
      evaluate: async (expression) => {
        const r = await this.send('Runtime.evaluate', { expression, returnByValue: true }, sessionId);
        if (r.exceptionDetails) {
          throw new Error('in the page: ' + (r.exceptionDetails.exception
            ? r.exceptionDetails.exception.description : r.exceptionDetails.text));
        }
        return r.result.value;
      },
      screenshot: async (file) => {
        const r = await this.send('Page.captureScreenshot', { format: 'png' }, sessionId);
        fs.writeFileSync(file, Buffer.from(r.data, 'base64'));
      },
      close: () => this.send('Target.closeTarget', { targetId }),
    };
    return page;
  }

  async close() {
    try {
      await Promise.race([this.send('Browser.close'), this.exited]);
    } catch (e) { /* already gone */ }
    if (this.proc.exitCode === null && this.proc.signalCode === null) this.proc.kill('SIGKILL');
    await this.exited;
    // Helper processes may still be leaving the profile; a temporary folder
    // that cannot be removed yet is no failure of the test.
    try {
      fs.rmSync(this.profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    } catch (e) { /* left in the temporary folder */ }
  }
}

// Collected in the page: a compact outline of the element tree under
// qz-page (tag, class, own text) and the facts the checks look at.
const OUTLINE = `(() => {
  const outline = (el) => ({
    tag: el.localName,
    cls: el.getAttribute('class') || '',
    text: [...el.childNodes].filter((n) => n.nodeType === 3).map((n) => n.data).join(''),
    children: [...el.children].map(outline),
  });
  const root = document.querySelector('body > qz-page');
  return {
    innerWidth: window.innerWidth,
    styleCount: document.querySelectorAll('head > style').length,
    tree: root ? outline(root) : null,
    text: root ? root.textContent : '',
  };
})()`;

// Computed values of the first element matching each selector.
function computed(selectors, props) {
  return `(() => {
    const out = {};
    for (const sel of ${JSON.stringify(selectors)}) {
      const el = document.querySelector(sel);
      if (!el) { out[sel] = null; continue; }
      const cs = getComputedStyle(el);
      out[sel] = {};
      for (const p of ${JSON.stringify(props)}) out[sel][p] = cs.getPropertyValue(p);
    }
    return out;
  })()`;
}

const px = (v) => Number(String(v).replace(/px$/, ''));

test('example previews in headless Chromium', { timeout: 900000 }, async (t) => {
  const chromium = ensureChromium();
  const built = buildExample({ outDir: OUT, qzmc: QZMC, qzsc: QZSC, deviceWidth: DEVICE_WIDTH });
  const byPage = Object.fromEntries(built.pages.map((p) => [p.page, p]));
  for (const p of ['pages/index.qzml', 'pages/about.qzml', 'pages/cart.qzml']) assert.ok(byPage[p], p + ' has a preview');

  const browser = new Browser(chromium);
  t.after(() => browser.close());
  const page = await browser.newPage(DEVICE_WIDTH, 700);

  await t.test('index page: tree, data texts and styles', async () => {
    const info = byPage['pages/index.qzml'];
    const S = info.suffix;
    await page.open(info.html);
    const seen = await page.evaluate(OUTLINE);
    assert.equal(seen.innerWidth, DEVICE_WIDTH);
    assert.equal(seen.styleCount, 1 + info.styles.length, 'base style and every inserted style');

    // The element tree: header from the include, the title through the
    // inline module, one item per data entry through the imported template,
    // only the qz:if branch, the total through the file module.
    const tree = seen.tree;
    assert.equal(tree.tag, 'qz-page');
    assert.deepEqual(tree.children.map((c) => c.tag + '.' + c.cls),
      [`qz-view.header ${S}header`, `qz-view.page ${S}page`]);
    assert.equal(tree.children[0].children[0].text, 'Shop');
    const body = tree.children[1];
    assert.deepEqual(body.children.map((c) => c.cls.split(' ')[0]), ['title', 'list', 'total']);
    assert.equal(body.children[0].text, 'FRUIT');
    const items = body.children[1].children;
    assert.deepEqual(items.map((i) => i.children.map((c) => c.text)),
      [['1. Apple', '$3.00'], ['2. Pear', '$4.50']]);
    assert.equal(body.children[2].text, 'Total: $7.50');
    assert.ok(!seen.text.includes('Loading') && !seen.text.includes('Nothing here'));

    const cs = await page.evaluate(computed(
      ['qz-view.' + S + 'item', 'qz-view.header', 'qz-view.page', 'qz-text.' + S + 'price', 'body',
        'qz-text.' + S + 'title', 'qz-view.' + S + 'list', 'qz-text.' + S + 'name'],
      ['width', 'height', 'font-size', 'padding-left', 'padding-top', 'color', 'background-color',
        'display', 'flex-direction', 'font-weight', 'margin-top']));
    // 375rpx is half the device width (rounded down to whole pixels).
    const item = cs['qz-view.' + S + 'item'];
    assert.ok(Math.abs(px(item.width) - DEVICE_WIDTH / 2) <= 1, 'item width ' + item.width);
    assert.equal(item['margin-top'], Math.floor(10 / 750 * DEVICE_WIDTH) + 'px');
    assert.equal(cs['qz-view.header'].height, Math.floor(88 / 750 * DEVICE_WIDTH) + 'px');
    assert.equal(cs['qz-view.header']['font-size'], Math.floor(36 / 750 * DEVICE_WIDTH) + 'px');
    assert.equal(cs['qz-view.header']['background-color'], 'rgb(47, 111, 79)');
    assert.equal(cs['qz-view.page']['padding-left'], Math.floor(30 / 750 * DEVICE_WIDTH) + 'px');
    assert.equal(cs['qz-view.page']['padding-top'], Math.floor(20 / 750 * DEVICE_WIDTH) + 'px');
    assert.equal(cs['qz-text.' + S + 'price'].color, 'rgb(204, 0, 0)');
    assert.equal(cs['qz-text.' + S + 'title']['font-weight'], '700');
    assert.equal(cs['qz-text.' + S + 'name']['font-size'], Math.floor(28 / 750 * DEVICE_WIDTH) + 'px');
    assert.equal(cs['qz-view.' + S + 'list'].display, 'flex');
    assert.equal(cs['qz-view.' + S + 'list']['flex-direction'], 'column');
    assert.equal(cs.body['background-color'], 'rgb(246, 246, 246)');

    await page.screenshot(path.join(OUT, 'pages_index.png'));

    // The page's own rules match through the class suffix only: an element
    // with the plain class name is not styled by them, one with the suffixed
    // name is.
    const probe = await page.evaluate(`(() => {
      const list = document.querySelector('qz-view.${S}list');
      const plain = document.createElement('qz-view');
      plain.className = 'item';
      const suffixed = document.createElement('qz-view');
      suffixed.className = '${S}item';
      list.append(plain, suffixed);
      const r = [getComputedStyle(plain).width, getComputedStyle(suffixed).width];
      plain.remove(); suffixed.remove();
      return r;
    })()`);
    assert.equal(probe[1], item.width);
    assert.notEqual(probe[0], item.width);
  });

  await t.test('about page: escaped data texts, loop classes', async () => {
    const info = byPage['pages/about.qzml'];
    const S = info.suffix;
    await page.open(info.html);
    const seen = await page.evaluate(OUTLINE);
    const about = seen.tree.children[1];
    assert.equal(about.tag, 'qz-view');
    // Markup characters in the page data stay text: no element is made of them.
    assert.equal(about.children[0].text, 'Fruit & Veg <Market> since 2026');
    assert.deepEqual(about.children.map((c) => c.tag), ['qz-text', 'qz-view', 'qz-view', 'qz-view']);
    assert.deepEqual(about.children.slice(1).map((c) => c.cls.split(' ').filter((x) => !x.startsWith(S))),
      [['star', 'even'], ['star', 'odd'], ['star', 'even']]);
    const attr = await page.evaluate(`document.querySelector('qz-view.about').getAttribute('data-owner')`);
    assert.equal(attr, 'Fruit & Veg <Market>');
    const cs = await page.evaluate(`[...document.querySelectorAll('qz-view.${S}star')].map((e) => {
      const c = getComputedStyle(e); return [c.width, c.display, c.color]; })`);
    const starWidth = Math.floor(40 / 750 * DEVICE_WIDTH) + 'px';
    assert.deepEqual(cs, [[starWidth, 'inline-block', 'rgb(255, 0, 0)'],
      [starWidth, 'inline-block', 'rgb(0, 0, 0)'], [starWidth, 'inline-block', 'rgb(255, 0, 0)']]);
  });

  await t.test('cart page: the else branch, nested loops, @media', async () => {
    const info = byPage['pages/cart.qzml'];
    const S = info.suffix;
    await page.open(info.html);
    const seen = await page.evaluate(OUTLINE);
    const body = seen.tree.children[1];
    assert.deepEqual(body.children.map((c) => c.cls.split(' ')[0]), ['empty', 'group', 'group']);
    assert.equal(body.children[0].text, 'Your cart is empty');
    assert.deepEqual(body.children.slice(1).map((g) => g.children.map((c) => c.text)),
      [['Fruit', 'apple', 'pear'], ['Greens', 'kale']]);
    const cs = await page.evaluate(computed(['qz-text.' + S + 'group-name', 'qz-view.' + S + 'tag',
      'qz-view.' + S + 'empty'], ['font-size', 'padding-left', 'display', 'text-align']));
    // (max-width: 400px) holds at this device width
    assert.equal(cs['qz-text.' + S + 'group-name']['font-size'], Math.floor(28 / 750 * DEVICE_WIDTH) + 'px');
    assert.equal(cs['qz-view.' + S + 'tag']['padding-left'], Math.floor(16 / 750 * DEVICE_WIDTH) + 'px');
    assert.equal(cs['qz-view.' + S + 'tag'].display, 'inline-block');
    assert.equal(cs['qz-view.' + S + 'empty']['text-align'], 'center');
  });

  await t.test('rpx follows the chosen device width', async () => {
    const program = fs.readFileSync(built.program, 'utf8');
    const record = fs.readFileSync(built.record, 'utf8');
    const data = JSON.parse(fs.readFileSync(path.join(__dirname, '..', 'examples', 'app', 'pages', 'index.json')));
    for (const width of [320, 414]) {
      const r = renderPreview({ markup: program, page: 'pages/index.qzml', data, style: { record }, deviceWidth: width });
      const file = path.join(OUT, 'pages_index.' + width + '.html');
      fs.writeFileSync(file, r.html);
      const p = await browser.newPage(width, 700);
      try {
        await p.open(file);
        const w = await p.evaluate(`[innerWidth, getComputedStyle(document.querySelector('qz-view.${r.suffix}item')).width]`);
        assert.equal(w[0], width);
        assert.equal(w[1], Math.floor(width / 2 + 1e-4) + 'px');
      } finally {
        await p.close();
      }
    }
  });
});
