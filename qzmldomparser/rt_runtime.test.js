'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { loadRuntime } = require('./rt_load.test-helper.cjs');

const W = (v, tag) => ({ __value__: v, __qzspec__: tag });
const path = (n) => [[7], [3, n]];
const DOM_LIMIT = "Dom limit exceeded, please check if there's any mistake you've made.";

test('node helpers', () => {
  const { rt } = loadRuntime();
  const cases = [
    ['_n of view', () => rt._n('view'), { tag: 'qz-view', attr: {}, children: [], n: [] }],
    ['_n keeps qz-', () => rt._n('qz-view'), { tag: 'qz-view', attr: {}, children: [], n: [] }],
    ['_n of qz', () => rt._n('qz').tag, 'qz-qz'],
    ['_v without key', () => rt._v(), { tag: 'virtual', children: [] }],
    ['_v with key', () => rt._v('k'), { tag: 'virtual', qzKey: 'k', children: [] }],
    ['_v with key 0', () => rt._v(0), { tag: 'virtual', qzKey: 0, children: [] }],
    ['_ appends', () => { const a = rt._v(); rt._(a, 'x'); rt._(a, ''); rt._(a, null); return a.children; }, ['x']],
    ['_p appends', () => { const a = { properities: [] }; rt._p(a, 1); rt._p(a, 0); return a.properities; }, [1]],
    ['_s scope first', () => rt._s({ k: 1 }, { k: 2 }, 'k'), 1],
    ['_s falls back', () => rt._s({}, { k: 2 }, 'k'), 2],
    ['_gv without engine', () => rt._gv(), 0],
  ];
  for (const [name, run, want] of cases) assert.deepStrictEqual(run(), want, name);
  assert.strictEqual(loadRuntime({ window: { __webview_engine_version__: 0.02 } }).rt._gv(), 0.02);
});

test('_n allows 15999 nodes per render and refuses the 16000th', () => {
  const { rt } = loadRuntime();
  rt.counter(0);
  for (let i = 0; i < 15999; ++i) rt._n('view');
  assert.strictEqual(rt.counter(), 15999);
  assert.throws(() => rt._n('view'), (e) => e === DOM_LIMIT);
  rt.counter(0);
  assert.strictEqual(rt._n('view').tag, 'qz-view');
});

test('warnings name their place', () => {
  const cases = [
    [(rt) => rt._wl('a.qzml:item', 'a.qzml'),
      'RIDIZU:a.qzml:-1:-1:-1: Template `a.qzml:item` is being called recursively, will be stop.'],
    [(rt) => rt._w('card', 'p.qzml', 3, 9), 'RIDIZU:p.qzml:template:3:9: Template `card` not found.'],
    [(rt) => rt._ai([], 'x', {}, 'p.qzml', 2, 5), 'RIDIZU:p.qzml:import:2:5: Path `x` not found from `p.qzml`.'],
    [(rt) => rt._ic('x', { 'p.qzml': { j: [] } }, 'p.qzml', {}, {}, rt._v(), {}),
      'RIDIZU:p.qzml:include:-1:-1: Included path `x` not found from `p.qzml`.'],
  ];
  for (const [run, want] of cases) {
    const { rt, warnings } = loadRuntime();
    run(rt);
    assert.deepStrictEqual(warnings, [want]);
  }
});

// Runs one loop and records what the body saw: item, index, the key of its
// virtual node and global.valuekey.
function runLoop(coll, { keyname = '', scope = {}, ap = false, gf } = {}) {
  const { rt } = loadRuntime();
  const global = { valuekey: 0, f: gf };
  const father = rt._v();
  const seen = [];
  const body = (env, s, node, g) => {
    const item = ap ? g.f.item() : s.item;
    seen.push([item, s.index, node.qzKey, g.valuekey]);
  };
  rt.wfor(coll, body, {}, scope, global, father, 'item', 'index', keyname, { ap });
  return { seen, father, global, scope, rt };
}

test('wfor iterates every kind of collection', () => {
  const fn = () => 1;
  const cases = [
    { name: 'array', coll: ['x', 'y'], seen: [['x', 0, undefined, 1], ['y', 1, undefined, 2]] },
    { name: 'object', coll: { p: 1, q: 2 }, seen: [[1, 'p', undefined, 1], [2, 'q', undefined, 2]] },
    { name: 'number', coll: 3, seen: [[0, 0, 0, 1], [1, 1, 1, 2], [2, 2, 2, 3]] },
    { name: 'string', coll: 'ab', seen: [['a', 0, 'a0', 1], ['b', 1, 'b1', 2]] },
    { name: 'empty array', coll: [], seen: [] },
    { name: 'zero', coll: 0, seen: [] },
    { name: 'null', coll: null, seen: [] },
    { name: 'undefined', coll: undefined, seen: [] },
    { name: 'boolean', coll: true, seen: [] },
    { name: 'function', coll: fn, seen: [] },
    { name: 'date', coll: new Date(0), seen: [] },
    { name: 'key *this', coll: ['x', 'y'], keyname: '*this', seen: [['x', 0, 'x', 1], ['y', 1, 'y', 2]] },
    { name: 'key property', coll: [{ id: 'a' }, { id: W('b', 'q') }], keyname: 'id',
      seen: [[{ id: 'a' }, 0, 'a', 1], [{ id: W('b', 'q') }, 1, 'b', 2]] },
    { name: 'key property of null item', coll: [null], keyname: 'id', seen: [[null, 0, undefined, 1]] },
    { name: 'key property of object values', coll: { k: { id: 7 } }, keyname: 'id', seen: [[{ id: 7 }, 'k', 7, 1]] },
    { name: 'wrapped array', coll: W(['x', W('y', 'q')], 'q'),
      seen: [[W('x', 'h'), W(0, 'h'), undefined, 1], [W('y', 'q'), W(1, 'h'), undefined, 2]] },
    { name: 'wrapped number', coll: W(2, 'q'), seen: [[W(0, 'h'), W(0, 'h'), 0, 1], [W(1, 'h'), W(1, 'h'), 1, 2]] },
    { name: 'wrapped string', coll: W('ab', 'q'), seen: [[W('a', 'h'), W(0, 'h'), 'a0', 1], [W('b', 'h'), W(1, 'h'), 'b1', 2]] },
    { name: 'wrapped object', coll: W({ p: 1 }, 'q'), seen: [[W(1, 'h'), W('p', 'h'), undefined, 1]] },
    { name: 'wrapped null', coll: W(null, 'q'), seen: [] },
  ];
  for (const c of cases) {
    const { seen, father, global, scope } = runLoop(c.coll, { keyname: c.keyname });
    assert.deepStrictEqual(seen, c.seen, c.name);
    assert.strictEqual(father.children.length, c.seen.length, `${c.name}: one virtual node per item`);
    assert.strictEqual(global.valuekey, 0, c.name);
    assert.deepStrictEqual(scope, {}, `${c.name}: loop names removed`);
  }
});

test('wfor restores the names it bound', () => {
  const cases = [
    { name: 'owned before', scope: { item: 'oi', index: 'ox' }, coll: [1], after: { item: 'oi', index: 'ox' } },
    { name: 'owned with undefined', scope: { item: undefined }, coll: [1], after: { item: undefined } },
    { name: 'inherited only', scope: Object.create({ item: 'proto' }), coll: [1], after: {} },
    { name: 'nothing iterated', scope: { item: 'oi' }, coll: null, after: { item: 'oi' } },
  ];
  for (const c of cases) {
    const { scope } = runLoop(c.coll, { scope: c.scope });
    assert.deepStrictEqual({ ...scope }, c.after, c.name);
    assert.deepStrictEqual(Object.keys(scope).sort(), Object.keys(c.after).sort(), c.name);
  }
});

test('wfor over a module list binds the item on the module table', () => {
  const gf = { m: 'module' };
  const scope = { item: 'outer' };
  const { seen } = runLoop([10, 20], { ap: true, gf, scope });
  assert.deepStrictEqual(seen.map((s) => s[0]), [10, 20]);
  assert.deepStrictEqual(gf, { m: 'module' });
  assert.deepStrictEqual(scope, { item: 'outer' });
});

test('wfor restores the names when the body throws', () => {
  const { rt } = loadRuntime();
  const scope = { item: 'oi' };
  const global = { valuekey: 0 };
  assert.throws(() => rt.wfor([1], () => { throw new Error('body'); }, {}, scope, global, rt._v(),
    'item', 'index', '', {}), /body/);
  assert.deepStrictEqual(scope, { item: 'oi' });
  assert.strictEqual(global.valuekey, 0);
});

test('_2 evaluates the collection and loops over it', () => {
  const z = [[11, [3, 'pad']], path('list'), [11, [3, '#'], path('item'), path('index')]];
  const { rt, global } = loadRuntime({ z, idx_st_: 1 });
  global.valuekey = 0;
  const father = rt._v();
  const body = (e, s, node, g) => { rt._(node, rt._o(1, e, s, g)); return node; };
  rt._2(0, body, { list: ['a', 'b'] }, {}, global, father, 'item', 'index', '');
  assert.deepStrictEqual(father.children.map((n) => n.children), [['#a0'], ['#b1']]);
  assert.strictEqual(global.opindex, 2);
});

test('_da reports changed values', () => {
  const obj = { a: 1 };
  const cases = [
    { name: 'same number', last: 1, value: 1, changed: false },
    { name: 'other number', last: 1, value: 2, changed: true },
    { name: 'number and string', last: 1, value: '1', changed: true },
    { name: 'first value', last: undefined, value: 'x', changed: true },
    { name: 'still undefined', last: undefined, value: undefined, changed: false },
    { name: 'null after undefined', last: undefined, value: null, changed: true },
    { name: 'equal objects', last: { a: 1 }, value: { a: 1 }, changed: false },
    { name: 'same object changed inside', last: { a: 2 }, value: obj, changed: true },
    { name: 'different objects', last: { a: 1 }, value: { a: 2 }, changed: true },
    { name: 'array and its text', last: [1], value: '[1]', changed: true },
    { name: 'affected', last: 1, value: 1, affected: true, changed: true },
  ];
  for (const c of cases) {
    const { rt, global } = loadRuntime({ idx_st_: 10 });
    global.lastvalues[2] = [];
    global.lastvalues[2][13] = c.last;
    const node = rt._n('view');
    const stored = rt._da(node, 'cls', 3, c.value, { is_affected: c.affected }, 2);
    assert.deepStrictEqual(node.n, c.changed ? ['cls'] : [], c.name);
    assert.deepStrictEqual(stored, c.value, c.name);
    assert.strictEqual(global.newvalues[2][13], stored, c.name);
  }
});

test('_da stores a plain copy and creates the value lists', () => {
  const { rt, global } = loadRuntime();
  const value = { k: W([1, W(2, 'q')], 'q') };
  const stored = rt._da(rt._n('view'), 'data', 0, value, {}, 4);
  assert.deepStrictEqual(stored, { k: [1, 2] });
  assert.notStrictEqual(stored, value);
  assert.deepStrictEqual(global.lastvalues[4], []);
});

test('_r and _m set attributes from op rows', () => {
  const z = ['unused', [3, 'r1'], [3, 'r2'], [3, 'r3'], [3, 'r4'], [3, 'r5'], [3, 'r6']];
  const cases = [
    { name: 'rows relative to the first', attrs: ['a', -1, 'b', 3, 'c', 2], attr: { a: true, b: 'r4', c: 'r6' } },
    { name: 'first row 0', attrs: ['a', 0, 'b', 3, 'c', 1], attr: { a: 'r1', b: 'r4', c: 'r5' } },
    { name: 'single row', attrs: ['a', 2], attr: { a: 'r3' } },
  ];
  for (const c of cases) {
    const { rt, global } = loadRuntime({ z, idx_st_: 1 });
    global.valuekey = 0;
    const node = rt._m('view', c.attrs, {}, {}, global);
    assert.strictEqual(node.tag, 'qz-view');
    assert.deepStrictEqual(node.attr, c.attr, c.name);
  }
  const { rt, global } = loadRuntime({ z, idx_st_: 1 });
  global.valuekey = 0;
  const node = rt._n('text');
  rt._r(node, 'value', 4, {}, {}, global);
  assert.deepStrictEqual([node.attr, node.n, global.opindex, global.newvalues[0][5]],
    [{ value: 'r5' }, ['value'], 5, 'r5']);
});

test('_o and _1 evaluate with and without wrappers', () => {
  const { rt, global } = loadRuntime({ z: [path('a')] });
  const e = { a: W(1, 'q') };
  assert.strictEqual(rt._o(0, e, {}, global), 1);
  const o = {};
  assert.deepStrictEqual(rt._1(0, e, {}, global, o), W(1, 'q'));
  assert.strictEqual(o.is_affected, true);
  assert.deepStrictEqual(rt._1(0, e, {}, global), W(1, 'q'));
});

const pages = (...names) => Object.fromEntries(names.map((n) => [n, { f: null, i: [], j: [], ti: [], ic: [] }]));

test('_grp resolves page paths', () => {
  const e = pages('pages/b', 'pages/c.qzml', './c', 'x.qzml', 'pages/a/d.qzml', '/abs.qzml');
  const cases = [
    ['../b', 'pages/a/index.qzml', 'pages/b'],
    ['../c', 'pages/a/index.qzml', 'pages/c.qzml'],
    ['./d', 'pages/a/index.qzml', 'pages/a/d.qzml'],
    ['.//d.qzml', 'pages/a/index.qzml', 'pages/a/d.qzml'],
    ['../../x', 'pages/a/index.qzml', 'x.qzml'],
    ['../../../../x', 'pages/a/index.qzml', 'x.qzml'],
    ['/c', './pages/a.qzml', './c'],
    ['/abs', 'pages/a.qzml', '/abs.qzml'],
    ['missing', 'pages/a.qzml', undefined],
    ['constructor', 'a.qzml', undefined],
  ];
  const { rt } = loadRuntime();
  for (const [p, me, want] of cases) assert.strictEqual(rt._grp(p, e, me), want, `${p} from ${me}`);
});

test('_gd finds templates through imports and includes', () => {
  const T = (n) => function template() { return n; };
  // page p imports i1 (static) and at run time i2; it includes c, which
  // imports ci; c includes cc, which imports cci; j lists pages included
  // while rendering.
  const e = pages('p.qzml', 'i1.qzml', 'i2.qzml', 'c.qzml', 'ci.qzml', 'cc.qzml', 'cci.qzml', 'j.qzml', 'ji.qzml');
  e['p.qzml'].ti = ['i1'];
  e['p.qzml'].i = ['', 'i2.qzml'];
  e['p.qzml'].ic = ['c'];
  e['p.qzml'].j = ['j.qzml', undefined];
  e['c.qzml'].ti = ['ci'];
  e['c.qzml'].ic = ['cc', 'p'];
  e['cc.qzml'].ti = ['cci', 'ci'];
  e['j.qzml'].ti = ['ji'];
  const d = {
    'p.qzml': { own: T('p') },
    'i1.qzml': { a: T('i1'), b: T('i1') },
    'i2.qzml': { a: T('i2') },
    'ci.qzml': { c: T('ci'), d: T('ci') },
    'cci.qzml': { c: T('cci'), e: T('cci') },
    'ji.qzml': { e: T('ji'), f: T('ji') },
  };
  const { rt } = loadRuntime();
  const cases = [
    ['own', 'p'],
    ['a', 'i2'],
    ['b', 'i1'],
    ['c', 'ci'],
    ['e', 'cci'],
    ['f', 'ji'],
    ['', undefined],
    ['missing', undefined],
    ['constructor', undefined],
    ['__proto__', undefined],
  ];
  for (const [name, want] of cases) {
    const f = rt._gd('p.qzml', name, e, d);
    assert.strictEqual(f && f(), want, name);
  }
  assert.deepStrictEqual(rt._gapi(e, 'p.qzml'), ['ci.qzml', 'cci.qzml']);
  assert.deepStrictEqual(rt._gapi(e, ''), []);
  assert.strictEqual(rt._gapi(e, 'p.qzml'), rt.gaic()['p.qzml'], 'cached per page');
});

test('_ai records resolved imports', () => {
  const { rt, warnings } = loadRuntime();
  const list = [];
  rt._ai(list, './b', pages('d/b.qzml'), 'd/a.qzml', 1, 2);
  rt._ai(list, 'zz', pages('d/b.qzml'), 'd/a.qzml', 1, 2);
  assert.deepStrictEqual(list, ['d/b.qzml', '']);
  assert.strictEqual(warnings.length, 1);
});

test('_ic renders included pages and stops include loops', () => {
  const { rt, warnings } = loadRuntime();
  const ent = pages('a.qzml', 'b.qzml', 'bad.qzml');
  const rendered = [];
  ent['a.qzml'].f = (e, s, r, gg) => { rendered.push('a'); rt._ic('b', ent, 'a.qzml', e, s, r, gg); };
  ent['b.qzml'].f = (e, s, r, gg) => { rendered.push('b'); rt._ic('a', ent, 'b.qzml', e, s, r, gg); };
  ent['bad.qzml'].f = () => { rendered.push('bad'); throw new Error('inside'); };
  ent['a.qzml'].f({}, {}, rt._v(), {});
  assert.deepStrictEqual(rendered, ['a', 'b', 'a']);
  assert.deepStrictEqual(warnings, ['RIDIZU:-1:include:-1:-1: `b` is being included in a loop, will be stop.']);
  assert.deepStrictEqual(ent['a.qzml'].j, ['b.qzml', 'b.qzml']);
  rt._ic('bad', ent, 'a.qzml', {}, {}, rt._v(), {});
  assert.deepStrictEqual(rendered.slice(3), ['bad']);
  rt._ic('bad', ent, 'a.qzml', {}, {}, rt._v(), {});
  assert.deepStrictEqual(rendered.slice(4), ['bad'], 'guard cleared after an exception');
  assert.strictEqual(warnings.length, 1);
});

test('_ev replaces virtual nodes by their children', () => {
  const { rt } = loadRuntime();
  const el = (tag, ...children) => ({ tag, attr: {}, children, n: ['x'] });
  const v = (...children) => ({ tag: 'virtual', children });
  const cases = [
    { name: 'flat', dom: el('qz-page', 't', el('qz-a')), want: { tag: 'qz-page', attr: {}, children: ['t', { tag: 'qz-a', attr: {}, children: [] }] } },
    { name: 'nested virtual', dom: el('qz-page', v('1', v(v('2'), '3')), '4', v()),
      want: { tag: 'qz-page', attr: {}, children: ['1', '2', '3', '4'] } },
    { name: 'deep', dom: el('qz-page', v(el('qz-a', v('x', el('qz-b', v('y')))))),
      want: { tag: 'qz-page', attr: {}, children: [{ tag: 'qz-a', attr: {}, children: ['x', { tag: 'qz-b', attr: {}, children: ['y'] }] }] } },
    { name: 'no children', dom: { tag: 'qz-x', properities: [], n: [] }, want: { tag: 'qz-x' } },
  ];
  for (const c of cases) assert.deepStrictEqual(rt._ev(c.dom), c.want, c.name);
});

// A whole program as the compiler lays it out for one page a.qzml holding a
// view with class c and the text Hi {{name}}, a view shown under {{ok}} with
// the text yes, and a view repeated over {{list}} with the text {{item}}.
function compiledProgram() {
  const { TEXTS, ROOT } = require('./rt_load.test-helper.cjs');
  const fs = require('node:fs');
  const runtime = TEXTS.map((f) => fs.readFileSync(require('node:path').join(ROOT, f), 'utf8') + '\n').join('');
  return [
    'var $gqzc', 'var $gaic={}', '$gqz=function(path,global){', "if(typeof global === 'undefined') global={};",
    runtime + 'var e_={}',
    "if(typeof(global.entrys)==='undefined')global.entrys={};e_=global.entrys;",
    'var d_={}', "if(typeof(global.defines)==='undefined')global.defines={};d_=global.defines;",
    'var f_={}', "if(typeof(global.modules)==='undefined')global.modules={};f_=global.modules;",
    "if(typeof(global.lastvalues)==='undefined') global.lastvalues=[];",
    "if(typeof(global.newvalues)==='undefined') global.newvalues=[];",
    'var p_={}', 'var z=[];', "if(typeof(global.ops)==='undefined')global.ops=[];z=global.ops;",
    "if(typeof(global.total_ops)==='undefined')global.total_ops=0;",
    "if(typeof(global.idx_st)==='undefined') global.idx_st={};",
    "if(typeof(global.idx_st.$gqz)==='undefined'){", 'global.idx_st.$gqz=global.total_ops;',
    "(function(z){var a=11;function Z(ops){z.push(ops)}",
    "Z([3,'c']);Z([a,[3,'Hi '],[[7],[3,'name']]]);Z([[7],[3,'ok']]);Z([3,'yes']);Z([[7],[3,'list']]);Z([a,[[7],[3,'item']]]);})(z);global.total_ops=z.length;}",
    'var idx_st_=global.idx_st.$gqz;',
    "d_['a.qzml']={}",
    'var m0=function(e,s,r,gg){', "var xC=_n('view')", "_r(xC,'class',0,e,s,gg)", 'var oD=_o(1,e,s,gg)',
    '_(xC,oD)', '_(r,xC)', 'var oB=_v()', '_(r,oB)', 'if(_o(2,e,s,gg)){oB.qzVkey=1', "var fE=_n('view')",
    'var cF=_o(3,e,s,gg)', '_(fE,cF)', '_(oB,fE)', '}', 'var hG=_v()', '_(r,hG)',
    'var oH=function(oJ,cI,lK,gg){', "var tM=_n('view')", 'var eN=_o(5,oJ,cI,gg)', '_(tM,eN)', '_(lK,tM)',
    'return lK', '}', "_2(4,oH,e,s,gg,hG,'item','index','')", 'return r', '}',
    'e_["a.qzml"]={f:m0,j:[],i:[],ti:[],ic:[]}',
    "function _sw() {if(global&&typeof(global.lastvalues)=='object'){",
    'global.lastvalues=global.newvalues;global.newvalues=[]}};',
    'if(path&&e_[path]){',
    'return function(env,dd,global){$gqzc=0;var root={"tag":"qz-page"};root.children=[]',
    'var main=e_[path].f',
    'if (typeof global==="undefined")global={};global.f=f_[path];',
    "if(typeof(global.valuekey)==='undefined') global.valuekey=0;",
    'try{', 'main(env,{},root,global);_sw()',
    "if(typeof(window.__webview_engine_version__)=='undefined'||window.__webview_engine_version__+1e-6<0.01+1e-6){return _ev(root);}",
    '}catch(err){', 'console.log(err)', '}', 'return root;', '}', '}', '}', '',
  ].join('\n');
}

test('a compiled page renders through the runtime', () => {
  const vm = require('node:vm');
  const logs = [];
  const run = (window, data) => {
    const ctx = vm.createContext({ window, console: { log: (x) => logs.push(String(x)), warn: (x) => logs.push(String(x)) } });
    vm.runInContext(compiledProgram(), ctx);
    ctx.data = data;
    return { ctx, render: () => JSON.parse(vm.runInContext('JSON.stringify(__render(data,{},{}))', ctx)),
      init: () => vm.runInContext('__g={};__render=$gqz("a.qzml",__g)', ctx) };
  };
  const view = (attr, ...children) => ({ tag: 'qz-view', attr, children });
  const flat = run({}, { name: 'Bob', ok: true, list: ['x', 'y'] });
  flat.init();
  assert.deepStrictEqual(flat.render(), {
    tag: 'qz-page', children: [view({ class: 'c' }, 'Hi Bob'), view({}, 'yes'), view({}, 'x'), view({}, 'y')],
  });
  assert.strictEqual(vm.runInContext('$gqz("missing.qzml",__g)', flat.ctx), undefined);

  // A current engine gets the virtual nodes and the changed attributes.
  const live = run({ __webview_engine_version__: 0.02 }, { name: 'Ann', ok: false, list: 2 });
  live.init();
  const first = live.render();
  assert.deepStrictEqual(first.children[0], { ...view({ class: 'c' }, 'Hi Ann'), n: ['class'] });
  assert.deepStrictEqual(first.children[1], { tag: 'virtual', children: [] });
  assert.deepStrictEqual(first.children[2].children.map((v) => [v.qzKey, v.children[0].children]), [[0, ['0']], [1, ['1']]]);
  assert.deepStrictEqual(live.render().children[0].n, [], 'unchanged on the second render');
  assert.deepStrictEqual(logs, []);
});
