// End to end: templates compiled by qzmc, loaded into a minimal page host and
// rendered; each row gives the files, the page, its data and the expected tree
// (as JSON, virtual nodes flattened) and console warnings.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { render, qzmc, load, makeHost } = require('./harness.cjs');

const el = (tag, attr, children) => ({ tag: 'qz-' + tag, attr: attr || {}, children: children || [] });
const page = (...children) => ({ tag: 'qz-page', children });

const cases = [
  {
    name: 'text and attribute interpolation',
    files: { 'a.qzml': '<view class="c {{x}}" data-id="{{id + 1}}">Hi {{user.name}}!</view>' },
    data: { x: 'big', id: 4, user: { name: 'Bob' } },
    tree: page(el('view', { class: 'c big', 'data-id': 5 }, ['Hi Bob!'])),
  },
  {
    name: 'camel-cased attribute names, valueless attributes',
    files: { 'a.qzml': '<input max-length="{{n}}" disabled aria-label="x"/>' },
    data: { n: 3 },
    tree: page(el('input', { maxLength: 3, disabled: true, ariaLabel: 'x' })),
  },
  {
    name: 'condition chain',
    files: {
      'a.qzml':
        '<view qz:if="{{n > 1}}">many</view><view qz:elif="{{n == 1}}">one</view><view qz:else>none</view>',
    },
    data: { n: 1 },
    tree: page(el('view', {}, ['one'])),
  },
  {
    name: 'loop over an array with item and index names restored',
    files: {
      'a.qzml':
        '<view qz:for="{{list}}" qz:for-item="it" qz:for-index="i">{{i}}={{it}}</view><text>{{it}}/{{i}}</text>',
    },
    data: { list: ['a', 'b'], it: 'outer', i: 9 },
    tree: page(el('view', {}, ['0=a']), el('view', {}, ['1=b']), el('text', {}, ['outer/9'])),
  },
  {
    name: 'loop over an object, a number and a string',
    files: {
      'a.qzml':
        '<view qz:for="{{obj}}">{{index}}:{{item}}</view><view qz:for="{{3}}">{{item}}</view><view qz:for="{{\'ab\'}}">{{item}}</view>',
    },
    data: { obj: { x: 1, y: 2 } },
    tree: page(
      el('view', {}, ['x:1']), el('view', {}, ['y:2']),
      el('view', {}, ['0']), el('view', {}, ['1']), el('view', {}, ['2']),
      el('view', {}, ['a']), el('view', {}, ['b'])),
  },
  {
    name: 'nested loops',
    files: {
      'a.qzml':
        '<view qz:for="{{rows}}" qz:for-item="row"><text qz:for="{{row}}">{{item}}</text></view>',
    },
    data: { rows: [[1, 2], [3]] },
    tree: page(el('view', {}, [el('text', {}, ['1']), el('text', {}, ['2'])]), el('view', {}, [el('text', {}, ['3'])])),
  },
  {
    name: 'loop over nothing renders nothing',
    files: { 'a.qzml': '<view qz:for="{{missing}}">x</view><view qz:for="{{null}}">y</view>' },
    data: {},
    tree: page(),
  },
  {
    name: 'template defined and called in the same file, with and without data',
    files: {
      'a.qzml':
        '<template name="t"><text>{{v}}</text></template><template is="t" data="{{v: x}}"/><template is="t"/>',
    },
    data: { x: 7, v: 'page' },
    // An empty text is not appended.
    tree: page(el('text', {}, ['7']), el('text', {}, [])),
  },
  {
    name: 'template found through import',
    files: {
      'pages/a.qzml': '<import src="../lib/t.qzml"/><template is="{{name}}" data="{{w: 1}}"/>',
      'lib/t.qzml': '<template name="row"><view>row {{w}}</view></template>',
    },
    page: 'pages/a.qzml',
    data: { name: 'row' },
    tree: page(el('view', {}, ['row 1'])),
  },
  {
    name: 'include renders the included page with the same data',
    files: {
      'a.qzml': '<include src="b.qzml"/><view>{{x}}</view>',
      'b.qzml': '<text>b says {{x}}</text>',
    },
    data: { x: 'hi' },
    tree: page(el('text', {}, ['b says hi']), el('view', {}, ['hi'])),
  },
  {
    name: 'template imported by an included page is found',
    files: {
      'a.qzml': '<include src="b"/><template is="t" data="{{q: 2}}"/>',
      'b.qzml': '<import src="lib.qzml"/>',
      'lib.qzml': '<template name="t"><text>{{q}}</text></template>',
    },
    data: {},
    tree: page(el('text', {}, ['2'])),
  },
  {
    name: 'missing template warns',
    files: { 'a.qzml': '\n  <template is="nope"/>' },
    data: {},
    tree: page(),
    warnings: ['RIDIZU:a.qzml:template:2:16: Template `nope` not found.'],
  },
  {
    name: 'recursive template renders once and warns',
    files: { 'a.qzml': '<template name="r"><text>x</text><template is="r"/></template><template is="r"/>' },
    data: {},
    tree: page(el('text', {}, ['x'])),
    warnings: ['RIDIZU:a.qzml:-1:-1:-1: Template `a.qzml:r` is being called recursively, will be stop.'],
  },
  {
    name: 'include loop warns once and renders the rest',
    files: {
      'a.qzml': '<include src="b.qzml"/><view>a</view>',
      'b.qzml': '<include src="a.qzml"/><view>b</view>',
    },
    data: {},
    tree: page(el('view', {}, ['a']), el('view', {}, ['b']), el('view', {}, ['a'])),
    warnings: ['RIDIZU:-1:include:-1:-1: `b.qzml` is being included in a loop, will be stop.'],
  },
  {
    name: 'unresolved import and include warn',
    files: { 'a.qzml': '<import src="x.qzml"/><include src="y.qzml"/>' },
    data: {},
    tree: page(),
    warnings: [
      'RIDIZU:a.qzml:import:1:2: Path `x.qzml` not found from `a.qzml`.',
      'RIDIZU:a.qzml:include:-1:-1: Included path `y.qzml` not found from `a.qzml`.',
    ],
  },
  {
    name: 'inline module and a file module that requires another',
    files: {
      'p/a.qzml':
        '<qzs module="m">var twice = function(x) { return x * 2; }\nmodule.exports = { twice: twice }</qzs>' +
        '<qzs module="u" src="../lib/u.qzs"/><view>{{m.twice(n)}} {{u.label(n)}}</view>',
      'lib/u.qzs': "var k = require('./k.qzs');\nmodule.exports = { label: function(v) { return k.prefix + v; } }",
      'lib/k.qzs': "module.exports = { prefix: 'n=' }",
    },
    page: 'p/a.qzml',
    data: { n: 21 },
    tree: page(el('view', {}, ['42 n=21'])),
  },
  {
    name: 'module code sees only the published names',
    files: {
      'a.qzml':
        '<qzs module="m">module.exports = { t: function() { return [typeof window, typeof console, typeof Math.max].join(","); } }</qzs>' +
        '<view>{{m.t()}}</view>',
    },
    data: {},
    tree: page(el('view', {}, ['undefined,object,function'])),
  },
];

for (const c of cases) {
  test(c.name, () => {
    const r = render(c.files, c.page || 'a.qzml', c.data);
    assert.deepStrictEqual(r.tree, c.tree);
    assert.deepStrictEqual(r.warnings, c.warnings || []);
  });
}

test('unknown page gives no render function', () => {
  const r = qzmc({ 'a.qzml': '<view/>' });
  assert.strictEqual(r.status, 0);
  const entry = load(r.stdout, makeHost());
  assert.strictEqual(entry('b.qzml', {}), undefined);
});

test('the 16000-node limit stops the render and is logged', () => {
  const r = render({ 'a.qzml': '<view qz:for="{{20000}}">x</view>' }, 'a.qzml', {});
  assert.ok(r.logs.some((l) => l.includes("Dom limit exceeded")), r.logs.join('\n'));
});

test('value tracking moves new values to last values after a render', () => {
  const r = render({ 'a.qzml': '<view class="{{c}}"/>' }, 'a.qzml', { c: 'k' });
  // The arrays come from the program's context: compare their JSON.
  assert.strictEqual(JSON.stringify(r.state.lastvalues), '[["k"]]');
  assert.strictEqual(JSON.stringify(r.state.newvalues), '[]');
});
