// Compiles the example app with both compilers into <build>/examples and
// writes a static HTML preview of every page (pages/NAME.qzml, with its data
// from pages/NAME.json when there is one) through the reference page host.
// Usage: node examples/build.cjs <build dir> [device width]
//
// Written into <build>/examples:
//   app.js                 the qzmc program of all templates and script modules
//   app.style              the qzsc page-mode record of all style sheets
//   pages_NAME.html        the preview of pages/NAME.qzml
//   pages_NAME.tree.json   the element tree the page rendered
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { renderPreview } = require('../host/host.cjs');

const appDir = path.join(__dirname, 'app');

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
  if (r.error) throw new Error('cannot run ' + program + ': ' + r.error.message);
  if (r.status !== 0) {
    throw new Error(path.basename(program) + ' ' + args.join(' ') + ' failed with status ' + r.status +
      '\n' + r.stderr);
  }
  return r.stdout;
}

// The pages of the app: the templates in pages/.
function listPages() {
  return listFiles(appDir, 'pages', ['.qzml'], []).sort();
}

// options: {outDir, qzmc, qzsc, deviceWidth (375), pixelRatio (2)}
// Returns {program, record, pages: [{page, html, tree, suffix, sheet, styles,
// warnings, logs, errors}]} with the paths of the files written.
function buildExample(options) {
  const o = Object.assign({ deviceWidth: 375, pixelRatio: 2 }, options);
  const outDir = path.resolve(o.outDir);
  fs.mkdirSync(outDir, { recursive: true });

  const sources = listFiles(appDir, '', ['.qzml', '.qzs'], []).sort();
  const programPath = path.join(outDir, 'app.js');
  run(o.qzmc, ['-o', programPath, ...sources]);
  const program = fs.readFileSync(programPath, 'utf8');

  // Page mode: the page style sheets first, then every other sheet so that
  // imports find them. The names start with "./", the form in which the
  // compiler resolves imports.
  const pages = listPages();
  const sheets = listFiles(appDir, '', ['.qzss'], []).sort().map((s) => './' + s);
  const pageSheets = pages.map((p) => './' + p.replace(/\.qzml$/, '.qzss')).filter((s) => sheets.includes(s));
  const recordPath = path.join(outDir, 'app.style');
  run(o.qzsc, ['-o', recordPath, '-pc', String(pageSheets.length), ...pageSheets,
    ...sheets.filter((s) => !pageSheets.includes(s))]);
  const record = fs.readFileSync(recordPath, 'utf8');

  const results = [];
  for (const page of pages) {
    const dataFile = path.join(appDir, page.replace(/\.qzml$/, '.json'));
    const data = fs.existsSync(dataFile) ? JSON.parse(fs.readFileSync(dataFile, 'utf8')) : {};
    const r = renderPreview({
      markup: program, page, data, style: { record },
      deviceWidth: o.deviceWidth, pixelRatio: o.pixelRatio,
    });
    const base = path.join(outDir, page.replace(/\//g, '_').replace(/\.qzml$/, ''));
    fs.writeFileSync(base + '.html', r.html);
    fs.writeFileSync(base + '.tree.json', JSON.stringify(r.tree, null, 1) + '\n');
    results.push({
      page, html: base + '.html', tree: base + '.tree.json', suffix: r.suffix, sheet: r.sheet,
      styles: r.styles, warnings: r.warnings, logs: r.logs, errors: r.errors,
    });
  }
  return { program: programPath, record: recordPath, pages: results };
}

module.exports = { buildExample, listPages, appDir };

if (require.main === module) {
  const buildDir = path.resolve(process.argv[2] || path.join(__dirname, '..', 'build'));
  const deviceWidth = process.argv[3] ? Number(process.argv[3]) : 375;
  try {
    const r = buildExample({
      outDir: path.join(buildDir, 'examples'),
      qzmc: path.join(buildDir, 'qzmc'),
      qzsc: path.join(buildDir, 'qzsc'),
      deviceWidth,
    });
    console.log('templates: ' + r.program);
    console.log('styles: ' + r.record);
    console.log('previews for a device ' + deviceWidth + ' px wide:');
    for (const p of r.pages) {
      console.log('  ' + p.page + ': ' + p.html);
      for (const m of [...p.warnings, ...p.errors, ...p.logs]) console.log('    ' + m);
    }
  } catch (e) {
    console.error('example: ' + e.message);
    process.exit(1);
  }
}
