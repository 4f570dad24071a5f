// Every style text the page host inserts for the example app's pages (rpx
// converted for the device, class suffix applied) must parse without an
// error or a warning in a real CSS parser. The parser (lightningcss from the
// npm registry) is installed into <build>/css-check on first use.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { buildExample, listPages, appDir } = require('../examples/build.cjs');
const { renderPreview } = require('../host/host.cjs');

const BIN = process.env.QZ_BINARY_DIR || path.join(__dirname, '..', 'build');
const QZMC = process.env.QZMC || path.join(BIN, 'qzmc');
const QZSC = process.env.QZSC || path.join(BIN, 'qzsc');
const CHECK_DIR = path.join(BIN, 'css-check');

function loadParser() {
  const entry = path.join(CHECK_DIR, 'node_modules', 'lightningcss');
  if (!fs.existsSync(path.join(entry, 'package.json'))) {
    fs.mkdirSync(CHECK_DIR, { recursive: true });
    const r = spawnSync('npm', ['install', '--prefix', CHECK_DIR, '--no-audit', '--no-fund', 'lightningcss'],
      { encoding: 'utf8' });
    if (r.status !== 0) {
      throw new Error('cannot install lightningcss into ' + CHECK_DIR +
        (r.error ? ': ' + r.error.message : ':\n' + r.stderr));
    }
  }
  return require(entry);
}

// Parses one style text; returns the parser's warnings and errors as texts.
function problems(css, filename) {
  const { transform } = loadParser();
  const found = [];
  try {
    const r = transform({ filename, code: Buffer.from(css), errorRecovery: true });
    for (const w of r.warnings) found.push(w.message + ' at ' + w.loc.line + ':' + w.loc.column);
  } catch (e) {
    found.push(e.message + (e.loc ? ' at ' + e.loc.line + ':' + e.loc.column : ''));
  }
  try {
    transform({ filename, code: Buffer.from(css), errorRecovery: false });
  } catch (e) {
    found.push('strict: ' + e.message);
  }
  return found;
}

function checkTexts(styles, label) {
  assert.ok(styles.length > 0, label + ': the host inserted no style');
  styles.forEach((css, i) => {
    const name = label + ' #' + i;
    assert.ok(!css.includes('%%'), name + ': an internal mark is left:\n' + css);
    assert.ok(!/\drpx\b/.test(css), name + ': an rpx length is left:\n' + css);
    assert.deepEqual(problems(css, name + '.css'), [], name + ':\n' + css);
  });
}

test('the CSS parser itself reports broken style', () => {
  assert.notDeepEqual(problems('.a { width: calc( }', 'broken.css'), []);
  assert.notDeepEqual(problems('@nonsense x;', 'unknown.css'), []);
  assert.deepEqual(problems('.a { width: 10px }\n@media (min-width: 600px) { .a { width: 50% } }', 'fine.css'), []);
});

test('style texts of the example pages parse cleanly', async (t) => {
  const built = buildExample({ outDir: path.join(CHECK_DIR, 'app'), qzmc: QZMC, qzsc: QZSC });
  const program = fs.readFileSync(built.program, 'utf8');
  const record = fs.readFileSync(built.record, 'utf8');
  assert.deepEqual(built.pages.map((p) => p.page), listPages());

  for (const width of [320, 375, 750]) {
    for (const page of listPages()) {
      await t.test('page mode: ' + page + ' at ' + width + 'px', () => {
        const dataFile = path.join(appDir, page.replace(/\.qzml$/, '.json'));
        const data = fs.existsSync(dataFile) ? JSON.parse(fs.readFileSync(dataFile, 'utf8')) : {};
        const r = renderPreview({ markup: program, page, data, style: { record }, deviceWidth: width });
        assert.ok(r.sheet, page + ' has its own style sheet');
        // The app's style without the suffix, then the page's with it.
        assert.equal(r.styles.length, 2);
        assert.ok(r.styles[1].includes('.' + r.suffix), 'the page style carries the class suffix');
        checkTexts(r.styles, page + '@' + width);
      });
    }
  }

  // The single-output program of each page sheet, run with the page's suffix.
  for (const page of listPages()) {
    await t.test('single output: ' + page, () => {
      const sheet = './' + page.replace(/\.qzml$/, '.qzss');
      const sheets = [];
      (function walk(dir) {
        for (const e of fs.readdirSync(path.join(appDir, dir), { withFileTypes: true })) {
          const rel = dir ? dir + '/' + e.name : e.name;
          if (e.isDirectory()) walk(rel);
          else if (rel.endsWith('.qzss') && './' + rel !== sheet) sheets.push('./' + rel);
        }
      })('');
      const c = spawnSync(QZSC, ['-js', sheet, ...sheets.sort()], { cwd: appDir, encoding: 'utf8' });
      assert.equal(c.status, 0, c.stderr);
      const r = renderPreview({ markup: program, page, data: {}, style: { program: c.stdout } });
      assert.equal(r.styles.length, 1);
      assert.ok(r.styles[0].includes('.' + r.suffix));
      checkTexts(r.styles, page + ' (-js)');
    });
  }
});
