function _(a,b){b&&a.children.push(b);}
function _v(k){if(typeof(k)!='undefined')return {tag:'virtual','qzKey':k,children:[]};return {tag:'virtual',children:[]};}
function _n(tag){$gqzc++;if($gqzc>=16000){throw "Dom limit exceeded, please check if there's any mistake you've made.";}if(tag.substr(0,3)!='qz-')tag='qz-'+tag;return {tag:tag,attr:{},children:[],n:[]};}
function _p(a,b){b&&a.properities.push(b);}
function _s(scope,env,key){return typeof(scope[key])!='undefined'?scope[key]:env[key]}
function _wl(tname,prefix){console.warn("RIDIZU:"+prefix+":-1:-1:-1: Template `"+tname+"` is being called recursively, will be stop.");}
