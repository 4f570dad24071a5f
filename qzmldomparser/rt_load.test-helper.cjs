'use strict';
// Loads the runtime texts the way a compiled program holds them: concatenated
// in program order inside one entry function that provides global, z,
// idx_st_, window and console, below the program-level $gqzc and $gaic.
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const ROOT = path.join(__dirname, '..');
const TEXTS = [
  'qzmldomparser/rt_node_helpers.js',
  'exprparser/rt_evaluator.js',
  'qzmldomparser/rt_wfor.js',
  'qzmldomparser/rt_op_eval.js',
  'qzmldomparser/rt_element.js',
  'orrin/rt_sandbox.js',
  'qzmldomparser/rt_paths.js',
  'qzmldomparser/rt_finish.js',
];

const EXPORTS = [
  '_', '_v', '_n', '_p', '_s', '_wl', '$gwh', '$gstack', '$gwrt', 'TestTest',
  'wfor', '_da', '_r', '_o', '_1', '_2', '_gv', '_m',
  'nf_init', 'nv_getDate', 'nv_getRegExp', 'nv_console', 'nv_parseInt',
  'nv_parseFloat', 'nv_isNaN', 'nv_isFinite', 'nv_decodeURI',
  'nv_decodeURIComponent', 'nv_encodeURI', 'nv_encodeURIComponent', '$gdc',
  'nv_JSON', '_ai', '_grp', '_gd', '_gapi', '_ic', '_w', '_ev',
];

function programSource() {
  const body = TEXTS.map((f) => fs.readFileSync(path.join(ROOT, f), 'utf8') + '\n').join('');
  const exported = EXPORTS.map((n) => `'${n}':${n}`).join(',');
  return 'var $gqzc;\nvar $gaic={};\n' +
    '__entry=function(global,z,idx_st_,window,console,debugInfo){\n' + body +
    'return {' + exported + ',wh:wh,gra:gra,grb:grb,' +
    'counter:function(v){if(arguments.length)$gqzc=v;return $gqzc;},' +
    'gaic:function(){return $gaic;},ixc:function(){return $ixc;}};\n};\n';
}

function capture() {
  const warnings = [];
  const logs = [];
  const con = {
    warn: (...a) => warnings.push(a.map(String).join(' ')),
    log: (...a) => logs.push(a.map(String).join(' ')),
  };
  return { con, warnings, logs };
}

// Runs the runtime in this realm (data made by the test can be passed in
// directly). Options: global, z, idx_st_, window, debugInfo (the table of
// op positions a program compiled with debugging information declares).
function loadRuntime(opts = {}) {
  const global = opts.global || { lastvalues: [], newvalues: [] };
  const z = opts.z || [];
  const { con, warnings, logs } = capture();
  const scope = {};
  new Function('scope', programSource().replace('__entry=', 'scope.entry='))(scope);
  const rt = scope.entry(global, z, opts.idx_st_ || 0, opts.window || {}, con, opts.debugInfo);
  return { rt, global, z, warnings, logs };
}

// Runs the runtime in a fresh context, for checks on the built-in prototypes
// that must start out untouched. Returns the context; its __rt holds the
// exported functions of the last entry() call.
function loadInContext() {
  const { con, warnings, logs } = capture();
  const ctx = vm.createContext({ __con: con });
  vm.runInContext(programSource(), ctx);
  ctx.entry = (global) => {
    ctx.__g = global;
    return vm.runInContext('__rt=__entry(__g,[],0,{},__con)', ctx);
  };
  return { ctx, warnings, logs };
}

module.exports = { loadRuntime, loadInContext, TEXTS, ROOT };
