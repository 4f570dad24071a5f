// Records the value of one attribute for this render and marks the attribute
// as changed on the node when it differs from the previous render.
function _da(node,attrname,opindex,value,o,valuekey){
  if(!global.lastvalues[valuekey])global.lastvalues[valuekey]=[];
  if(!global.newvalues[valuekey])global.newvalues[valuekey]=[];
  var last=global.lastvalues[valuekey][opindex+idx_st_];
  var changed;
  if(o.is_affected)changed=true;
  else if(typeof(value)==='object'||typeof(last)==='object')changed=JSON.stringify(value)!==JSON.stringify(last);
  else changed=value!==last;
  if(changed)node.n.push(attrname);
  value=$gdc(value,"");
  global.newvalues[valuekey][opindex+idx_st_]=value;
  return value;
}
function _r(node,attrname,opindex,env,scope,global){
  global.opindex=opindex+idx_st_;
  var o={};
  var value=grb(z[opindex+idx_st_],env,scope,global,o);
  node.attr[attrname]=_da(node,attrname,opindex,value,o,global.valuekey);
}
function _o(opindex,env,scope,global){
  global.opindex=opindex+idx_st_;
  return grb(z[opindex+idx_st_],env,scope,global,{});
}
function _1(opindex,env,scope,global,o){
  global.opindex=opindex+idx_st_;
  return gra(z[opindex+idx_st_],env,scope,global,o||{});
}
function _2(opindex,func,env,scope,global,father,itemname,indexname,keyname){
  var o={};
  var to_iter=_1(opindex,env,scope,global,o);
  wfor(to_iter,func,env,scope,global,father,itemname,indexname,keyname,o);
}
function _gv(){return typeof(window.__webview_engine_version__)==='undefined'?0.0:window.__webview_engine_version__;}
