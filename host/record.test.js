'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { decodeStringBody, decodeRecord } = require('./record.cjs');

test('string bodies decode to their text', () => {
  const cases = [
    ['', ''],
    ['plain text', 'plain text'],
    ['a\\x3cb\\x3e', 'a<b>'],
    ['x\\x3d1', 'x=1'],
    ['\\x22q\\x22 \\x27s\\x27 \\x26', '"q" \'s\' &'],
    ['line\\r\\nnext', 'line\r\nnext'],
    ['tab\there', 'tab\there'],
    // a doubled backslash before n is a backslash and an n, not a line feed
    ['\\\\n', '\\n'],
    ['\\\\\\x27', "\\'"],
    ['end\\x5c', 'end\\'],
    ['\\u4e2d\\t\\"', '\u4e2d\t"'],
    ['中文', '中文'],
  ];
  for (const [body, text] of cases) assert.equal(decodeStringBody(body), text, JSON.stringify(body));
});

test('malformed escapes are refused', () => {
  for (const body of ['\\', 'a\\x4', 'a\\xZZ', '\\u12']) {
    assert.throws(() => decodeStringBody(body), /escape/, JSON.stringify(body));
  }
});

test('a record splits into version, common program and page expressions', () => {
  const record = 'version=v0.4me_20170927_db=comm=var _C\\x3d [];=./pages/a.qzss=setCssToHead([\\x22.\\x22,[1],\\x22a{}\\x22,])=' +
    './app.qzss=setCssToHead([])=';
  const r = decodeRecord(record);
  assert.equal(r.version, 'v0.4me_20170927_db');
  assert.equal(r.common, 'var _C= [];');
  assert.deepEqual([...r.pages.keys()], ['./pages/a.qzss', './app.qzss']);
  assert.equal(r.pages.get('./pages/a.qzss'), 'setCssToHead([".",[1],"a{}",])');
  assert.equal(r.pages.get('./app.qzss'), 'setCssToHead([])');
});

test('a record without pages, and one ending in a line feed', () => {
  assert.equal(decodeRecord('version=v=comm=x=').pages.size, 0);
  assert.equal(decodeRecord('version=v=comm=x=p=e=\n').pages.get('p'), 'e');
});

test('broken records are refused', () => {
  const cases = [
    ['', /not a style record/],
    ['version=v=comm=x', /must end/],
    ['versio=v=comm=x=', /does not start/],
    ['version=v=common=x=', /common field/],
    ['version=v=comm=x=page=', /no expression/],
    ['version=v=comm=x==e=', /empty page name/],
    ['version=v=comm=x=p=e=p=f=', /twice/],
  ];
  for (const [text, error] of cases) assert.throws(() => decodeRecord(text), error, JSON.stringify(text));
});
