// Compiles the example app with both compilers into <build>/examples and
// renders every page that has a data file (pages/NAME.json) to a JSON tree.
// Usage: node examples/build.cjs <build dir>
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const harness = require('../tests/harness.cjs');

const buildDir = path.resolve(process.argv[2] || path.join(__dirname, '..', 'build'));
const appDir = path.join(__dirname, 'app');
const outDir = path.join(buildDir, 'examples');
fs.mkdirSync(outDir, { recursive: true });

function listFiles(dir, sub, exts, out) {
  for (const e of fs.readdirSync(path.join(dir, sub), { withFileTypes: true })) {
    const rel = sub ? sub + '/' + e.name : e.name;
    if (e.isDirectory()) listFiles(dir, rel, exts, out);
    else if (exts.some((x) => rel.endsWith(x))) out.push(rel);
  }
  return out;
}

function run(program, args) {
  const r = spawnSync(program, args, { cwd: appDir, encoding: 'utf8' });
  if (r.status !== 0) {
    process.stderr.write(r.stderr);
    throw new Error(path.basename(program) + ' failed with status ' + r.status);
  }
  return r.stdout;
}

const sources = listFiles(appDir, '', ['.qzml', '.qzs'], []).sort();
const programPath = path.join(outDir, 'app.js');
run(path.join(buildDir, 'qzmc'), ['-o', programPath, ...sources]);
console.log('templates: ' + programPath);

const sheets = listFiles(appDir, '', ['.qzss'], []).sort();
const qzsc = path.join(buildDir, 'qzsc');
if (sheets.length) {
  for (const sheet of sheets) {
    const base = path.join(outDir, sheet.replace(/\//g, '_').replace(/\.qzss$/, ''));
    run(qzsc, ['-o', base + '.css', './' + sheet, ...sheets.filter((s) => s !== sheet).map((s) => './' + s)]);
    console.log('style sheet: ' + base + '.css');
  }
}

const program = fs.readFileSync(programPath, 'utf8');
for (const dataFile of listFiles(appDir, '', ['.json'], []).sort()) {
  const page = dataFile.replace(/\.json$/, '.qzml');
  const host = harness.makeHost();
  const entry = harness.load(program, host);
  const state = {};
  const renderFn = entry(page, state);
  const tree = renderFn(JSON.parse(fs.readFileSync(path.join(appDir, dataFile), 'utf8')), {}, state);
  const treePath = path.join(outDir, page.replace(/\//g, '_').replace(/\.qzml$/, '.tree.json'));
  fs.writeFileSync(treePath, JSON.stringify(tree, null, 1) + '\n');
  for (const w of host.warnings) console.log('  warning: ' + w);
  console.log('rendered ' + page + ': ' + treePath);
}
