// The page host: a small browser-like global environment in which a qzmc
// program and the qzsc style output of the same app run, as they would in a
// webview. It offers the names those programs read (window with screen and
// devicePixelRatio or __deviceInfo, navigator.userAgent, console, Window and a
// document whose head receives style elements), calls the entry function with
// a page path and page data, and turns the result into a static HTML page.
'use strict';
const util = require('node:util');
const vm = require('node:vm');
const { decodeRecord } = require('./record.cjs');
const { pageHtml } = require('./html.cjs');

// --- a minimal document -------------------------------------------------

class HostText {
  constructor(data) {
    this.nodeType = 3;
    this.nodeName = '#text';
    this.data = String(data);
    this.parentNode = null;
  }
  get textContent() { return this.data; }
}

class HostElement {
  constructor(tagName) {
    this.nodeType = 1;
    this.tagName = String(tagName).toUpperCase();
    this.nodeName = this.tagName;
    this.attributes = {};
    this.childNodes = [];
    this.parentNode = null;
  }
  setAttribute(name, value) { this.attributes[String(name).toLowerCase()] = String(value); }
  getAttribute(name) {
    const key = String(name).toLowerCase();
    return Object.prototype.hasOwnProperty.call(this.attributes, key) ? this.attributes[key] : null;
  }
  appendChild(node) {
    if (node.parentNode) node.parentNode.removeChild(node);
    this.childNodes.push(node);
    node.parentNode = this;
    return node;
  }
  removeChild(node) {
    const i = this.childNodes.indexOf(node);
    if (i < 0) throw new Error('removeChild: not a child');
    this.childNodes.splice(i, 1);
    node.parentNode = null;
    return node;
  }
  get children() { return this.childNodes.filter((n) => n.nodeType === 1); }
  get firstChild() { return this.childNodes[0] || null; }
  get textContent() { return this.childNodes.map((n) => n.textContent).join(''); }
  getElementsByTagName(name) {
    const want = String(name).toUpperCase();
    const found = [];
    const walk = (el) => {
      for (const c of el.children) {
        if (want === '*' || c.tagName === want) found.push(c);
        walk(c);
      }
    };
    walk(this);
    return found;
  }
}

function makeDocument() {
  const documentElement = new HostElement('html');
  const head = documentElement.appendChild(new HostElement('head'));
  const body = documentElement.appendChild(new HostElement('body'));
  return {
    nodeType: 9,
    documentElement,
    head,
    body,
    createElement: (tag) => new HostElement(tag),
    createTextNode: (text) => new HostText(text),
    getElementsByTagName: (name) => {
      const want = String(name).toUpperCase();
      return (want === 'HTML' ? [documentElement] : []).concat(documentElement.getElementsByTagName(name));
    },
  };
}

// --- the host -------------------------------------------------------------

// Class suffix of a page: its path without ".qzml", every character other
// than a letter or digit turned into "-", starting with a letter and ending in
// "--" (pages/index.qzml gives pages-index--). It is a valid start of a CSS
// class name, so ".<suffix>item" stays one class selector.
function classSuffixFor(pagePath) {
  let s = String(pagePath).replace(/\.qzml$/, '').replace(/^[./]+/, '').replace(/[^A-Za-z0-9]+/g, '-');
  s = s.replace(/^-+|-+$/g, '');
  if (!/^[A-Za-z]/.test(s)) s = 'p-' + s;
  return s + '--';
}

// The page style sheet that belongs to a page: pages/index.qzml is styled by
// pages/index.qzss, written in the record as the compiler was given it.
function styleSheetFor(pagePath, names) {
  const base = String(pagePath).replace(/^\.\//, '').replace(/\.qzml$/, '.qzss');
  for (const candidate of ['./' + base, base, '/' + base]) {
    if (names.includes(candidate)) return candidate;
  }
  return null;
}

// options:
//   deviceWidth (375), pixelRatio (2), userAgent,
//   deviceInfo: when true the device is offered through window.__deviceInfo
//   (getWidth/getPixelRatio) instead of window.screen and devicePixelRatio.
function createHost(options) {
  const o = Object.assign({
    deviceWidth: 375,
    pixelRatio: 2,
    userAgent: 'Mozilla/5.0 (Linux; qz-preview)',
    deviceInfo: false,
  }, options || {});
  const warnings = [];
  const logs = [];
  const errors = [];
  const document = makeDocument();

  // The global object of the programs is the window itself, an instance of
  // Window, as in a browser: compiled script modules compare
  // `this.constructor` with Window to recognise it.
  function Window() {}
  const window = new Window();
  const format = (args) => util.format(...args);
  Object.assign(window, {
    Window,
    document,
    navigator: { userAgent: o.userAgent },
    screen: { width: o.deviceWidth, height: Math.round(o.deviceWidth * 16 / 9) },
    devicePixelRatio: o.pixelRatio,
    console: {
      log: (...a) => logs.push(format(a)),
      info: (...a) => logs.push(format(a)),
      debug: (...a) => logs.push(format(a)),
      warn: (...a) => warnings.push(format(a)),
      error: (...a) => errors.push(format(a)),
    },
  });
  if (o.deviceInfo) {
    window.__deviceInfo = { getWidth: () => o.deviceWidth, getPixelRatio: () => o.pixelRatio };
  }
  window.window = window;
  window.self = window;
  const context = vm.createContext(window);
  const parseInContext = vm.runInContext('(function (text) { return JSON.parse(text); })', context);

  const host = {
    options: o,
    context,
    window,
    document,
    warnings,
    logs,
    errors,

    run(code, filename) {
      return vm.runInContext(code, context, { filename: filename || 'program.js' });
    },

    // The style texts inserted into the document's head, in order.
    styles() {
      return document.head.children.filter((e) => e.tagName === 'STYLE').map((e) => e.textContent);
    },

    // Loads a qzmc program and returns its entry function.
    loadMarkup(program, functionName) {
      const name = functionName || '$gqz';
      if (!/^[A-Za-z_$][A-Za-z0-9_$]*$/.test(name)) throw new Error('bad entry function name ' + name);
      host.run(program, 'markup.js');
      const entry = host.run('typeof ' + name + " === 'function' ? " + name + ' : undefined');
      if (typeof entry !== 'function') throw new Error('the program defines no entry function ' + name);
      return entry;
    },

    // Runs the single-output style program (qzsc -js); it reads the class
    // suffix from __qzAppSuffixCode__.
    loadStyleProgram(program, suffix) {
      if (suffix !== undefined) window.__qzAppSuffixCode__ = suffix;
      host.run(program, 'style.js');
    },

    // Runs the common program of a page-mode record (which inserts the app's
    // own style), then the expression of the page's style sheet, if the record
    // has one, with the class suffix. `record` is the record text or its
    // decoded form; `sheet` the page's style sheet name as in the record.
    // `styleOptions` is passed on as the second argument (for example
    // {allowIllegalSelector: true}). Returns the sheet used, or null.
    loadStyleRecord(record, sheet, suffix, styleOptions) {
      const decoded = typeof record === 'string' ? decodeRecord(record) : record;
      host.run(decoded.common, 'style-common.js');
      if (!sheet) return null;
      if (!decoded.pages.has(sheet)) throw new Error('the style record has no page ' + sheet);
      const apply = host.run('(' + decoded.pages.get(sheet) + ')', sheet);
      if (typeof apply !== 'function') throw new Error('the style expression of ' + sheet + ' is not a function');
      if (styleOptions === undefined) apply(suffix);
      else apply(suffix, host.toContext(styleOptions));
      return sheet;
    },

    // A copy of plain JSON data made inside the programs' own realm.
    toContext(data) {
      if (data === undefined) return undefined;
      return parseInContext(JSON.stringify(data));
    },

    // Calls the entry function with the page path and renders the page data.
    // Returns the tree, or throws when the program has no such page.
    render(entry, pagePath, data) {
      const state = host.toContext({});
      const renderPage = entry(pagePath, state);
      if (typeof renderPage !== 'function') throw new Error('the program has no page ' + pagePath);
      const before = logs.length;
      const tree = renderPage(host.toContext(data || {}), host.toContext({}), state);
      if (!tree || typeof tree !== 'object') {
        throw new Error('page ' + pagePath + ' did not render' +
          (logs.length > before ? ': ' + logs.slice(before).join('\n') : ''));
      }
      return tree;
    },
  };
  return host;
}

// Renders one page to a static HTML page.
// options:
//   markup: the qzmc program text; functionName: its entry name ($gqz)
//   page: the page path; data: the page data (an object)
//   style: {record, sheet} (page mode; sheet defaults to the page's own
//          style sheet) or {program} (single output) or nothing
//   deviceWidth, pixelRatio, userAgent, deviceInfo: as for createHost
//   suffix: the class suffix (default from the page path); title
// Returns {html, tree, styles, suffix, sheet, warnings, logs, errors}.
function renderPreview(options) {
  const o = Object.assign({ deviceWidth: 375, pixelRatio: 2 }, options);
  const host = createHost(o);
  const suffix = o.suffix !== undefined ? o.suffix : classSuffixFor(o.page);
  if (suffix && !/^[A-Za-z_][A-Za-z0-9_-]*$/.test(suffix)) throw new Error('bad class suffix ' + suffix);
  const entry = host.loadMarkup(o.markup, o.functionName);
  let sheet = null;
  if (o.style && o.style.record !== undefined) {
    const decoded = typeof o.style.record === 'string' ? decodeRecord(o.style.record) : o.style.record;
    sheet = o.style.sheet !== undefined ? o.style.sheet : styleSheetFor(o.page, [...decoded.pages.keys()]);
    host.loadStyleRecord(decoded, sheet, suffix, o.style.options);
  } else if (o.style && o.style.program !== undefined) {
    host.loadStyleProgram(o.style.program, suffix);
  }
  const tree = host.render(entry, o.page, o.data);
  const styles = host.styles();
  const warnings = host.warnings;
  const html = pageHtml(tree, {
    title: o.title || o.page,
    deviceWidth: o.deviceWidth,
    styles,
    suffix,
    device: {
      width: o.deviceWidth,
      pixelRatio: o.pixelRatio,
      isIOS: /iPhone/.test(host.options.userAgent),
    },
    warn: (m) => warnings.push(m),
  });
  return { html, tree, styles, suffix, sheet, warnings, logs: host.logs, errors: host.errors };
}

module.exports = { createHost, renderPreview, classSuffixFor, styleSheetFor, makeDocument };
