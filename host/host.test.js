'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { createHost, renderPreview, classSuffixFor, styleSheetFor } = require('./host.cjs');

const BIN = process.env.QZ_BINARY_DIR || path.join(__dirname, '..', 'build');
const QZMC = process.env.QZMC || path.join(BIN, 'qzmc');
const QZSC = process.env.QZSC || path.join(BIN, 'qzsc');

// Writes `files` into a fresh folder and runs `program` there.
function compile(program, files, args) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qz-host-'));
  for (const [name, content] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
    fs.writeFileSync(path.join(dir, name), content);
  }
  const r = spawnSync(program, args, { cwd: dir, encoding: 'utf8' });
  fs.rmSync(dir, { recursive: true, force: true });
  assert.equal(r.status, 0, r.stderr);
  return r.stdout;
}

const TEMPLATES = {
  'pages/a.qzml': '<qzs module="m">module.exports = { isWindow: function() { return this === undefined; } }</qzs>' +
    '<view class="box {{kind}}" title="{{title}}"><text>{{title}}</text>' +
    '<view qz:for="{{list}}" class="row">{{index}}:{{item}}</view>' +
    '<template is="missing"/></view>',
};
const markup = () => compile(QZMC, TEMPLATES, ['pages/a.qzml']);

const SHEETS = {
  'app.qzss': '.box { padding: 10rpx; }',
  'pages/a.qzss': '@import "../common/c.qzss";\n.box { width: 375rpx; }\n.row { height: 1rpx; }',
  'pages/b.qzss': '@import "../common/c.qzss";\n.other { margin: 750rpx; }',
  'common/c.qzss': '.shared { font-size: 30rpx; }',
};
const SHEET_NAMES = ['./pages/a.qzss', './pages/b.qzss', './app.qzss', './common/c.qzss'];
const record = () => compile(QZSC, SHEETS, ['-pc', '2', ...SHEET_NAMES]);

test('class suffix and style sheet of a page', () => {
  const suffixes = [
    ['pages/index.qzml', 'pages-index--'],
    ['./pages/my.page.qzml', 'pages-my-page--'],
    ['1/x.qzml', 'p-1-x--'],
    ['a', 'a--'],
  ];
  for (const [page, suffix] of suffixes) assert.equal(classSuffixFor(page), suffix, page);
  assert.equal(styleSheetFor('pages/a.qzml', ['./app.qzss', './pages/a.qzss']), './pages/a.qzss');
  assert.equal(styleSheetFor('pages/a.qzml', ['pages/a.qzss']), 'pages/a.qzss');
  assert.equal(styleSheetFor('pages/a.qzml', ['./pages/b.qzss']), null);
});

test('the host offers window, screen, navigator, console and document', () => {
  const host = createHost({ deviceWidth: 414, pixelRatio: 3, userAgent: 'Mozilla/5.0 (iPhone)' });
  const facts = host.run(`[window === this, this.constructor === Window, screen.width, devicePixelRatio,
    navigator.userAgent, typeof document.head.appendChild, document.getElementsByTagName('head')[0] === document.head]`);
  assert.deepEqual(Array.from(facts), [true, true, 414, 3, 'Mozilla/5.0 (iPhone)', 'function', true]);
  host.run('console.log("a", 1); console.warn("w"); console.error("e")');
  assert.deepEqual([host.logs, host.warnings, host.errors], [['a 1'], ['w'], ['e']]);
  host.run(`var s = document.createElement('style'); s.setAttribute('type', 'text/css');
    s.appendChild(document.createTextNode('.a{}')); s.appendChild(document.createTextNode('.b{}'));
    document.head.appendChild(s); document.head.appendChild(document.createElement('meta'));`);
  assert.deepEqual(host.styles(), ['.a{}.b{}']);
});

test('a page renders to a tree with the page data', () => {
  const host = createHost();
  const entry = host.loadMarkup(markup());
  const tree = JSON.parse(JSON.stringify(host.render(entry, 'pages/a.qzml', { kind: 'k', title: 'T', list: ['x', 'y'] })));
  const box = tree.children[0];
  assert.equal(box.tag, 'qz-view');
  assert.deepEqual(box.attr, { class: 'box k', title: 'T' });
  assert.deepEqual(box.children.slice(1).map((c) => c.children.join('')), ['0:x', '1:y']);
  assert.ok(host.warnings.some((w) => w.includes('Template `missing` not found')), host.warnings.join('\n'));
  assert.throws(() => host.render(entry, 'pages/none.qzml', {}), /no page pages\/none.qzml/);
  assert.throws(() => host.loadMarkup('var x = 1', '$other'), /no entry function/);
});

test('page-mode record: the app style without suffix, then the page style with it', () => {
  const host = createHost({ deviceWidth: 375, pixelRatio: 2 });
  const sheet = host.loadStyleRecord(record(), './pages/a.qzss', 'S-');
  assert.equal(sheet, './pages/a.qzss');
  const styles = host.styles();
  assert.equal(styles.length, 2);
  assert.match(styles[0], /^\.box \{ padding: 5px; \}/);
  assert.ok(styles[1].includes('.S-shared { font-size: 15px; }'), styles[1]);
  assert.ok(styles[1].includes('.S-box { width: 187px; }'), styles[1]);
  // 1rpx floors to 0 and is written as one pixel on a device that is not an iPhone
  assert.ok(styles[1].includes('.S-row { height: 1px; }'), styles[1]);
  assert.ok(!styles.join('').includes('other'));
  assert.throws(() => createHost().loadStyleRecord(record(), './pages/none.qzss', 'S-'), /no page/);
  assert.equal(createHost().loadStyleRecord(record(), null), null);
});

test('the device comes from __deviceInfo when the host offers it', () => {
  const host = createHost({ deviceWidth: 750, pixelRatio: 2, deviceInfo: true });
  host.window.screen.width = 1;
  host.loadStyleRecord(record(), './pages/a.qzss', '');
  assert.ok(host.styles()[1].includes('.box { width: 375px; }'), host.styles()[1]);
});

test('single-output program reads the suffix from __qzAppSuffixCode__', () => {
  const program = compile(QZSC, SHEETS, ['-js', './pages/a.qzss', './common/c.qzss']);
  const host = createHost({ deviceWidth: 750 });
  host.loadStyleProgram(program, 'X-');
  assert.deepEqual(host.styles(), ['.X-shared { font-size: 30px; }\n.X-box { width: 375px; }\n.X-row { height: 1px; }\n']);
});

test('a whole preview: escaped data, suffixed classes, inserted styles', () => {
  const r = renderPreview({
    markup: markup(), page: 'pages/a.qzml', style: { record: record() }, deviceWidth: 375,
    data: { kind: 'x" onclick="alert(1)', title: '<b>&</b>', list: [1] },
  });
  assert.equal(r.suffix, 'pages-a--');
  assert.equal(r.sheet, './pages/a.qzss');
  assert.ok(r.html.includes('<qz-view class="box pages-a--box x&quot; pages-a--x&quot; ' +
    'onclick=&quot;alert(1) pages-a--onclick=&quot;alert(1)" title='), r.html);
  assert.ok(r.html.includes('title="&lt;b&gt;&amp;&lt;/b&gt;"'));
  assert.ok(r.html.includes('<qz-text>&lt;b&gt;&amp;&lt;/b&gt;</qz-text>'));
  assert.ok(r.html.includes('.pages-a--box { width: 187px; }'));
  assert.ok(!/<b>/.test(r.html));
  // With allowIllegalSelector false a sheet that has a tag selector is left out.
  const strict = renderPreview({
    markup: markup(), page: 'pages/a.qzml', data: {}, deviceWidth: 375,
    style: { record: compile(QZSC, { 'pages/a.qzss': 'view { color: red; }' }, ['-pc', '1', './pages/a.qzss']),
      options: { allowIllegalSelector: false } },
  });
  assert.ok(!strict.styles.join('').includes('red'), strict.styles.join('\n'));
  assert.ok(strict.errors.some((e) => e.includes('This qzss file is ignored.')), strict.errors.join('\n'));
});

test('the preview command', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qz-preview-'));
  try {
    fs.writeFileSync(path.join(dir, 'app.js'), markup());
    fs.writeFileSync(path.join(dir, 'app.style'), record());
    fs.writeFileSync(path.join(dir, 'a.json'), JSON.stringify({ title: 'Hello', list: [] }));
    const cli = path.join(__dirname, 'preview.cjs');
    const ok = spawnSync(process.execPath, [cli, '--markup', path.join(dir, 'app.js'), '--page', 'pages/a.qzml',
      '--data', path.join(dir, 'a.json'), '--style-record', path.join(dir, 'app.style'), '--width', '750',
      '-o', path.join(dir, 'a.html')], { encoding: 'utf8' });
    assert.equal(ok.status, 0, ok.stderr);
    const page = fs.readFileSync(path.join(dir, 'a.html'), 'utf8');
    assert.ok(page.includes('<qz-text>Hello</qz-text>'));
    assert.ok(page.includes('.pages-a--box { width: 375px; }'));
    assert.match(ok.stderr, /Template `missing` not found/);
    const failures = [
      [[], /usage/],
      [['--markup', path.join(dir, 'app.js')], /usage/],
      [['--markup', path.join(dir, 'app.js'), '--page', 'pages/a.qzml', '--width', '0'], /--width must be/],
      [['--markup', path.join(dir, 'app.js'), '--page', 'pages/none.qzml'], /no page/],
      [['--bogus', 'x'], /usage/],
    ];
    for (const [args, message] of failures) {
      const r = spawnSync(process.execPath, [cli, ...args], { encoding: 'utf8' });
      assert.equal(r.status, 1, args.join(' '));
      assert.match(r.stderr, message, args.join(' '));
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
