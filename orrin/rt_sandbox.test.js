'use strict';
const test = require('node:test');
const assert = require('node:assert');
const vm = require('node:vm');
const { loadRuntime, loadInContext } = require('../qzmldomparser/rt_load.test-helper.cjs');

const W = (v, tag) => ({ __value__: v, __qzspec__: tag });

test('the sandbox publishes 144 fixed properties', () => {
  const { ctx } = loadInContext();
  ctx.entry({});
  const counts = JSON.parse(vm.runInContext(`JSON.stringify((function(){
    var targets={'Object.prototype':Object.prototype,'Function.prototype':Function.prototype,
      'Array.prototype':Array.prototype,'String.prototype':String.prototype,
      'Boolean.prototype':Boolean.prototype,'Number':Number,'Number.prototype':Number.prototype,
      'Math':Math,'Date':Date,'Date.prototype':Date.prototype,'RegExp.prototype':RegExp.prototype};
    var out={};
    for(var t in targets){
      var names=Object.getOwnPropertyNames(targets[t]).filter(function(n){return n.indexOf('nv_')===0;});
      out[t]={n:names.length,open:names.filter(function(n){
        var d=Object.getOwnPropertyDescriptor(targets[t],n);return d.enumerable||d.configurable;}).length};
    }
    return out;
  })())`, ctx));
  const want = {
    'Object.prototype': 2, 'Function.prototype': 3, 'Array.prototype': 22, 'String.prototype': 21,
    'Boolean.prototype': 3, Number: 4, 'Number.prototype': 7, Math: 26, Date: 3, 'Date.prototype': 44,
    'RegExp.prototype': 9,
  };
  let total = 0;
  for (const [t, n] of Object.entries(want)) {
    assert.strictEqual(counts[t].n, n, t);
    assert.strictEqual(counts[t].open, 0, `${t}: neither enumerable nor configurable`);
    total += counts[t].n;
  }
  assert.strictEqual(total, 144);
});

test('the extensions are installed once, whatever global asks for them', () => {
  const { ctx } = loadInContext();
  const first = {};
  ctx.entry(first);
  assert.strictEqual(first.qzs_nf_init, true);
  ctx.entry(first);
  // Redefining the non-configurable accessors would throw; another global
  // object must still get a working runtime and its flag.
  const second = {};
  ctx.entry(second);
  assert.strictEqual(second.qzs_nf_init, true);
  assert.strictEqual(vm.runInContext('[1,[2,3]].nv_join("-")', ctx), '1-2,3');
});

test('property forms of the extensions', () => {
  loadRuntime();
  const arr = [1, 2, 3];
  arr.nv_length = 1;
  const re = /a/g;
  re.nv_lastIndex = 2;
  re.nv_source = 'b';
  const fn = function f(a, b) { return a + b; };
  fn.nv_length = 9;
  const cases = [
    ['object toString', ({}).nv_toString(), '[object Object]'],
    ['object type', ({}).nv_constructor, 'Object'],
    ['function toString', fn.nv_toString(), '[function Function]'],
    ['function length', fn.nv_length, 2],
    ['array type', [].nv_constructor, 'Array'],
    ['array toString', [1, [2, 3]].nv_toString(), '1,2,3'],
    ['array length set', arr, [1]],
    ['array push', [1].nv_push === Array.prototype.push, true],
    ['string length', 'abc'.nv_length, 3],
    ['string method', 'abc'.nv_toUpperCase(), 'ABC'],
    ['string type', 'a'.nv_constructor, 'String'],
    ['number type', (1).nv_constructor, 'Number'],
    ['number method', (1.5).nv_toFixed(2), '1.50'],
    ['number constant', Number.nv_MAX_VALUE, Number.MAX_VALUE],
    ['boolean type', true.nv_constructor, 'Boolean'],
    ['math', Math.nv_max(1, 4), 4],
    ['math constant', Math.nv_PI, Math.PI],
    ['date now', typeof Date.nv_now(), 'number'],
    ['date method', new Date(0).nv_getTime(), 0],
    ['date type', new Date(0).nv_constructor, 'Date'],
    ['regexp', [re.nv_global, re.nv_ignoreCase, re.nv_multiline, re.nv_source, re.nv_lastIndex], [true, false, false, 'a', 2]],
    ['regexp type', re.nv_constructor, 'RegExp'],
    ['regexp test', /b/.nv_test('abc'), true],
  ];
  for (const [name, got, want] of cases) assert.deepStrictEqual(got, want, name);
  assert.throws(() => { Math.nv_PI = 3; }, TypeError, 'read-only alias');
  assert.strictEqual(Math.nv_PI, Math.PI);
  assert.deepStrictEqual(Object.keys({}), [], 'nothing enumerable was added');
});

test('nv_join', () => {
  loadRuntime();
  const fn = () => 0;
  const cases = [
    [[1, [2, 3], null], ['-'], '1-2,3-'],
    [[1, 2], [], '1,2'],
    [[1, 2], [null], '1,2'],
    [[1, 2], [''], '12'],
    [[undefined, 'a'], ['+'], '+a'],
    [[fn], [], '[function Function]'],
    [[{}], [], '[object Object]'],
    [[[[1, 2], 3], 4], [';'], '1,2,3;4'],
    [[true, 1.5], [' '], 'true 1.5'],
    [[], ['-'], ''],
  ];
  for (const [arr, args, want] of cases) assert.strictEqual(arr.nv_join(...args), want, JSON.stringify(arr));
});

test('$gdc copies and renames keys', () => {
  const { rt } = loadRuntime();
  class Host {}
  const str = new String('s');
  const re = rt.$gdc(/a.b/gim, 'nv_');
  const date = new Date(12345);
  const cases = [
    ['add prefix', { a: 1, b: { c: [{ d: 2 }] } }, 'nv_', { nv_a: 1, nv_b: { nv_c: [{ nv_d: 2 }] } }],
    ['keep keys', { a: 1 }, '', { a: 1 }],
    ['strip prefix', { nv_a: { nv_b: 1 } }, undefined, { a: { b: 1 } }],
    ['unwrap', W({ a: W([W(1, 'q')], 'q') }, 'q'), '', { a: [1] }],
    ['primitive', 5, 'nv_', 5],
    ['null', null, 'nv_', null],
    ['undefined', undefined, 'nv_', undefined],
    ['function', rt._v, 'nv_', rt._v],
    ['host object', new Host(), 'nv_', null],
    ['map', new Map(), 'nv_', null],
    ['own keys only', Object.assign(Object.create({ inherited: 1 }), { own: 1 }), '', { own: 1 }],
    ['nested host object', { h: new Host() }, '', { h: null }],
  ];
  for (const [name, input, p, want] of cases) assert.deepStrictEqual(rt.$gdc(input, p), want, name);
  assert.strictEqual(rt.$gdc(str, ''), str, 'String objects are kept');
  const d = rt.$gdc(date, '');
  assert.ok(d instanceof Date && d !== date && d.getTime() === 12345, 'dates keep their time');
  assert.ok(re instanceof RegExp);
  assert.deepStrictEqual([re.source, re.flags], ['a.b', 'gim']);
  assert.strictEqual(rt.$gdc(/x/, '').flags, '');
  const proto = rt.$gdc(JSON.parse('{"__proto__":{"x":1}}'), '');
  assert.deepStrictEqual(Object.keys(proto), ['__proto__']);
  assert.strictEqual(Object.getPrototypeOf(proto), Object.prototype);
});

test('nv_JSON', () => {
  const { rt } = loadRuntime();
  const cases = [
    ['stringify strips the prefix', () => rt.nv_JSON.nv_stringify({ nv_a: 1, nv_b: [{ nv_c: 'x' }] }), '{"a":1,"b":[{"c":"x"}]}'],
    ['stringify of a string', () => rt.nv_JSON.nv_stringify('s'), '"s"'],
    ['stringify of undefined', () => rt.nv_JSON.nv_stringify(undefined), undefined],
    ['parse adds the prefix', () => rt.nv_JSON.nv_parse('{"a":1,"b":{"c":[1]}}'), { nv_a: 1, nv_b: { nv_c: [1] } }],
    ['parse of undefined', () => rt.nv_JSON.nv_parse(undefined), undefined],
    ['parse of a number', () => rt.nv_JSON.nv_parse('3'), 3],
  ];
  for (const [name, run, want] of cases) assert.deepStrictEqual(run(), want, name);
  const cyclic = { nv_a: 1 };
  cyclic.nv_self = cyclic;
  assert.throws(() => rt.nv_JSON.nv_stringify(cyclic), TypeError);
  assert.throws(() => rt.nv_JSON.nv_parse('{'), SyntaxError);
});

test('console, constructors and global functions', () => {
  const { rt, logs } = loadRuntime();
  rt.nv_console.nv_log('a', 1);
  rt.nv_console.nv_log();
  assert.deepStrictEqual(logs, ['QZSRT:a 1 ', 'QZSRT:']);
  const d = rt.nv_getDate(2020, 1, 3);
  assert.deepStrictEqual([d instanceof Date, d.getFullYear(), d.getMonth(), d.getDate()], [true, 2020, 1, 3]);
  assert.ok(rt.nv_getDate() instanceof Date);
  const re = rt.nv_getRegExp('a+', 'g');
  assert.deepStrictEqual([re instanceof RegExp, re.source, re.global], [true, 'a+', true]);
  const aliases = [
    [rt.nv_parseInt, parseInt], [rt.nv_parseFloat, parseFloat], [rt.nv_isNaN, isNaN],
    [rt.nv_isFinite, isFinite], [rt.nv_decodeURI, decodeURI], [rt.nv_decodeURIComponent, decodeURIComponent],
    [rt.nv_encodeURI, encodeURI], [rt.nv_encodeURIComponent, encodeURIComponent],
  ];
  for (const [alias, native] of aliases) assert.strictEqual(alias, native, native.name);
});
