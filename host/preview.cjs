#!/usr/bin/env node
// Writes the static HTML preview of one page.
//
//   node host/preview.cjs --markup app.js --page pages/index.qzml
//        [--data pages/index.json] [--style-record app.style] [--sheet NAME]
//        [--style-program style.js] [--width 375] [--pixel-ratio 2]
//        [--suffix CLASS_SUFFIX] [--entry $gqz] [-o page.html]
//
// --markup is a qzmc program, --style-record the output of `qzsc -pc`
// (--sheet chooses the page's style sheet in it; by default the one named like
// the page), --style-program the output of `qzsc -js`. Without -o the page is
// written to standard output. Warnings of the programs go to standard error.
'use strict';
const fs = require('node:fs');
const { renderPreview } = require('./host.cjs');

const USAGE = 'usage: preview.cjs --markup PROGRAM --page PATH [--data JSON_FILE] ' +
  '[--style-record RECORD | --style-program PROGRAM] [--sheet NAME] [--width N] ' +
  '[--pixel-ratio N] [--suffix S] [--entry NAME] [-o OUTPUT]';

function parseArgs(argv) {
  const valued = {
    '--markup': 'markup', '--page': 'page', '--data': 'data', '--style-record': 'record',
    '--style-program': 'program', '--sheet': 'sheet', '--width': 'width',
    '--pixel-ratio': 'pixelRatio', '--suffix': 'suffix', '--entry': 'entry', '-o': 'output',
  };
  const args = {};
  for (let i = 0; i < argv.length; i++) {
    const key = valued[argv[i]];
    if (!key || i + 1 >= argv.length) throw new Error(USAGE);
    args[key] = argv[++i];
  }
  if (!args.markup || !args.page) throw new Error(USAGE);
  if (args.record !== undefined && args.program !== undefined) {
    throw new Error('give either --style-record or --style-program');
  }
  return args;
}

function positiveNumber(text, name, fallback) {
  if (text === undefined) return fallback;
  const n = Number(text);
  if (!Number.isFinite(n) || n <= 0) throw new Error(name + ' must be a positive number');
  return n;
}

function main(argv) {
  const args = parseArgs(argv);
  let style;
  if (args.record !== undefined) {
    style = { record: fs.readFileSync(args.record, 'utf8') };
    if (args.sheet !== undefined) style.sheet = args.sheet;
  } else if (args.program !== undefined) {
    style = { program: fs.readFileSync(args.program, 'utf8') };
  }
  const result = renderPreview({
    markup: fs.readFileSync(args.markup, 'utf8'),
    functionName: args.entry,
    page: args.page,
    data: args.data !== undefined ? JSON.parse(fs.readFileSync(args.data, 'utf8')) : {},
    style,
    deviceWidth: positiveNumber(args.width, '--width', 375),
    pixelRatio: positiveNumber(args.pixelRatio, '--pixel-ratio', 2),
    suffix: args.suffix,
  });
  for (const m of [...result.warnings, ...result.errors, ...result.logs]) process.stderr.write(m + '\n');
  if (args.output) fs.writeFileSync(args.output, result.html);
  else process.stdout.write(result.html);
}

if (require.main === module) {
  try {
    main(process.argv.slice(2));
  } catch (e) {
    process.stderr.write('preview: ' + e.message + '\n');
    process.exit(1);
  }
}

module.exports = { main, parseArgs };
