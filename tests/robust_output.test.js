// Hostile text through both compilers, end to end: templates and style sheets
// assembled at random (fixed seed) from pieces that are hard to carry into
// generated string literals and comments. Every run must end either with a
// program that a JavaScript engine accepts and that loads and renders without
// throwing, or with a non-zero status, a message and no output at all.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const vm = require('node:vm');
const h = require('./harness.cjs');

function rng(seed) {
  let x = seed >>> 0;
  return (n) => {
    x ^= x << 13;
    x >>>= 0;
    x ^= x >>> 17;
    x ^= x << 5;
    x >>>= 0;
    return x % n;
  };
}

// Byte strings (the harness passes them as latin1): quotes, backslashes,
// comment and script terminators, line breaks, invalid UTF-8, and the UTF-8
// of U+2028.
const hostile = [
  '"', "'", '\\', '\\\\', '\\"', "\\'", '</script>', '<!--', '-->', '*/', '/*', '//', '${a}',
  '\n', '\r\n', '\t', '\xff', '\xc0\x80', '\xe2\x80\xa8', '=', '&', '<', '>', '%%', 'rpx',
];

function pick(next, list) {
  return list[next(list.length)];
}

function hostileText(next) {
  let s = '';
  for (let i = next(4); i >= 0; i--) s += pick(next, hostile) + pick(next, ['', 'a', ' ']);
  return s;
}

function template(next) {
  const parts = [];
  for (let i = 0; i < 6; i++) {
    const t = hostileText(next);
    switch (next(6)) {
      case 0:
        parts.push('<view class="' + t.replace(/"/g, '\\"') + '">x</view>');
        break;
      case 1:
        parts.push("<text data-v='" + t.replace(/'/g, "\\'") + "'>" + t.replace(/[<{]/g, '') +
          '</text>');
        break;
      case 2:
        parts.push('<view>{{"' + t.replace(/["\\\n\r]/g, '') + '" + a}}</view>');
        break;
      case 3:
        parts.push('<qzs module="m' + i + '">\nmodule.exports.s = \'' +
          t.replace(/['\\\n\r]/g, '') + "'\n</qzs>");
        break;
      case 4:
        parts.push('<!--' + t.replace(/-/g, '') + '-->');
        break;
      default:
        parts.push(t);
    }
  }
  return parts.join('\n');
}

function styleSheet(next) {
  const parts = [];
  for (let i = 0; i < 5; i++) {
    const t = hostileText(next);
    switch (next(4)) {
      case 0:
        parts.push(".a { content: '" + t.replace(/['\\\n\r]/g, '') + "'; width: 10rpx; }");
        break;
      case 1:
        parts.push('.b { background: url(' + t.replace(/[()\s'"]/g, '') + '); }');
        break;
      case 2:
        parts.push('/* ' + t.replace(/\*\//g, '') + ' */ .c{top:1rpx}');
        break;
      default:
        parts.push(t);
    }
  }
  return parts.join('\n');
}

function assertFailureContract(r, what) {
  assert.notStrictEqual(r.stderr, '', what + ': a failure says why');
  assert.strictEqual(r.stdout, '', what + ': a failure writes no output');
}

test('templates with hostile text compile to loadable programs or fail cleanly', () => {
  const next = rng(20261213);
  let compiled = 0;
  for (let i = 0; i < 150; i++) {
    const source = template(next);
    const r = h.qzmc({ 'p.qzml': source }, i % 3 === 0 ? ['-d', '-st'] : []);
    const what = 'case ' + i + ': ' + JSON.stringify(source);
    if (r.status !== 0) {
      assertFailureContract(r, what);
      continue;
    }
    compiled++;
    assert.doesNotThrow(() => new vm.Script(r.stdout), what);
    const host = h.makeHost();
    const entry = h.load(r.stdout, host);
    const render = entry('p.qzml', {});
    assert.strictEqual(typeof render, 'function', what);
    assert.doesNotThrow(() => render({ a: 1 }, {}, {}), what);
  }
  assert.ok(compiled > 30, 'enough cases compile to be meaningful: ' + compiled);
});

test('style sheets with hostile text compile to loadable programs or fail cleanly', () => {
  const next = rng(7);
  let compiled = 0;
  for (let i = 0; i < 150; i++) {
    const source = styleSheet(next);
    const what = 'case ' + i + ': ' + JSON.stringify(source);
    const css = h.runIn(h.QZSC, { 'a.qzss': source }, ['a.qzss']);
    const js = h.runIn(h.QZSC, { 'a.qzss': source }, ['-js', 'a.qzss']);
    assert.strictEqual(css.status === 0, js.status === 0, what);
    if (js.status !== 0) {
      assertFailureContract(css, what);
      assertFailureContract(js, what);
      continue;
    }
    compiled++;
    assert.doesNotThrow(() => new vm.Script(js.stdout), what);
  }
  assert.ok(compiled > 30, 'enough cases compile to be meaningful: ' + compiled);
});
