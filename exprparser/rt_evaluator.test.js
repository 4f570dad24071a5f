'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { loadRuntime } = require('../qzmldomparser/rt_load.test-helper.cjs');

const W = (v, tag) => ({ __value__: v, __qzspec__: tag });
const path = (n) => [[7], [3, n]];

// A script module as the template sees it: g.f maps the module name to a
// getter of its exports, whose names carry the nv_ prefix.
const moduleTable = () => ({
  m: () => ({
    nv_add: (a, b) => a + b,
    nv_keys: (o) => Object.keys(o).join(),
    nv_x: 42,
    nv_list: [1, 2],
  }),
});

// Each row: op-code array, data (e), scope (s), render global (g), the result
// of gra (keeps wrappers), the result of grb (plain), and o.is_affected.
const rows = [
  { name: 'name from data', ops: path('a'), e: { a: 1 }, a: 1, b: 1, aff: false },
  { name: 'scope before data', ops: path('a'), e: { a: 1 }, s: { a: 2 }, a: 2, b: 2, aff: false },
  { name: 'inherited names are not data', ops: path('toString'), e: {}, a: undefined, b: undefined, aff: false },
  { name: 'missing name', ops: path('q'), e: { a: 1 }, a: undefined, b: undefined, aff: false },
  { name: 'undefined data and scope', ops: path('a'), e: undefined, s: undefined, a: undefined, b: undefined, aff: false },
  { name: 'function in data is called', ops: path('f'), e: { f() { return this.k + 1; }, k: 6 }, a: 7, b: 7, aff: false },
  { name: 'function by member access', ops: [[6], path('o'), [3, 'f']], e: { o: { f() { return 1; } } }, a: undefined, b: undefined, aff: false },
  { name: 'member', ops: [[6], path('o'), [3, 'k']], e: { o: { k: 'v' } }, a: 'v', b: 'v', aff: false },
  { name: 'index', ops: [[6], path('a'), [1, 0]], e: { a: [5] }, a: 5, b: 5, aff: false },
  { name: 'index by name', ops: [[6], path('a'), path('i')], e: { a: [5, 6], i: 1 }, a: 6, b: 6, aff: false },
  { name: '__proto__', ops: [[6], path('o'), [3, '__proto__']], e: { o: {} }, a: undefined, b: undefined, aff: false },
  { name: 'prototype', ops: [[6], path('o'), [3, 'prototype']], e: { o: { prototype: 1 } }, a: undefined, b: undefined, aff: false },
  { name: 'caller', ops: [[6], path('o'), [3, 'caller']], e: { o: { caller: 1 } }, a: undefined, b: undefined, aff: false },
  { name: 'member of null', ops: [[6], path('o'), [3, 'k']], e: { o: null }, a: undefined, b: undefined, aff: false },
  { name: 'null key', ops: [[6], path('o'), [1, null]], e: { o: { null: 1 } }, a: undefined, b: undefined, aff: false },
  { name: 'unary minus', ops: [[2, '-'], [1, 5]], a: -5, b: -5, aff: false },
  { name: 'subtraction', ops: [[2, '-'], [1, 5], [1, 3]], a: 2, b: 2, aff: false },
  { name: 'plus joins strings', ops: [[2, '+'], [1, 'a'], [1, 1]], a: 'a1', b: 'a1', aff: false },
  { name: 'precedence as written', ops: [[2, '+'], path('a'), [[2, '*'], path('b'), path('c')]], e: { a: 1, b: 2, c: 3 }, a: 7, b: 7, aff: false },
  { name: 'modulo', ops: [[2, '%'], [1, 7], [1, 4]], a: 3, b: 3, aff: false },
  { name: 'shift', ops: [[2, '<<'], [1, 1], [1, 3]], a: 8, b: 8, aff: false },
  { name: 'loose equality', ops: [[2, '=='], [1, '1'], [1, 1]], a: true, b: true, aff: false },
  { name: 'strict equality', ops: [[2, '==='], [1, '1'], [1, 1]], a: false, b: false, aff: false },
  { name: 'not', ops: [[2, '!'], [1, 0]], a: true, b: true, aff: false },
  { name: 'bitwise not', ops: [[2, '~'], [1, 0]], a: -1, b: -1, aff: false },
  { name: 'conditional true', ops: [[2, '?:'], [1, true], [1, 'y'], [1, 'n']], a: 'y', b: 'y', aff: false },
  { name: 'conditional false', ops: [[2, '?:'], [1, 0], [1, 'y'], [1, 'n']], a: 'n', b: 'n', aff: false },
  { name: 'and stops at falsy', ops: [[2, '&&'], [1, 0], path('f')], e: { f() { throw new Error('evaluated'); } }, a: 0, b: 0, aff: false },
  { name: 'and', ops: [[2, '&&'], [1, 1], [1, 'r']], a: 'r', b: 'r', aff: false },
  { name: 'or keeps truthy', ops: [[2, '||'], [1, 'l'], [1, 'r']], a: 'l', b: 'l', aff: false },
  { name: 'or', ops: [[2, '||'], [1, ''], [1, 'r']], a: 'r', b: 'r', aff: false },
  { name: 'concatenation', ops: [11, [1, 'a'], path('u'), [1, 'b']], e: {}, a: 'ab', b: 'ab', aff: false },
  { name: 'concatenation of null', ops: [11, [3, 'x'], path('n')], e: { n: null }, a: 'xnull', b: 'xnull', aff: false },
  { name: 'array literal', ops: [[4], [[5], [[5], [[5], [1, 1]], [1, 2]], [1, 3]]], a: [1, 2, 3], b: [1, 2, 3], aff: false },
  { name: 'empty array literal', ops: [[4], [[5]]], a: [], b: [], aff: false },
  { name: 'key/value', ops: [[8], 'a', [1, 1]], a: { a: 1 }, b: { a: 1 }, aff: false },
  { name: 'spread first: explicit key wins', ops: [[9], [[10], path('c')], [[8], 'x', [1, 1]]], e: { c: { x: 5, y: 2 } }, a: { x: 1, y: 2 }, b: { x: 1, y: 2 }, aff: false },
  { name: 'spread last: spread key wins', ops: [[9], [[8], 'x', [1, 1]], [[10], path('c')]], e: { c: { x: 5, y: 2 } }, a: { x: 5, y: 2 }, b: { x: 5, y: 2 }, aff: false },
  { name: 'spread of undefined', ops: [[9], [[10], path('c')], [[8], 'x', [1, 1]]], e: {}, a: { x: 1 }, b: { x: 1 }, aff: false },
  { name: 'spread alone', ops: [[10], path('c')], e: { c: { y: 2 } }, a: { y: 2 }, b: { y: 2 }, aff: false },
  { name: '$global', ops: [[6], [[7], [11]], [3, 'x']], g: { x: 'gx' }, a: 'gx', b: 'gx', aff: false },
  { name: 'module value', ops: [[6], path('m'), [3, 'x']], g: { f: moduleTable() }, a: 42, b: 42, aff: false },
  { name: 'module call', ops: [[12], [[6], path('m'), [3, 'add']], [[5], [[5], [1, 1]], [1, 2]]], g: { f: moduleTable() }, a: 3, b: 3, aff: false },
  { name: 'module call sees prefixed keys', ops: [[12], [[6], path('m'), [3, 'keys']], [[5], [[8], 'a', [1, 1]]]], g: { f: moduleTable() }, a: 'nv_a', b: 'nv_a', aff: false },
  { name: 'module call of a non-function', ops: [[12], [[6], path('m'), [3, 'x']], [[5]]], g: { f: moduleTable() }, a: undefined, b: undefined, aff: false },
  { name: 'module member after call', ops: [[6], [[6], path('m'), [3, 'list']], [1, 1]], g: { f: moduleTable() }, a: 2, b: 2, aff: false },
  { name: 'data function not callable', ops: [[12], path('o'), [[5]]], e: { o: { k: 1 } }, a: undefined, b: undefined, aff: false },
  { name: 'module names hide data', ops: path('m'), e: { m: 'data' }, g: { f: { m: 'module' } }, a: 'module', b: 'module', aff: false },
  { name: 'unknown leaf', ops: [99, 1], a: undefined, b: undefined, aff: false },
  // wrapped data
  { name: 'wrapped data object', ops: path('a'), e: W({ a: 1 }, 'q'), a: W(1, 'e'), b: 1, aff: true },
  { name: 'wrapped value in data', ops: path('a'), e: { a: W(1, 'q') }, a: W(1, 'q'), b: 1, aff: true },
  { name: 'wrapped twice', ops: path('a'), e: { a: W(W(3, 'q'), 'r') }, a: W(W(3, 'q'), 'r'), b: 3, aff: true },
  { name: 'member of wrapped', ops: [[6], path('a'), [3, 'b']], e: { a: W({ b: 2 }, 'q') }, a: W(2, 'e'), b: 2, aff: true },
  { name: 'member of wrapped null', ops: [[6], path('a'), [3, 'b']], e: { a: W(null, 'q') }, a: W(undefined, 'e'), b: undefined, aff: true },
  { name: 'wrapped key', ops: [[6], path('a'), path('i')], e: { a: [7, 8], i: W(1, 'q') }, a: W(8, 'e'), b: 8, aff: true },
  { name: 'wrapped member kept', ops: [[6], path('a'), [3, 'b']], e: { a: { b: W(2, 'q') } }, a: W(2, 'q'), b: 2, aff: true },
  { name: 'arithmetic on wrapped', ops: [[2, '+'], path('a'), [1, 1]], e: { a: W(1, 'q') }, a: W(2, 'c'), b: 2, aff: true },
  { name: 'unary on wrapped', ops: [[2, '!'], path('a')], e: { a: W(0, 'q') }, a: W(true, 'c'), b: true, aff: true },
  { name: 'negation of wrapped', ops: [[2, '-'], path('a')], e: { a: W(4, 'q') }, a: W(-4, 'c'), b: -4, aff: true },
  { name: 'conditional on wrapped', ops: [[2, '?:'], path('a'), [1, 'y'], [1, 'n']], e: { a: W(1, 'q') }, a: W('y', 'c'), b: 'y', aff: true },
  { name: 'and on wrapped falsy', ops: [[2, '&&'], path('a'), [1, 'r']], e: { a: W(0, 'q') }, a: W(0, 'c'), b: 0, aff: true },
  { name: 'or keeps wrapped', ops: [[2, '||'], path('a'), [1, 'r']], e: { a: W(5, 'q') }, a: W(5, 'q'), b: 5, aff: true },
  { name: 'list keeps wrapped items', ops: [[4], [[5], path('a')]], e: { a: W(1, 'q') }, a: [W(1, 'q')], b: [1], aff: true },
  { name: 'merge of wrapped', ops: [[9], [[8], 'x', [1, 1]], [[10], path('c')]], e: { c: W({ y: 2 }, 'q') }, a: { x: 1, y: W(2, 'e') }, b: { x: 1, y: 2 }, aff: true },
  { name: 'spread first of wrapped', ops: [[9], [[10], path('c')], [[8], 'x', [1, 1]]], e: { c: W({ x: 0, y: 2 }, 'q') }, a: { x: 1, y: W(2, 'e') }, b: { x: 1, y: 2 }, aff: true },
  { name: 'concatenation unwraps', ops: [11, [3, 'n='], path('a')], e: { a: W(3, 'q') }, a: 'n=3', b: 'n=3', aff: true },
  { name: 'module call with wrapped argument', ops: [[12], [[6], path('m'), [3, 'add']], [[5], [[5], path('a')], [1, 2]]], e: { a: W(1, 'q') }, g: { f: moduleTable() }, a: W(3, 'f'), b: 3, aff: true },
  { name: 'call of wrapped data', ops: [[12], path('a'), [[5]]], e: { a: W(1, 'q') }, a: W(undefined, 'f'), b: undefined, aff: true },
];

test('gra and grb evaluate op-code arrays', () => {
  const { rt } = loadRuntime();
  for (const r of rows) {
    const g = r.g || {};
    for (const [label, ev, want] of [['gra', rt.gra, r.a], ['grb', rt.grb, r.b]]) {
      const o = { is_affected: false };
      const got = ev(r.ops, 'e' in r ? r.e : {}, 's' in r ? r.s : {}, g, o);
      assert.deepStrictEqual(got, want, `${r.name} (${label})`);
      assert.strictEqual(o.is_affected, r.aff, `${r.name} (${label}) is_affected`);
    }
  }
});

test('$global evaluates to the render global', () => {
  const { rt } = loadRuntime();
  const g = { x: 1 };
  assert.strictEqual(rt.grb([[7], [11]], {}, {}, g, {}), g);
});

test('a spread object is never changed', () => {
  const { rt } = loadRuntime();
  const c = { x: 5, y: 2 };
  for (const ops of [
    [[9], [[10], path('c')], [[8], 'x', [1, 1]]],
    [[9], [[8], 'x', [1, 1]], [[10], path('c')]],
  ]) {
    rt.gra(ops, { c }, {}, {}, {});
    rt.grb(ops, { c }, {}, {}, {});
  }
  assert.deepStrictEqual(c, { x: 5, y: 2 });
});

test('a "__proto__" key in spread data stays an own property', () => {
  const { rt } = loadRuntime();
  const c = JSON.parse('{"__proto__":{"polluted":1},"y":2}');
  const got = rt.grb([[9], [[8], 'x', [1, 1]], [[10], path('c')]], { c }, {}, {}, {});
  assert.deepStrictEqual(Object.keys(got), ['x', '__proto__', 'y']);
  assert.strictEqual(Object.getPrototypeOf(got), Object.prototype);
  assert.strictEqual(got.polluted, undefined);
});

test('unknown operators warn and give undefined', () => {
  const cases = [
    { ops: [[2, '**'], [1, 2], [1, 3]], warning: 'unrecognized op**' },
    { ops: [[2, '']], warning: 'unrecognized op' },
  ];
  for (const c of cases) {
    const { rt, warnings } = loadRuntime();
    assert.strictEqual(rt.grb(c.ops, {}, {}, {}, {}), undefined);
    assert.deepStrictEqual(warnings, [c.warning]);
  }
});

test('$gstack reduces frames to their names', () => {
  const { rt } = loadRuntime();
  const cases = [
    ['Error: x', 'Error: x'],
    ['Error: x\n    at f (a.js:1:2)\n    at <anonymous>', 'Error: x\n    at f\n    at anonymous function'],
    ['E\n    at new C (a.js:1:2)\n    at a.js:3:4', 'E\n    at new C\n    at anonymous function'],
  ];
  for (const [input, want] of cases) assert.strictEqual(rt.$gstack(input), want, input);
});

test('errors of module calls are rewritten', () => {
  const stack = 'Error: nv_boom in nv_f\n    at nv_inner (m.js:1:2)\n    at nv_outer (m.js:3:4)\n    at rev (rt.js:5:6)\n    at _o (rt.js:7:8)';
  const thrower = () => ({
    nv_fail() {
      const err = new Error('nv_boom in nv_f');
      err.stack = stack;
      throw err;
    },
    nv_str() { throw 'nv_plain'; },
  });
  const call = (name) => [[12], [[6], path('m'), [3, name]], [[5]]];
  const cases = [
    { name: 'with positions', debugInfo: [null, ['a.qzml', 3, 7]], opindex: 1, op: 'fail',
      message: 'boom in f', stack: 'Error: boom in f\n    at inner\n    at outer\n    at a.qzml:3:7' },
    { name: 'without positions', debugInfo: undefined, opindex: 1, op: 'fail',
      message: 'boom in f', stack: 'Error: boom in f\n    at inner\n    at outer' },
    { name: 'op without a recorded position', debugInfo: [], opindex: 4, op: 'fail',
      message: 'boom in f', stack: 'Error: boom in f\n    at inner\n    at outer' },
  ];
  for (const c of cases) {
    const { rt } = loadRuntime({ debugInfo: c.debugInfo });
    const g = { f: { m: thrower }, opindex: c.opindex };
    assert.throws(() => rt.grb(call(c.op), {}, {}, g, {}), (err) => {
      assert.strictEqual(err.message, c.message, c.name);
      assert.strictEqual(err.stack, c.stack, c.name);
      return true;
    });
  }
  // A thrown value that is not an error object travels unchanged.
  const { rt } = loadRuntime();
  assert.throws(() => rt.gra(call('str'), {}, {}, { f: { m: thrower } }, {}), (err) => err === 'nv_plain');
});

test('TestTest warns about unexpected results', () => {
  const cases = [
    { args: ['a', path('a'), { a: 1 }, {}, {}, 1, 1, false], warnings: [] },
    { args: ['a', path('a'), { a: 1 }, {}, {}, 2, 1, false],
      warnings: ['A. a get result 1, false, but 2, false is expected'] },
    { args: ['w', path('a'), { a: W(1, 'q') }, {}, {}, W(1, 'q'), 2, true],
      warnings: ['B. w get result 1, true, but 2, true is expected'] },
    { args: ['x', path('a'), { a: 1 }, {}, {}, 1, 1, true],
      warnings: ['A. x get result 1, false, but 1, true is expected', 'B. x get result 1, false, but 1, true is expected'] },
  ];
  for (const c of cases) {
    const { rt, warnings } = loadRuntime();
    rt.TestTest(...c.args);
    assert.deepStrictEqual(warnings, c.warnings, c.args[0]);
  }
});

test('wh recognises wrapped values', () => {
  const { rt } = loadRuntime();
  const inherited = Object.create({ __qzspec__: 'inherited' });
  inherited.__value__ = 1;
  inherited.other = 2;
  const cases = [
    [W(1, 'e'), 'h'],
    [{ __value__: 1 }, 'n'],
    [{ __value__: 1, __qzspec__: 'e', extra: 1 }, 'n'],
    [inherited, 'n'],
    [null, 'n'],
    [1, 'n'],
    ['__value__', 'n'],
  ];
  for (const [v, want] of cases) assert.strictEqual(rt.wh.hn(v), want, JSON.stringify(v));
  assert.deepStrictEqual(rt.wh.nh(1), W(1, true));
  assert.deepStrictEqual(rt.wh.nh(1, 'c'), W(1, 'c'));
  assert.strictEqual(rt.wh.rv(W(W(5, 'a'), 'b')), 5);
});
