// Static HTML from a rendered element tree.
//
// Element nodes ({tag, attr, children}) become elements of their own tag,
// strings become text. Every text and attribute value is escaped, and tag and
// attribute names, which come from templates, are checked before they are
// written, so page data can never turn into markup.
'use strict';

const TEXT_ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;' };
const ATTR_ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

// NUL cannot appear in an HTML document; lone surrogates cannot be encoded.
function cleanChars(text) {
  return text.replace(/\0/g, '\uFFFD').toWellFormed();
}

function escapeText(text) {
  return cleanChars(String(text)).replace(/[&<>]/g, (c) => TEXT_ESCAPES[c]);
}

function escapeAttr(value) {
  return cleanChars(String(value)).replace(/[&<>"']/g, (c) => ATTR_ESCAPES[c]);
}

// Style text goes into a <style> element, whose content is raw text that ends
// at the first "</style". Writing "</" as "<\/" keeps the element closed
// where it should be; inside a CSS string "\/" still reads as "/".
function escapeStyleText(css) {
  return cleanChars(String(css)).replace(/<\//g, '<\\/');
}

// Element names from templates: a letter, then letters, digits and - _ . :
// and always a hyphen, so that no name can be a built-in HTML element (the
// markup runtime puts "qz-" in front of every tag).
function isValidTagName(name) {
  return typeof name === 'string' && /^[A-Za-z][A-Za-z0-9_.:-]*$/.test(name) && name.includes('-');
}

// Attribute names as the HTML syntax allows them: no blanks, controls,
// quotes, ">", "/" or "=".
function isValidAttrName(name) {
  return typeof name === 'string' && /^[^\s\0-\x1f\x7f-\x9f"'>\/=<]+$/.test(name)
    && !/[\uFDD0-\uFDEF\uFFFE\uFFFF]/.test(name);
}

// Event handler content attributes (onclick and the like) would run script
// in the preview; they are never written.
function isEventHandlerName(name) {
  return /^on/i.test(name);
}

// How an attribute value is written: true is a boolean attribute (written
// without a value), false, null and undefined leave the attribute out,
// objects are written as their JSON text.
function attrValueText(value) {
  if (value === true) return '';
  if (value === false || value === null || value === undefined) return null;
  if (typeof value === 'object') {
    try { return JSON.stringify(value); } catch (e) { return String(value); }
  }
  return String(value);
}

// The class names of an element: each one as it is (for the app-wide style,
// inserted without a suffix) and with the page's class suffix in front (for
// the page's own style).
function classWithSuffix(value, suffix) {
  const names = String(value).split(/[ \t\n\f\r]+/).filter(Boolean);
  if (!suffix) return names.join(' ');
  const out = [];
  for (const n of names) out.push(n, suffix + n);
  return out.join(' ');
}

// Converts rpx lengths in an inline style value to pixels the way the style
// program does for the device.
function convertInlineRpx(value, device) {
  return value.replace(/(^|[^A-Za-z0-9_.-])([+-]?(?:\d+\.?\d*|\.\d+))rpx\b/g, (m, before, num) => {
    let n = Math.floor(Number(num) / 750 * device.width + 1e-4);
    if (n === 0) n = device.pixelRatio === 1 || !device.isIOS ? 1 : 0.5;
    return before + n + 'px';
  });
}

// Writes one node and its subtree to `out` (an array of strings).
// options: {suffix, device: {width, pixelRatio, isIOS}, warn(message)}
function writeNode(node, out, options) {
  if (node === null || node === undefined || node === false) return;
  if (typeof node === 'string' || typeof node === 'number' || typeof node === 'boolean') {
    out.push(escapeText(node));
    return;
  }
  if (typeof node !== 'object' || typeof node.tag !== 'string') {
    throw new Error('not a tree node: ' + JSON.stringify(node));
  }
  const children = Array.isArray(node.children) ? node.children : [];
  if (node.tag === 'virtual') {
    // Grouping nodes of the runtime stand for their children.
    for (const c of children) writeNode(c, out, options);
    return;
  }
  if (!isValidTagName(node.tag)) throw new Error('element name `' + node.tag + '` cannot be written to HTML');
  out.push('<', node.tag);
  const attrs = node.attr && typeof node.attr === 'object' ? node.attr : {};
  const seen = new Set();
  for (const name of Object.keys(attrs)) {
    if (!isValidAttrName(name)) {
      options.warn('attribute `' + name + '` of <' + node.tag + '> left out: not a valid attribute name');
      continue;
    }
    if (isEventHandlerName(name)) {
      options.warn('attribute `' + name + '` of <' + node.tag + '> left out: event handler attributes are not written');
      continue;
    }
    const lower = name.toLowerCase();
    if (seen.has(lower)) {
      options.warn('attribute `' + name + '` of <' + node.tag + '> left out: written already');
      continue;
    }
    seen.add(lower);
    let text = attrValueText(attrs[name]);
    if (text === null) continue;
    if (lower === 'class') text = classWithSuffix(text, options.suffix);
    else if (lower === 'style' && options.device) text = convertInlineRpx(text, options.device);
    out.push(' ', name);
    if (text !== '') out.push('="', escapeAttr(text), '"');
  }
  out.push('>');
  for (const c of children) writeNode(c, out, options);
  out.push('</', node.tag, '>');
}

// The HTML of a tree (no document around it).
function treeToHtml(tree, options) {
  const o = Object.assign({ suffix: '', device: null, warn: () => {} }, options || {});
  const out = [];
  writeNode(tree, out, o);
  return out.join('');
}

// The preview's own base style. Browsers do not know the qz-* elements and
// show unknown elements inline; this makes the block-level components blocks
// as on a device. It comes before the app's style, which overrides it.
const BASE_STYLE = [
  'html { -webkit-text-size-adjust: 100%; }',
  'body { margin: 0; font-family: sans-serif; font-size: 16px; }',
  'qz-page, qz-view, qz-scroll-view, qz-swiper, qz-swiper-item, qz-form, qz-cover-view { display: block; }',
  'qz-image { display: inline-block; }',
].join('\n');

// A whole static page: the base style, each style text in its own <style>
// element, in the order the programs inserted them, and the tree in the body.
// The page carries a content security policy that allows no script and no
// outside loads, so nothing in it runs or fetches anything when opened.
// options: {title, deviceWidth, styles: [css...], suffix, device, warn, baseStyle}
function pageHtml(tree, options) {
  const o = Object.assign({ title: 'preview', styles: [], baseStyle: true }, options || {});
  const width = Number(o.deviceWidth);
  const head = [
    '<!DOCTYPE html>',
    '<html>',
    '<head>',
    '<meta charset="utf-8">',
    '<meta http-equiv="Content-Security-Policy" content="default-src \'none\'; style-src \'unsafe-inline\'; img-src data:">',
  ];
  if (Number.isFinite(width) && width > 0) {
    head.push('<meta name="viewport" content="width=' + Math.round(width) + ', initial-scale=1">');
  }
  head.push('<title>' + escapeText(o.title) + '</title>');
  if (o.baseStyle) head.push('<style data-qz-style="base">\n' + BASE_STYLE + '\n</style>');
  o.styles.forEach((css, i) => {
    head.push('<style data-qz-style="' + i + '">\n' + escapeStyleText(css) + '\n</style>');
  });
  head.push('</head>');
  return head.join('\n') + '\n<body>' + treeToHtml(tree, o) + '</body>\n</html>\n';
}

module.exports = {
  escapeText, escapeAttr, escapeStyleText, isValidTagName, isValidAttrName, isEventHandlerName,
  attrValueText, classWithSuffix, convertInlineRpx, treeToHtml, pageHtml, BASE_STYLE,
};
