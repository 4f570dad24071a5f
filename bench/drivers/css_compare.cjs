// Compiles every style sheet of a generated app with the comparison CSS
// compiler, in one process, the way the benchmark runs qzsc over them.
// Usage: node css_compare.cjs <tools dir> <app dir> <manifest.json> <out file>
// Prints one JSON line: files, input bytes, output bytes, warnings, errors and
// the time spent inside the compile calls.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { createRequire } = require('node:module');

const [toolsDir, appDir, manifestPath, outPath] = process.argv.slice(2);
const lib = createRequire(path.join(toolsDir, 'package.json'))('lightningcss');
const manifest = JSON.parse(fs.readFileSync(manifestPath, 'utf8'));
const names = manifest.style_pages.concat(manifest.style_others);

let inBytes = 0, outBytes = 0, warnings = 0, errors = 0, firstError = '';
const outputs = [];
const start = process.hrtime.bigint();
for (const name of names) {
  const code = fs.readFileSync(path.join(appDir, name));
  inBytes += code.length;
  try {
    const res = lib.transform({ filename: name, code, minify: false, errorRecovery: true });
    warnings += res.warnings.length;
    outBytes += res.code.length;
    outputs.push(res.code);
  } catch (e) {
    errors += 1;
    if (!firstError) firstError = name + ': ' + String(e.message || e);
  }
}
const ms = Number(process.hrtime.bigint() - start) / 1e6;
fs.writeFileSync(outPath, Buffer.concat(outputs));
console.log(JSON.stringify({ files: names.length, inBytes, outBytes, warnings, errors, firstError, ms }));
