// qzmc's command line: output destinations, standard input, line ends and
// determinism, checked on whole runs of the program.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { QZMC, runIn } = require('./harness.cjs');

const page = '<view class="c">{{a}}</view>\n<text>x</text>\n';

test('-o writes the program to the file and nothing to standard output', () => {
  const r = runIn(QZMC, { 'a.qzml': page }, ['-o', 'out.js', 'a.qzml']);
  assert.strictEqual(r.status, 0);
  assert.strictEqual(r.stdout, '');
  const direct = runIn(QZMC, { 'a.qzml': page }, ['a.qzml']);
  assert.strictEqual(fs.readFileSync(path.join(r.dir, 'out.js'), 'latin1'), direct.stdout);
  // The program text ends with a line end and the command line adds one more.
  assert.ok(direct.stdout.endsWith('}\n}\n\n'));
});

test('-o "" writes to standard output', () => {
  const r = runIn(QZMC, { 'a.qzml': page }, ['-o', '', 'a.qzml']);
  assert.strictEqual(r.status, 0);
  assert.ok(r.stdout.startsWith('/*v0.6vv_20170919_zev_qzs*/\n'));
});

test('a failed compilation leaves an existing -o file as it was', () => {
  const r = runIn(QZMC, { 'a.qzml': '<view>', 'out.js': 'previous' }, ['-o', 'out.js', 'a.qzml']);
  assert.strictEqual(r.status, 255);
  assert.strictEqual(fs.readFileSync(path.join(r.dir, 'out.js'), 'latin1'), 'previous');
  assert.deepStrictEqual(fs.readdirSync(r.dir).sort(), ['a.qzml', 'out.js']);
});

test('an output that cannot be written is reported with its path', () => {
  const r = runIn(QZMC, { 'a.qzml': page }, ['-o', 'no/such/dir/out.js', 'a.qzml']);
  assert.notStrictEqual(r.status, 0);
  assert.match(r.stderr, /no\/such\/dir\/out\.js: No such file or directory/);
});

test('-s compiles standard input under the given name, like the file itself', () => {
  const viaStdin = runIn(QZMC, {}, ['-s', 'page.qzml'], page);
  const viaFile = runIn(QZMC, { 'page.qzml': page }, ['page.qzml']);
  assert.strictEqual(viaStdin.status, 0);
  assert.strictEqual(viaStdin.stdout, viaFile.stdout);
});

test('CR LF line ends compile like line feeds', () => {
  const crlf = runIn(QZMC, { 'a.qzml': page.replace(/\n/g, '\r\n') }, ['a.qzml']);
  const lf = runIn(QZMC, { 'a.qzml': page }, ['a.qzml']);
  assert.strictEqual(crlf.stdout, lf.stdout);
});

test('the same inputs give the same bytes, in any command-line order', () => {
  const files = { 'b.qzml': '<view>{{b}}</view>', 'a.qzml': page };
  const first = runIn(QZMC, files, ['b.qzml', 'a.qzml']);
  const second = runIn(QZMC, files, ['a.qzml', 'b.qzml', 'a.qzml']);
  assert.strictEqual(first.status, 0);
  assert.strictEqual(first.stdout, second.stdout);
});

test('./a.qzml and a.qzml are two pages', () => {
  const r = runIn(QZMC, { 'a.qzml': page }, ['a.qzml', './a.qzml']);
  assert.match(r.stdout, /e_\["\.\/a\.qzml"\]=\{f:m0,/);
  assert.match(r.stdout, /e_\["a\.qzml"\]=\{f:m1,/);
});
