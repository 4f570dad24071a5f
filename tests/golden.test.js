// Golden outputs: every folder under golden/ is one case. Its `args` file holds
// the command line (program name first: qzmc or qzsc), the other files are the
// inputs, and `expected` holds the exit status line, then standard output,
// then standard error after a "--- stderr" line. The runtime texts of qzmc
// programs are replaced by one marker line: they have their own tests.
//
// Regenerate after a reviewed change: QZ_UPDATE_GOLDEN=1 node --test golden.test.js
// then read `git diff tests/golden` before committing.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { QZMC, QZSC, runIn } = require('./harness.cjs');

const root = path.join(__dirname, 'golden');
const update = process.env.QZ_UPDATE_GOLDEN === '1';

function stripRuntime(text) {
  const head = "if(typeof global === 'undefined') global={};\n";
  const start = text.indexOf(head);
  const end = text.indexOf('\nvar e_={}\n');
  if (start < 0 || end < 0) return text;
  let from = start + head.length;
  const init = "$gqz('init', global);\n";
  if (text.startsWith(init, from)) from += init.length;
  return text.slice(0, from) + '/* runtime texts */' + text.slice(end);
}

function readInputs(dir) {
  const files = {};
  const walk = (sub) => {
    for (const entry of fs.readdirSync(path.join(dir, sub), { withFileTypes: true })) {
      const rel = sub ? sub + '/' + entry.name : entry.name;
      if (entry.isDirectory()) walk(rel);
      else if (rel !== 'args' && rel !== 'expected' && rel !== 'stdin') {
        files[rel] = fs.readFileSync(path.join(dir, rel));
      }
    }
  };
  walk('');
  return files;
}

for (const name of fs.readdirSync(root).sort()) {
  const dir = path.join(root, name);
  if (!fs.statSync(dir).isDirectory()) continue;
  test(name, () => {
    const words = fs.readFileSync(path.join(dir, 'args'), 'utf8').trim().split(/\s+/);
    const program = words.shift() === 'qzsc' ? QZSC : QZMC;
    const stdinPath = path.join(dir, 'stdin');
    const input = fs.existsSync(stdinPath) ? fs.readFileSync(stdinPath) : '';
    const r = runIn(program, readInputs(dir), words, input);
    const actual = 'status ' + r.status + '\n' + stripRuntime(r.stdout) + '--- stderr\n' + r.stderr;
    const expectedPath = path.join(dir, 'expected');
    if (update) fs.writeFileSync(expectedPath, actual, 'latin1');
    assert.strictEqual(actual, fs.readFileSync(expectedPath, 'latin1'));
  });
}
