// Decoding of the page-mode style record written by `qzsc -pc`.
//
// The record is one line of fields separated by "=":
//   version=<version>=comm=<common program>=<page file>=<page expression>=...
// The programs are written as string-literal bodies (every "=" inside them is
// escaped), page file names are written as they are.
'use strict';

const SIMPLE_ESCAPES = {
  n: '\n', r: '\r', t: '\t', b: '\b', f: '\f', v: '\v', '0': '\0',
  '\\': '\\', "'": "'", '"': '"', '/': '/',
};

function hexValue(text, start, count) {
  const digits = text.substr(start, count);
  if (digits.length !== count || !/^[0-9a-fA-F]+$/.test(digits)) return -1;
  return parseInt(digits, 16);
}

// Turns the body of a JavaScript string literal back into the text it stands
// for. Understands the escapes an encoder of literal bodies writes (\n, \r,
// \xHH, doubled backslashes, escaped quotes) and the other single-character
// and \uHHHH escapes; throws on a malformed escape.
function decodeStringBody(body) {
  let out = '';
  let i = 0;
  while (i < body.length) {
    const slash = body.indexOf('\\', i);
    if (slash < 0) {
      out += body.slice(i);
      break;
    }
    out += body.slice(i, slash);
    const c = body[slash + 1];
    if (c === undefined) throw new Error('unfinished escape at the end of a record field');
    if (c === 'x' || c === 'u') {
      const count = c === 'x' ? 2 : 4;
      const code = hexValue(body, slash + 2, count);
      if (code < 0) throw new Error('bad \\' + c + ' escape at offset ' + slash + ' of a record field');
      out += String.fromCharCode(code);
      i = slash + 2 + count;
    } else if (c === '\n') {
      i = slash + 2; // line continuation
    } else {
      // Any other escaped character stands for itself, as in a literal.
      out += Object.prototype.hasOwnProperty.call(SIMPLE_ESCAPES, c) ? SIMPLE_ESCAPES[c] : c;
      i = slash + 2;
    }
  }
  return out;
}

// Splits a record into {version, common, pages}, where `pages` maps each page
// style sheet's file name (as given to the compiler) to its decoded expression,
// in record order.
function decodeRecord(record) {
  let text = String(record);
  if (text.endsWith('\n')) text = text.slice(0, -1);
  const fields = text.split('=');
  // A complete record ends with "=", which leaves one empty field behind.
  if (fields.length < 5 || fields[fields.length - 1] !== '') {
    throw new Error('not a style record: it must end with "=" after at least the version and common fields');
  }
  fields.pop();
  if (fields[0] !== 'version') throw new Error('not a style record: it does not start with "version="');
  if (fields[2] !== 'comm') throw new Error('not a style record: the common field is missing');
  if (fields.length % 2 !== 0) {
    throw new Error('malformed style record: a page field has no expression (a file name may contain "=")');
  }
  const pages = new Map();
  for (let k = 4; k < fields.length; k += 2) {
    const name = fields[k];
    if (name === '') throw new Error('malformed style record: empty page name');
    if (pages.has(name)) throw new Error('malformed style record: page ' + name + ' appears twice');
    pages.set(name, decodeStringBody(fields[k + 1]));
  }
  return { version: fields[1], common: decodeStringBody(fields[3]), pages };
}

module.exports = { decodeStringBody, decodeRecord };
