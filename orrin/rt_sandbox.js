var nf_init=function(){
// The extensions live on the built-in prototypes of this JavaScript context
// and cannot be redefined, so they are installed only when they are not
// there yet, even if another global object asks for them again.
if(typeof global==="undefined"||undefined===global.qzs_nf_init){
if(!Object.prototype.hasOwnProperty.call(Object.prototype,"nv_constructor")){
nf_init_Object();
nf_init_Function();
nf_init_Array();
nf_init_String();
nf_init_Boolean();
nf_init_Number();
nf_init_Math();
nf_init_Date();
nf_init_RegExp();
}
}
if(typeof global!=="undefined") global.qzs_nf_init=true;
};
var nf_init_Object=function(){
Object.defineProperty(Object.prototype,"nv_constructor",{writable:true,value:"Object"});
Object.defineProperty(Object.prototype,"nv_toString",{writable:true,value:function(){return "[object Object]";}});
};
var nf_init_Function=function(){
Object.defineProperty(Function.prototype,"nv_constructor",{writable:true,value:"Function"});
Object.defineProperty(Function.prototype,"nv_length",{get:function(){return this.length;},set:function(){}});
Object.defineProperty(Function.prototype,"nv_toString",{writable:true,value:function(){return "[function Function]";}});
};
var nf_init_Array=function(){
var P=Array.prototype;
Object.defineProperty(P,"nv_toString",{writable:true,value:function(){return this.nv_join();}});
Object.defineProperty(P,"nv_join",{writable:true,value:function(s){
s=undefined==s?",":s;
var res="";
for(var i=0;i<this.length;++i){
if(0!=i)res+=s;
var x=this[i];
if(null==x)res+="";
else if("function"==typeof x)res+=x.nv_toString();
else if(x.nv_constructor==="Array")res+=x.nv_join();
else res+=x.toString();
}
return res;
}});
Object.defineProperty(P,"nv_constructor",{writable:true,value:"Array"});
var names=["concat","pop","push","reverse","shift","slice","sort","splice","unshift","indexOf","lastIndexOf","every","some","forEach","map","filter","reduce","reduceRight"];
for(var i=0;i<names.length;++i)Object.defineProperty(P,"nv_"+names[i],{writable:true,value:P[names[i]]});
Object.defineProperty(P,"nv_length",{get:function(){return this.length;},set:function(v){this.length=v;}});
};
var nf_init_String=function(){
var P=String.prototype;
Object.defineProperty(P,"nv_constructor",{writable:true,value:"String"});
var names=["toString","valueOf","charAt","charCodeAt","concat","indexOf","lastIndexOf","localeCompare","match","replace","search","slice","split","substring","toLowerCase","toLocaleLowerCase","toUpperCase","toLocaleUpperCase","trim"];
for(var i=0;i<names.length;++i)Object.defineProperty(P,"nv_"+names[i],{writable:true,value:P[names[i]]});
Object.defineProperty(P,"nv_length",{get:function(){return this.length;},set:function(v){this.length=v;}});
};
var nf_init_Boolean=function(){
var P=Boolean.prototype;
Object.defineProperty(P,"nv_constructor",{writable:true,value:"Boolean"});
Object.defineProperty(P,"nv_toString",{writable:true,value:P.toString});
Object.defineProperty(P,"nv_valueOf",{writable:true,value:P.valueOf});
};
var nf_init_Number=function(){
var names=["MAX_VALUE","MIN_VALUE","NEGATIVE_INFINITY","POSITIVE_INFINITY"];
for(var i=0;i<names.length;++i)Object.defineProperty(Number,"nv_"+names[i],{writable:false,value:Number[names[i]]});
var P=Number.prototype;
Object.defineProperty(P,"nv_constructor",{writable:true,value:"Number"});
names=["toString","toLocaleString","valueOf","toFixed","toExponential","toPrecision"];
for(i=0;i<names.length;++i)Object.defineProperty(P,"nv_"+names[i],{writable:true,value:P[names[i]]});
};
var nf_init_Math=function(){
var names=["E","LN10","LN2","LOG2E","LOG10E","PI","SQRT1_2","SQRT2","abs","acos","asin","atan","atan2","ceil","cos","exp","floor","log","max","min","pow","random","round","sin","sqrt","tan"];
for(var i=0;i<names.length;++i)Object.defineProperty(Math,"nv_"+names[i],{writable:false,value:Math[names[i]]});
};
var nf_init_Date=function(){
var P=Date.prototype;
Object.defineProperty(P,"nv_constructor",{writable:true,value:"Date"});
var names=["parse","UTC","now"];
for(var i=0;i<names.length;++i)Object.defineProperty(Date,"nv_"+names[i],{writable:true,value:Date[names[i]]});
names=["toString","toDateString","toTimeString","toLocaleString","toLocaleDateString","toLocaleTimeString","valueOf","getTime","getFullYear","getUTCFullYear","getMonth","getUTCMonth","getDate","getUTCDate","getDay","getUTCDay","getHours","getUTCHours","getMinutes","getUTCMinutes","getSeconds","getUTCSeconds","getMilliseconds","getUTCMilliseconds","getTimezoneOffset","setTime","setMilliseconds","setUTCMilliseconds","setSeconds","setUTCSeconds","setMinutes","setUTCMinutes","setHours","setUTCHours","setDate","setUTCDate","setMonth","setUTCMonth","setFullYear","setUTCFullYear","toUTCString","toISOString","toJSON"];
for(i=0;i<names.length;++i)Object.defineProperty(P,"nv_"+names[i],{writable:true,value:P[names[i]]});
};
var nf_init_RegExp=function(){
var P=RegExp.prototype;
Object.defineProperty(P,"nv_constructor",{writable:true,value:"RegExp"});
Object.defineProperty(P,"nv_exec",{writable:true,value:P.exec});
Object.defineProperty(P,"nv_test",{writable:true,value:P.test});
Object.defineProperty(P,"nv_toString",{writable:true,value:P.toString});
Object.defineProperty(P,"nv_source",{get:function(){return this.source;},set:function(){}});
Object.defineProperty(P,"nv_global",{get:function(){return this.global;},set:function(){}});
Object.defineProperty(P,"nv_ignoreCase",{get:function(){return this.ignoreCase;},set:function(){}});
Object.defineProperty(P,"nv_multiline",{get:function(){return this.multiline;},set:function(){}});
Object.defineProperty(P,"nv_lastIndex",{get:function(){return this.lastIndex;},set:function(v){this.lastIndex=v;}});
};
nf_init();
var nv_getDate=function(){var args=Array.prototype.slice.call(arguments);args.unshift(Date);return new(Function.prototype.bind.apply(Date, args));}
var nv_getRegExp=function(){var args=Array.prototype.slice.call(arguments);args.unshift(RegExp);return new(Function.prototype.bind.apply(RegExp, args));}
var nv_console={}
nv_console.nv_log=function(){var res="QZSRT:";for(var i=0;i<arguments.length;++i)res+=arguments[i]+" ";console.log(res);}
var nv_parseInt = parseInt, nv_parseFloat = parseFloat, nv_isNaN = isNaN, nv_isFinite = isFinite, nv_decodeURI = decodeURI, nv_decodeURIComponent = decodeURIComponent, nv_encodeURI = encodeURI, nv_encodeURIComponent = encodeURIComponent;
// Deep copy that renames keys: with a prefix p every key gains it, without
// one every key loses its first three characters. Wrapped values are
// unwrapped on the way; values of unknown kinds become null.
function $gdc(o,p){
o=wh.rv(o);
if(o===null||o===undefined||typeof(o)!=="object")return o;
var c=o.constructor;
if(c===String||c===Boolean||c===Number)return o;
var r,i;
if(c===Object){
r={};
for(var k in o){
if(!Object.prototype.hasOwnProperty.call(o,k))continue;
var nk=undefined===p?k.substring(3):p+k;
var v=$gdc(o[k],p);
if(nk==="__proto__")Object.defineProperty(r,nk,{value:v,writable:true,enumerable:true,configurable:true});
else r[nk]=v;
}
return r;
}
if(c===Array){
r=[];
for(i=0;i<o.length;++i)r.push($gdc(o[i],p));
return r;
}
if(c===Date)return new Date(o.getTime());
if(c===RegExp)return new RegExp(o.source,(o.global?"g":"")+(o.ignoreCase?"i":"")+(o.multiline?"m":""));
return null;
}
var nv_JSON={}
nv_JSON.nv_stringify=function(o){JSON.stringify(o);return JSON.stringify($gdc(o));}
nv_JSON.nv_parse=function(o){if(undefined===o)return undefined;return $gdc(JSON.parse(o),'nv_');}
