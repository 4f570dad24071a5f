function _ai(i,p,e,me,r,c){
  var x=_grp(p,e,me);
  if(typeof(x)!=='undefined'){
    i.push(x);
  }else{
    i.push('');
    console.warn("RIDIZU:"+me+":import:"+r+":"+c+": Path `"+p+"` not found from `"+me+"`.");
  }
}
// Resolves page path p as written in page me; the result names a page of e,
// with or without its ".qzml" suffix, or is undefined.
function _grp(p,e,me){
  var own=Object.prototype.hasOwnProperty;
  var r=p;
  if(p.charAt(0)!=='/'){
    var parts=me.split('/');
    parts.pop();
    var steps=p.split('/');
    for(var i=0;i<steps.length;++i){
      var s=steps[i];
      if(s==='..')parts.pop();
      else if(s===''||s==='.')continue;
      else parts.push(s);
    }
    r=parts.join('/');
  }
  if(me.charAt(0)==='.'&&r.charAt(0)==='/')r='.'+r;
  if(own.call(e,r))return r;
  if(own.call(e,r+'.qzml'))return r+'.qzml';
  return undefined;
}
// Finds template c for page p: the page's own definitions, then the pages it
// imported at run time, its static imports, the imports reached through its
// includes and last the static imports of the pages it included.
function _gd(p,c,e,d){
  var own=Object.prototype.hasOwnProperty;
  function find(x){
    if(!x||!own.call(d,x))return undefined;
    var defs=d[x];
    return defs&&own.call(defs,c)?defs[c]:undefined;
  }
  if(!c)return undefined;
  var f=find(p);
  if(f)return f;
  var ent=own.call(e,p)?e[p]:undefined;
  if(!ent)return undefined;
  var i,k;
  for(i=ent.i.length-1;i>=0;--i){
    f=find(ent.i[i]);
    if(f)return f;
  }
  for(i=ent.ti.length-1;i>=0;--i){
    f=find(_grp(ent.ti[i],e,p));
    if(f)return f;
  }
  var imported=_gapi(e,p);
  for(i=0;i<imported.length;++i){
    f=find(imported[i]);
    if(f)return f;
  }
  for(i=ent.j.length-1;i>=0;--i){
    var q=ent.j[i];
    if(!q||!own.call(e,q))continue;
    var ti=e[q].ti;
    for(k=ti.length-1;k>=0;--k){
      f=find(_grp(ti[k],e,q));
      if(f)return f;
    }
  }
  return undefined;
}
// Lists, once each, the static imports of every page that p includes,
// directly or through further includes, in breadth-first order.
function _gapi(e,p){
  var own=Object.prototype.hasOwnProperty;
  if(!p)return [];
  if(own.call($gaic,p))return $gaic[p];
  var res=[],seen={},added={};
  var queue=[p];
  seen[p]=true;
  for(var h=0;h<queue.length;++h){
    var cur=queue[h];
    if(!own.call(e,cur))continue;
    var ent=e[cur],i,x;
    if(cur!==p){
      for(i=0;i<ent.ti.length;++i){
        x=_grp(ent.ti[i],e,cur);
        if(typeof(x)!=='undefined'&&!own.call(added,x)){
          added[x]=true;
          res.push(x);
        }
      }
    }
    for(i=0;i<ent.ic.length;++i){
      x=_grp(ent.ic[i],e,cur);
      if(typeof(x)!=='undefined'&&!own.call(seen,x)){
        seen[x]=true;
        queue.push(x);
      }
    }
  }
  $gaic[p]=res;
  return res;
}
var $ixc={};function _ic(p,ent,me,e,s,r,gg){
  var x=_grp(p,ent,me);
  ent[me].j.push(x);
  if(typeof(x)==='undefined'){
    console.warn("RIDIZU:"+me+":include:-1:-1: Included path `"+p+"` not found from `"+me+"`.");
    return;
  }
  if($ixc[x]===true){
    console.warn("RIDIZU:-1:include:-1:-1: `"+p+"` is being included in a loop, will be stop.");
    return;
  }
  $ixc[x]=true;
  try{
    ent[x].f(e,s,r,gg);
  }catch(err){
  }
  $ixc[x]=false;
}
