// Runs the style prelude in a minimal page host (screen, pixel ratio or
// __deviceInfo, user agent, a document whose head receives style elements)
// and checks the CSS that reaches the head.
"use strict";
const { test } = require("node:test");
const assert = require("node:assert");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const source = fs.readFileSync(path.join(__dirname, "rt_prelude.js"), "utf8");
const ANDROID = "Mozilla/5.0 (Linux; Android 12)";
const IPHONE = "Mozilla/5.0 (iPhone; CPU iPhone OS 16_0 like Mac OS X)";

// Builds a host and runs the prelude in it. Options: ua, width, dpr,
// deviceInfo, noHead (document.head missing), styleSheet (old style elements
// that take their text through styleSheet.cssText).
function makeHost(opts) {
  opts = opts || {};
  const head = { tagName: "head", children: [], appendChild(n) { this.children.push(n); return n; } };
  const logs = { warn: [], error: [] };
  const document = {
    head: opts.noHead ? undefined : head,
    createElement(tag) {
      const el = {
        tagName: tag,
        attrs: {},
        children: [],
        setAttribute(k, v) { this.attrs[k] = v; },
        appendChild(n) { this.children.push(n); return n; },
      };
      if (opts.styleSheet) el.styleSheet = { cssText: "" };
      return el;
    },
    createTextNode(text) { return { text }; },
    getElementsByTagName(name) { return name === "head" ? [head] : []; },
  };
  const ctx = {
    navigator: { userAgent: opts.ua || ANDROID },
    screen: { width: opts.width === undefined ? 375 : opts.width },
    devicePixelRatio: opts.dpr === undefined ? 2 : opts.dpr,
    document,
    console: { warn: (m) => logs.warn.push(m), error: (m) => logs.error.push(m) },
  };
  if (opts.deviceInfo) ctx.__deviceInfo = opts.deviceInfo;
  ctx.window = ctx;
  vm.createContext(ctx);
  vm.runInContext(source, ctx);
  return {
    ctx,
    head,
    logs,
    run: (code) => vm.runInContext(code, ctx),
    // The CSS text of every inserted style element, in insertion order.
    inserted: () => head.children.map((el) =>
      el.styleSheet ? el.styleSheet.cssText : el.children.map((t) => t.text).join("")),
  };
}

test("emitted text starts with the base width after the placement comment", () => {
  const end = source.indexOf("*/\n");
  assert.ok(source.startsWith("/*") && end > 0);
  const emitted = source.slice(end + 3);
  assert.strictEqual(emitted.split("\n")[0], "var BASE_DEVICE_WIDTH = 750;");
  const host = makeHost();
  for (const name of ["transformRPX", "makeup", "setCssToHead"]) {
    assert.strictEqual(typeof host.ctx[name], "function", name);
  }
  assert.strictEqual(host.ctx.BASE_DEVICE_WIDTH, 750);
  assert.strictEqual(host.ctx.eps, 1e-4);
});

test("transformRPX converts for the device", () => {
  const cases = [
    // [what, host options, rpx, px]
    ["half width", {}, 10, 5],
    ["full width", {}, 750, 375],
    ["negative", {}, -10, -5],
    ["eps lifts float error", {}, 54, 27],
    ["hairline on android", {}, 1, 1],
    ["zero on android", {}, 0, 1],
    ["hairline on iPhone", { ua: IPHONE }, 1, 0.5],
    ["hairline on iPhone dpr 1", { ua: IPHONE, dpr: 1 }, 1, 1],
    ["screen width missing", { width: 0 }, 750, 375],
    ["pixel ratio missing", { ua: IPHONE, dpr: 0 }, 1, 0.5],
    ["device info", { ua: IPHONE, width: 320, deviceInfo: { getWidth: () => 414, getPixelRatio: () => 1 } }, 750, 414],
    ["device info ratio", { ua: IPHONE, deviceInfo: { getWidth: () => 414, getPixelRatio: () => 1 } }, 1, 1],
    ["device info incomplete", { width: 320, deviceInfo: { getWidth: () => 414, getPixelRatio: 3 } }, 750, 320],
  ];
  for (const [what, opts, rpx, px] of cases) {
    assert.strictEqual(makeHost(opts).ctx.transformRPX(rpx), px, what);
  }
});

test("setCssToHead turns the items into CSS in the head", () => {
  const cases = [
    // [what, program, CSS]
    ["rpx and suffix", 'setCssToHead(["a{width:",[0,10],"}.",[1],"b{}"])("p-")', "a{width:5px}.p-b{}"],
    ["undefined suffix", 'setCssToHead([".",[1],"b{}"])()', ".b{}"],
    ["unknown operation", 'setCssToHead(["a",[7,1],"b"])("x")', "ab"],
    ["empty", "setCssToHead([])()", ""],
    ["string escapes", 'setCssToHead(["a{content:\\x22\\x3d\\x22}"])()', 'a{content:"="}'],
  ];
  for (const [what, program, css] of cases) {
    const host = makeHost();
    host.run(program);
    assert.deepStrictEqual(host.inserted(), [css], what);
    const style = host.head.children[0];
    assert.strictEqual(style.tagName, "style", what);
    assert.strictEqual(style.attrs.type, "text/css", what);
    assert.strictEqual(host.ctx.css, css, what);
  }
});

test("old style elements take cssText; a missing document.head is looked up", () => {
  const viaSheet = makeHost({ styleSheet: true });
  viaSheet.run('setCssToHead(["a{width:",[0,750],"}"])()');
  assert.strictEqual(viaSheet.head.children[0].styleSheet.cssText, "a{width:375px}");
  assert.strictEqual(viaSheet.head.children[0].children.length, 0);

  const noHead = makeHost({ noHead: true });
  noHead.run('setCssToHead(["a{}"])()');
  assert.deepStrictEqual(noHead.inserted(), ["a{}"]);
});

test("shared files are inserted once per call", () => {
  const cases = [
    // [what, common array, page items, CSS of one call]
    ["referenced twice, kept at the last place", '[["x{}"]]', '[[2,0],"a{}",[2,0]]', "a{}x{}"],
    ["shared inside shared", '[["x{}"],[[2,0],"y{",[0,2],"}"]]', '[[2,1],[2,0]]', "y{1px}x{}"],
    ["suffix passes into shared", '[[".",[1],"s{}"]]', '["a{}",[2,0]]', "a{}.p-s{}"],
  ];
  for (const [what, common, page, css] of cases) {
    const host = makeHost();
    host.run("var _C= " + common + ";");
    host.run("var page = setCssToHead(" + page + ");");
    host.run('page("p-"); page("p-");');
    assert.deepStrictEqual(host.inserted(), [css, css], what);
  }
});

test("illegal selectors follow allowIllegalSelector", () => {
  const cases = [
    // [what, call, inserted CSS, warnings, errors]
    ["allowed", 'setCssToHead(["a{}"],"bad(x)")("",{allowIllegalSelector:true})', ["a{}"], ["For developer:bad(x)"], []],
    ["refused", 'setCssToHead(["a{}"],"bad(x)")("",{allowIllegalSelector:false})', [], [], ["bad(x)This qzss file is ignored."]],
    ["no option", 'setCssToHead(["a{}"],"bad(x)")("")', ["a{}"], [], []],
    ["option unset", 'setCssToHead(["a{}"],"bad(x)")("",{})', ["a{}"], [], []],
    ["nothing illegal", 'setCssToHead(["a{}"])("",{allowIllegalSelector:false})', ["a{}"], [], []],
  ];
  for (const [what, call, css, warnings, errors] of cases) {
    const host = makeHost();
    host.run(call);
    assert.deepStrictEqual(host.inserted(), css, what);
    assert.deepStrictEqual(host.logs.warn, warnings, what);
    assert.deepStrictEqual(host.logs.error, errors, what);
  }
});
