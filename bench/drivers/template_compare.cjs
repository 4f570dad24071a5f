// Compiles every template of a generated app, written in the comparison
// tool's own syntax, with its DOM template compiler, in one process.
// Usage: node template_compare.cjs <tools dir> <template dir> <manifest.json> <out file>
// Prints one JSON line: files, input bytes, output bytes, errors and the time
// spent inside the compile calls.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { createRequire } = require('node:module');

const [toolsDir, tplDir, manifestPath, outPath] = process.argv.slice(2);
const lib = createRequire(path.join(toolsDir, 'package.json'))('@vue/compiler-dom');
const manifest = JSON.parse(fs.readFileSync(manifestPath, 'utf8'));

let inBytes = 0, outBytes = 0, errors = 0, firstError = '';
const outputs = [];
const start = process.hrtime.bigint();
for (const name of manifest.vue) {
  const source = fs.readFileSync(path.join(tplDir, name), 'utf8');
  inBytes += Buffer.byteLength(source);
  const onError = (e) => {
    errors += 1;
    if (!firstError) firstError = name + ': ' + e.message;
  };
  const res = lib.compile(source, { mode: 'function', onError, onWarn: () => {} });
  outBytes += res.code.length;
  outputs.push(res.code);
}
const ms = Number(process.hrtime.bigint() - start) / 1e6;
fs.writeFileSync(outPath, outputs.join('\n'));
console.log(JSON.stringify({ files: manifest.vue.length, inBytes, outBytes, errors, firstError, ms }));
