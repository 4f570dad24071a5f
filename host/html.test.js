'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const html = require('./html.cjs');

test('text escaping', () => {
  const cases = [
    ['', ''],
    ['a & b', 'a &amp; b'],
    ['<script>alert(1)</script>', '&lt;script&gt;alert(1)&lt;/script&gt;'],
    ['"quoted" \'text\'', '"quoted" \'text\''],
    ['&amp;', '&amp;amp;'],
    ['nul\0', 'nul\uFFFD'],
    ['lone \uD800 surrogate', 'lone \uFFFD surrogate'],
    ['中文 😀', '中文 😀'],
    [42, '42'],
  ];
  for (const [input, output] of cases) assert.equal(html.escapeText(input), output, JSON.stringify(input));
});

test('attribute value escaping', () => {
  const cases = [
    ['plain', 'plain'],
    ['" onmouseover="x', '&quot; onmouseover=&quot;x'],
    ["' x='1", '&#39; x=&#39;1'],
    ['a<b>&c', 'a&lt;b&gt;&amp;c'],
  ];
  for (const [input, output] of cases) assert.equal(html.escapeAttr(input), output, JSON.stringify(input));
});

test('style text cannot close its element', () => {
  assert.equal(html.escapeStyleText('.a{content:"</style><script>x</script>"}'),
    '.a{content:"<\\/style><script>x<\\/script>"}');
  assert.equal(html.escapeStyleText('.a{color:red}'), '.a{color:red}');
});

test('tag and attribute names', () => {
  const tags = [
    ['qz-view', true], ['qz-scroll-view', true], ['qz-a:b', true], ['qz-x_y.z', true],
    ['view', false], ['script', false], ['qz-view onload=x', false], ['qz-a>b', false],
    ['qz-a/b', false], ['-qz', false], ['', false], [null, false], ['qz-\u00e9', false],
  ];
  for (const [name, ok] of tags) assert.equal(html.isValidTagName(name), ok, JSON.stringify(name));
  const attrs = [
    ['class', true], ['data-index', true], ['a:b', true], ['onTap', true],
    ['a b', false], ['a"b', false], ["a'b", false], ['a>b', false], ['a/b', false], ['a=b', false],
    ['', false], ['a\tb', false], ['a\0', false], ['a<b', false],
  ];
  for (const [name, ok] of attrs) assert.equal(html.isValidAttrName(name), ok, JSON.stringify(name));
});

test('attribute values and class suffix', () => {
  assert.equal(html.attrValueText(true), '');
  assert.equal(html.attrValueText(false), null);
  assert.equal(html.attrValueText(null), null);
  assert.equal(html.attrValueText(undefined), null);
  assert.equal(html.attrValueText(0), '0');
  assert.equal(html.attrValueText({ a: [1] }), '{"a":[1]}');
  assert.equal(html.classWithSuffix('  a  b\tc ', 'p--'), 'a p--a b p--b c p--c');
  assert.equal(html.classWithSuffix('a  b', ''), 'a b');
});

test('inline style rpx', () => {
  const device = { width: 375, pixelRatio: 2, isIOS: false };
  const cases = [
    ['width: 750rpx', 'width: 375px'],
    ['margin: 10rpx -20rpx 0 .5rpx', 'margin: 5px -10px 0 1px'],
    ['width:1rpx', 'width:1px'],
    ['font-size: 12px; --x: a10rpx', 'font-size: 12px; --x: a10rpx'],
  ];
  for (const [input, output] of cases) assert.equal(html.convertInlineRpx(input, device), output, input);
  assert.equal(html.convertInlineRpx('width:1rpx', { width: 375, pixelRatio: 3, isIOS: true }), 'width:0.5px');
});

test('tree to HTML', () => {
  const warnings = [];
  const cases = [
    [{ tag: 'qz-page', children: [] }, '<qz-page></qz-page>'],
    [{ tag: 'qz-view', attr: { class: 'a', 'data-i': 0 }, children: ['x < y'] },
      '<qz-view class="a p--a" data-i="0">x &lt; y</qz-view>'],
    [{ tag: 'qz-view', attr: { hidden: true, checked: false, title: '"><script>' }, children: [] },
      '<qz-view hidden title="&quot;&gt;&lt;script&gt;"></qz-view>'],
    [{ tag: 'qz-view', attr: { onTap: 'go', onclick: 'x', 'a b': 1, CLASS: 'b', class: 'c' }, children: [] },
      '<qz-view CLASS="b p--b"></qz-view>'],
    [{ tag: 'qz-page', children: [{ tag: 'virtual', children: ['a', { tag: 'qz-text', attr: {}, children: ['b'] }] }, 'c'] },
      '<qz-page>a<qz-text>b</qz-text>c</qz-page>'],
    [{ tag: 'qz-view', attr: { style: 'width: 375rpx' }, children: [] },
      '<qz-view style="width: 187px"></qz-view>'],
  ];
  for (const [tree, out] of cases) {
    assert.equal(html.treeToHtml(tree, { suffix: 'p--', device: { width: 375, pixelRatio: 2 }, warn: (m) => warnings.push(m) }),
      out, JSON.stringify(tree));
  }
  assert.equal(warnings.length, 4, warnings.join('\n'));
  assert.throws(() => html.treeToHtml({ tag: 'script', children: [] }), /cannot be written/);
  assert.throws(() => html.treeToHtml({ tag: 'qz-a><script', children: [] }), /cannot be written/);
  assert.throws(() => html.treeToHtml({ nope: 1 }), /not a tree node/);
});

test('a whole page', () => {
  const page = html.pageHtml({ tag: 'qz-page', children: ['hi'] },
    { title: 'a<b', deviceWidth: 375, styles: ['.a{}', 'x</style>'] });
  assert.match(page, /^<!DOCTYPE html>\n<html>\n<head>\n<meta charset="utf-8">/);
  assert.match(page, /Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; img-src data:"/);
  assert.match(page, /<meta name="viewport" content="width=375, initial-scale=1">/);
  assert.match(page, /<title>a&lt;b<\/title>/);
  assert.match(page, /<style data-qz-style="base">\n[^<]*qz-view[^<]*<\/style>/);
  assert.match(page, /<style data-qz-style="0">\n\.a\{\}\n<\/style>/);
  assert.match(page, /<style data-qz-style="1">\nx<\\\/style>\n<\/style>/);
  assert.match(page, /<body><qz-page>hi<\/qz-page><\/body>\n<\/html>\n$/);
  assert.equal((page.match(/<\/style>/g) || []).length, 3);
});
