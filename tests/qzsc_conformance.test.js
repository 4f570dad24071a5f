// The style programs of qzsc run in a page host: the CSS they insert must be
// the CSS text of the same sheets with every rpx length converted for the
// device and every class mark replaced by the page's suffix.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const h = require('./harness.cjs');

// A page host of the given screen width (Android, pixel ratio 2) whose head
// collects the inserted style texts.
function styleHost(width, suffix) {
  const styles = [];
  const head = { appendChild(el) { styles.push(el.children.join('')); return el; } };
  const document = {
    head,
    createElement() {
      return { children: [], setAttribute() {}, appendChild(t) { this.children.push(t.text); } };
    },
    createTextNode(text) { return { text }; },
  };
  const ctx = {
    navigator: { userAgent: 'Mozilla/5.0 (Linux; Android 12)' },
    screen: { width },
    devicePixelRatio: 2,
    document,
    console: { warn() {}, error() {} },
  };
  if (suffix !== undefined) ctx.__qzAppSuffixCode__ = suffix;
  ctx.window = ctx;
  vm.createContext(ctx);
  return { styles, run: (code) => vm.runInContext(code, ctx) };
}

// The CSS text of the CSS mode with its marks resolved as the runtime does.
function resolveMarks(css, width, suffix) {
  return css
    .replace(/%%\?([-+]?[0-9.]*[0-9][0-9.]*)rpx\?%%/g, (m, n) => {
      const px = Math.floor(Number(n) / 750 * width + 1e-4);
      return (px === 0 ? 1 : px) + 'px';
    })
    .split('%%HERESUFFIX%%').join(suffix);
}

test('the single-output program inserts the CSS text with marks resolved', () => {
  const cases = [
    // [what, source, device width, suffix, inserted CSS]
    ['rpx and class suffix', '.a { width: 750rpx; margin: -10rpx 0.5rpx }', 375, 'p-',
      '.p-a { width: 375px; margin: -5px 1px }\n'],
    // A dropped pseudo-class still takes the gap before it.
    ['tags, page and root', 'page, view > .b:hover, :root .c {}', 320, 'x',
      'body, qz-view > .xb:hover,  .xc {}\n'],
    ['quotes, backslashes and markup characters survive',
      String.raw`a { content: "<&>=\n\\"; b: 'x\' }`, 375, '',
      String.raw`qz-a { content: "<&>=\n\\"; b: 'x\' }` + '\n'],
    ['local url', 'a{b:url(c.png) 10rpx}', 750, '',
      'qz-a{b:url(c.png-do-not-use-local-path-a.qzss&1&5) 10rpx}\n'],
    ['no suffix given', '.a.b{}', 375, undefined, '.a.b{}\n'],
    // Top-level items follow each other without a separator.
    ['keyframes and media', '@media (min-width: 1px) { .a { top: 2rpx } }\n@keyframes k { from { top: 0 } to { top: 20rpx } }',
      750, 's-', '@media (min-width: 1px) { .s-a { top: 2px }\n}@keyframes k { from { top: 0 }\nto { top: 20px }\n}'],
    ['utf-8 text', ".a::after { content: '\u4e2d' }", 375, '', ".a::after { content: '\u4e2d' }\n"],
  ];
  for (const [what, source, width, suffix, css] of cases) {
    const files = { 'a.qzss': Buffer.from(source, 'utf8') };
    const plain = h.runIn(h.QZSC, files, ['a.qzss']);
    const js = h.runIn(h.QZSC, files, ['-js', 'a.qzss']);
    assert.equal(plain.status, 0, what + ': ' + plain.stderr);
    assert.equal(js.status, 0, what + ': ' + js.stderr);
    const expected = Buffer.from(css, 'utf8').toString('latin1');
    const host = styleHost(width, suffix);
    host.run(js.stdout);
    assert.deepEqual(host.styles, [expected], what);
    assert.equal(resolveMarks(plain.stdout, width, suffix || ''), expected, what + ' (CSS mode)');
  }
});

// Splits a page-mode record into its fields and decodes the programs.
function readRecord(record) {
  const parts = record.split('=');
  assert.equal(parts[0], 'version');
  assert.equal(parts[1], 'v0.4me_20170927_db');
  assert.equal(parts[2], 'comm');
  assert.equal(parts[parts.length - 1], '', 'the record ends with a separator');
  const decode = (s) => vm.runInNewContext('"' + s + '"');
  const pages = [];
  for (let i = 4; i + 1 < parts.length; i += 2) pages.push([parts[i], decode(parts[i + 1])]);
  return { common: decode(parts[3]), pages };
}

test('page-mode records insert the app style once and each page with its suffix', () => {
  const cases = [
    // [what, files, page count, arguments' file order, page -> CSS inserted after the app's]
    ['shared and inlined imports',
      {
        'app.qzss': '@import "./s.qzss";\n.app { top: 750rpx }',
        'p1.qzss': '@import "s";\n@import "i";\n.p1 { left: 2rpx }',
        'p2.qzss': '@import "./s";\n.p2 {}',
        's.qzss': '.s { width: 75rpx }',
        'i.qzss': '.i {}',
      },
      2, ['./p1.qzss', './p2.qzss', './s.qzss', './i.qzss', './app.qzss'],
      {
        './app.qzss': '.s { width: 37px }\n.app { top: 375px }\n',
        './p1.qzss': '.S-s { width: 37px }\n.S-i {}\n.S-p1 { left: 1px }\n',
        './p2.qzss': '.S-s { width: 37px }\n.S-p2 {}\n',
      }],
    ['a page imported twice by another',
      { 'p.qzss': '@import "q";@import "q";\n.p{}', 'q.qzss': '.q{}' },
      1, ['./p.qzss', './q.qzss'],
      { './p.qzss': '.S-q{}\n.S-p{}\n', './app.qzss': '' }],
  ];
  for (const [what, files, count, order, expected] of cases) {
    const r = h.runIn(h.QZSC, files, ['-pc', String(count), ...order]);
    assert.equal(r.status, 0, what + ': ' + r.stderr);
    const record = readRecord(r.stdout);
    assert.deepEqual(record.pages.map((p) => p[0]), Object.keys(expected).filter((k) => k !== './app.qzss').concat('./app.qzss'), what);
    for (const [page, program] of record.pages) {
      if (page === './app.qzss') continue;
      const host = styleHost(375);
      host.run(record.common);
      host.run('(' + program + ')("S-")');
      assert.deepEqual(host.styles, [expected['./app.qzss'], expected[page]], what + ': ' + page);
    }
  }
});

const USAGE = '*** Mirelo Stylesheet Compiler, Version v0.4me_20170927_db ***\n' +
  'Usage: qzsc [-lc] [-o OUTPUT] [-s <NAME OF FILE>] [-st] [-js] [-db] [-cp <CLASS PREFIX>] ' +
  '[-pc <FILE COUNT>] <[-sd <SOURCE DIRECTLY>] | <root_css_file..> [import_css_files..]>\n' +
  " -lc: need to lint the css\n -sd: 'someclass { font-size: 18px }'\n  -s: read from stdin\n" +
  '  -o: output destination (default stdout)\n -st: print tree\n -db: add debug attr\n' +
  ' -js: js formate output\n -cp: add class prefix\n -pc: page qzss files count\n';

// Field names of a page-mode record: every page, then the app.
function recordPages(out) {
  return readRecord(out).pages.map((p) => p[0]).join(' ');
}

test('command lines', () => {
  const files = { 'a.qzss': 'a{b:1rpx}', 'p.qzss': '.p{}', 'z.qzss': 'a{', 'b.qzss': '}' };
  const tree = '/*v0.4me_20170927_db*/\n\n/* a.qzss */\nRULES: \n  RULE: \n    SELECTORS: \n' +
    '      SELECTOR: \n        $NAME: qz-a\n    {: {\n    ATTRS: \n      ATTR: \n' +
    '        $NAME: b\n        :: :\n        $VALUE: %%?1rpx?%%\n    }: }\n';
  const cases = [
    // [arguments, status, standard output (or a check of it), standard error]
    [[''], 1, '', ' not found\n'],
    [['-pc', '1'], 0, USAGE, ''],
    [['-sd'], 0, USAGE, ''],
    [['-s'], 0, USAGE, ''],
    [['-cp', 'x'], 0, USAGE, ''],
    [['-', 'a.qzss'], 0, 'qz-a{b:%%?1rpx?%%}\n', ''],
    [['-stx', 'a.qzss'], 0, tree, ''],
    [['-st', '-js', 'a.qzss'], 0, tree, ''],
    [['-lcx', '-dbx', 'a.qzss'], 0,
      'qz-a{b:%%?1rpx?%% ;qzcs_style_b : 1rpx; ;qzcs_originclass: a;;qzcs_fileinfo: a.qzss 1 1;}\n', ''],
    // The direct text replaces the named files: they are not read.
    [['-sd', "@import 'b.qzss';", 'nope.qzss'], 1, '',
      'ERR: path `b.qzss` not found from `./direct.qzss`.\n\nerror file count: 1\n'],
    // Messages come in name order, not in command-line order.
    [['z.qzss', 'b.qzss'], 1, '',
      'ERR: b.qzss(1:1): unexpected token `}`\nz.qzss(1:3): unexpected `\0` at pos 3\n\nerror file count: 2\n'],
    // The page count is read as atoi does.
    [['-pc', 'abc', 'p.qzss'], 0, (out) => assert.equal(recordPages(out), './app.qzss'), ''],
    [['-pc', '1x', 'p.qzss'], 0, (out) => assert.equal(recordPages(out), 'p.qzss ./app.qzss'), ''],
    [['-pc', ' +1', 'p.qzss'], 0, (out) => assert.equal(recordPages(out), 'p.qzss ./app.qzss'), ''],
    [['-pc', '2', 'p.qzss', 'p.qzss'], 0,
      (out) => assert.equal(recordPages(out), 'p.qzss p.qzss ./app.qzss'), ''],
  ];
  for (const [args, status, out, err] of cases) {
    const what = JSON.stringify(args);
    const r = h.runIn(h.QZSC, files, args);
    assert.equal(r.status, status, what + ': ' + r.stderr);
    if (typeof out === 'function') out(r.stdout);
    else assert.equal(r.stdout, out, what);
    assert.equal(r.stderr, err, what);
  }
});

test('the last -o wins and only its file is written', () => {
  const r = h.runIn(h.QZSC, { 'a.qzss': 'a{}' }, ['-o', 'o1.css', '-o', 'o2.css', 'a.qzss']);
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.stdout, '');
  assert.equal(fs.existsSync(path.join(r.dir, 'o1.css')), false);
  assert.equal(fs.readFileSync(path.join(r.dir, 'o2.css'), 'latin1'), 'qz-a{}\n');
});
