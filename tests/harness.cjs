// Test harness: runs the compilers and loads their programs into a minimal
// page host (window, console, navigator, Window) inside a fresh node context.
'use strict';
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const vm = require('node:vm');

const QZMC = process.env.QZMC || path.join(__dirname, '..', 'build', 'qzmc');
const QZSC = process.env.QZSC || path.join(__dirname, '..', 'build', 'qzsc');

// Writes `files` (name -> content) into a fresh temporary folder and runs
// `program` there with `args`; returns {status, stdout, stderr, dir}.
function runIn(program, files, args, input) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qz-'));
  for (const [name, content] of Object.entries(files || {})) {
    const full = path.join(dir, name);
    fs.mkdirSync(path.dirname(full), { recursive: true });
    fs.writeFileSync(full, content);
  }
  const r = spawnSync(program, args, {
    cwd: dir, input: input || '', encoding: 'latin1', argv0: path.basename(program),
  });
  return { status: r.status, stdout: r.stdout, stderr: r.stderr, dir };
}

// Compiles the templates `files` with qzmc; the names are passed in the order given.
function qzmc(files, extraArgs) {
  return runIn(QZMC, files, [...(extraArgs || []), ...Object.keys(files)]);
}

// A page host: the names a compiled program reads from its surroundings.
function makeHost() {
  const warnings = [];
  const logs = [];
  function Window() {}
  const window = new Window();
  const sandbox = {
    window,
    Window,
    navigator: { userAgent: 'qz-test-host' },
    console: {
      log: (...a) => logs.push(a.map(String).join(' ')),
      warn: (...a) => warnings.push(a.map(String).join(' ')),
      error: (...a) => logs.push(a.map(String).join(' ')),
      info: (...a) => logs.push(a.map(String).join(' ')),
    },
  };
  sandbox.global = sandbox;
  const context = vm.createContext(sandbox);
  return { context, window, warnings, logs };
}

// Loads program text into a host and returns the entry function.
function load(programText, host, functionName) {
  host = host || makeHost();
  vm.runInContext(programText, host.context);
  return vm.runInContext(functionName || '$gqz', host.context);
}

// Compiles `files`, loads the program and renders page `page` with `data`.
// Returns {tree, warnings, logs}; the tree is plain JSON.
function render(files, page, data, options) {
  const r = qzmc(files, options && options.args);
  if (r.status !== 0) throw new Error('qzmc failed (' + r.status + '): ' + r.stderr);
  const host = makeHost();
  const entry = load(r.stdout, host);
  const state = {};
  const renderFn = entry(page, state);
  if (typeof renderFn !== 'function') throw new Error('no render function for ' + page);
  const tree = renderFn(data || {}, {}, state);
  return { tree: JSON.parse(JSON.stringify(tree)), warnings: host.warnings, logs: host.logs, state };
}

module.exports = { QZMC, QZSC, runIn, qzmc, makeHost, load, render };
