$gwn=console.warn;
$gwl=console.log;
// Values that carry type information arrive wrapped as {__value__, __qzspec__}.
// wh tells wrapped from plain values, wraps and unwraps them.
function $gwh(){
  var own=Object.prototype.hasOwnProperty;
  function hn(obj){
    if(typeof(obj)!=='object')return 'n';
    var cnt=0,hasValue=false;
    for(var k in obj){
      ++cnt;
      if(k==='__value__')hasValue=true;
      if(cnt>2)break;
    }
    return cnt===2&&hasValue&&own.call(obj,'__qzspec__')?'h':'n';
  }
  function nh(obj,special){
    return {__value__:obj,__qzspec__:special?special:true};
  }
  function rv(obj){
    while(hn(obj)==='h')obj=obj.__value__;
    return obj;
  }
  return {hn:hn,nh:nh,rv:rv};
}
wh=$gwh();
// Keeps the first line of a stack and reduces every frame to its function name.
function $gstack(s){
  var parts=s.split('\n    ');
  for(var i=1;i<parts.length;++i){
    var p=parts[i];
    if(p.charAt(p.length-1)===')')parts[i]=p.replace(/\s\(.*\)$/,'');
    else parts[i]='at anonymous function';
  }
  return parts.join('\n    ');
}
// Builds the op-code evaluator. With should_pass_type_info the results keep
// their wrappers (and gain new ones where a wrapped value took part);
// without it every result is a plain value.
function $gwrt(should_pass_type_info){
  var T=should_pass_type_info;
  var own=Object.prototype.hasOwnProperty;
  function isw(x){return wh.hn(x)==='h';}
  function hasName(holder,name){
    return holder!==null&&holder!==undefined&&own.call(holder,name);
  }
  // Copies a value under a key that comes from data; a key "__proto__" must
  // become an own property instead of replacing the prototype.
  function put(obj,k,v){
    if(k==='__proto__')Object.defineProperty(obj,k,{value:v,writable:true,enumerable:true,configurable:true});
    else obj[k]=v;
  }
  function affect(o,flag){if(flag)o.is_affected=true;}
  function merge(x,y,overwrite){
    var ux=wh.rv(x),uy=wh.rv(y),ty=isw(y);
    if(ux===null||ux===undefined||uy===null||uy===undefined)return x;
    for(var k in uy){
      if(overwrite||!own.call(ux,k)){
        put(ux,k,T?(ty?wh.nh(uy[k],'e'):uy[k]):wh.rv(uy[k]));
      }
    }
    return x;
  }
  function ArithmeticEv(ops,e,s,g,o){
    var rop=ops[0][1];
    var a,b,ua,ub,ta,tb,r;
    switch(rop){
    case '?:':
      a=rev(ops[1],e,s,g,o,false);
      r=wh.rv(a)?rev(ops[2],e,s,g,o,false):rev(ops[3],e,s,g,o,false);
      return T&&isw(a)&&!isw(r)?wh.nh(r,'c'):r;
    case '&&':
      a=rev(ops[1],e,s,g,o,false);
      ua=wh.rv(a);
      r=ua?rev(ops[2],e,s,g,o,false):ua;
      return T&&isw(a)&&!isw(r)?wh.nh(r,'c'):r;
    case '||':
      a=rev(ops[1],e,s,g,o,false);
      r=wh.rv(a)?a:rev(ops[2],e,s,g,o,false);
      return T&&isw(a)&&!isw(r)?wh.nh(r,'c'):r;
    case '!':
    case '~':
      a=rev(ops[1],e,s,g,o,false);
      ua=wh.rv(a);
      r=rop==='!'?!ua:~ua;
      return T&&isw(a)?wh.nh(r,'c'):r;
    case '-':
      if(ops.length===2){
        a=rev(ops[1],e,s,g,o,false);
        r=0-wh.rv(a);
        return T&&isw(a)?wh.nh(r,'c'):r;
      }
      // a binary minus falls through to the other binary operators
    case '+':case '*':case '/':case '%':case '|':case '^':case '&':
    case '===':case '==':case '!=':case '!==':case '>=':case '<=':
    case '>':case '<':case '<<':case '>>':
      a=rev(ops[1],e,s,g,o,false);
      b=rev(ops[2],e,s,g,o,false);
      ta=isw(a);tb=isw(b);
      ua=wh.rv(a);ub=wh.rv(b);
      switch(rop){
      case '-':r=ua-ub;break;
      case '+':r=ua+ub;break;
      case '*':r=ua*ub;break;
      case '/':r=ua/ub;break;
      case '%':r=ua%ub;break;
      case '|':r=ua|ub;break;
      case '^':r=ua^ub;break;
      case '&':r=ua&ub;break;
      case '===':r=ua===ub;break;
      case '==':r=ua==ub;break;
      case '!=':r=ua!=ub;break;
      case '!==':r=ua!==ub;break;
      case '>=':r=ua>=ub;break;
      case '<=':r=ua<=ub;break;
      case '>':r=ua>ub;break;
      case '<':r=ua<ub;break;
      case '<<':r=ua<<ub;break;
      case '>>':r=ua>>ub;break;
      }
      return T&&(ta||tb)?wh.nh(r,'c'):r;
    }
    $gwn('unrecognized op'+rop);
    return undefined;
  }
  // A call error is reported in the template author's terms: the internal
  // name prefix is dropped, frames below the module code are cut off and the
  // template position of the op is appended when it was recorded.
  function rewriteError(err,g){
    if(err===null||typeof(err)!=='object')return;
    if(typeof(err.message)==='string')err.message=err.message.replace(/nv_/g,'');
    if(typeof(err.stack)!=='string')return;
    var st=err.stack;
    var at=st.lastIndexOf('at nv_');
    if(at>=0){
      var end=st.indexOf('\n',at);
      if(end>=0)st=st.substring(0,end);
    }
    st=st.replace(/\snv_/g,' ');
    st=$gstack(st);
    if(typeof(debugInfo)!=='undefined'&&debugInfo&&debugInfo[g.opindex]){
      var pos=debugInfo[g.opindex];
      st+='\n    at '+pos[0]+':'+pos[1]+':'+pos[2];
    }
    err.stack=st;
  }
  function evalMember(ops,e,s,g,o){
    var a=rev(ops[1],e,s,g,o);
    var ap=o.ap;
    var ta=isw(a),aa=wh.rv(a);
    affect(o,ta);
    if(aa===null||aa===undefined)return T&&ta?wh.nh(undefined,'e'):undefined;
    var b=rev(ops[2],e,s,g,o,false);
    var tb=isw(b),bb=wh.rv(b);
    o.ap=ap;
    affect(o,tb);
    if(bb===null||bb===undefined||bb==='__proto__'||bb==='prototype'||bb==='caller'){
      return T&&(ta||tb)?wh.nh(undefined,'e'):undefined;
    }
    var d=(ap===true&&typeof(bb)==='string')?aa['nv_'+bb]:aa[bb];
    if(typeof(d)==='function'&&ap!==true)d=undefined;
    var td=isw(d);
    affect(o,td);
    if(T){
      if(ta||tb)return td?d:wh.nh(d,'e');
      return d;
    }
    return wh.rv(d);
  }
  function evalPath(ops,e,s,g,o){
    var p=ops[1];
    if(p[0]===11){
      affect(o,isw(g));
      return g;
    }
    if(p[0]!==3)return undefined;
    var name=p[1],holder;
    if(g.f&&own.call(g.f,name)){
      holder=g.f;
      o.ap=true;
    }else if(hasName(wh.rv(s),name)){
      holder=s;
    }else if(hasName(wh.rv(e),name)){
      holder=e;
    }else{
      return undefined;
    }
    var ta=isw(holder),uh=wh.rv(holder);
    var d=uh[name];
    if(typeof(d)==='function')d=d.call(uh);
    var td=isw(d);
    affect(o,ta||td);
    if(T)return ta&&!td?wh.nh(d,'e'):d;
    return wh.rv(d);
  }
  function evalCall(ops,e,s,g,o){
    var f=rev(ops[1],e,s,g,o);
    if(o.ap!==true)return T&&isw(f)?wh.nh(undefined,'f'):undefined;
    var ap=o.ap;
    var args=rev(ops[2],e,s,g,o,false);
    o.ap=ap;
    var wrapped=isw(f);
    var ua=wh.rv(args);
    if(ua)for(var i=0;i<ua.length;++i)if(isw(ua[i]))wrapped=true;
    var uf=wh.rv(f);
    var copied=$gdc(ua,'nv_');
    var r;
    try{
      r=typeof(uf)==='function'?uf.apply(null,copied):undefined;
    }catch(err){
      rewriteError(err,g);
      throw err;
    }
    return T&&wrapped?wh.nh(r,'f'):r;
  }
  function rev(ops,e,s,g,o,newap){
    if(newap!==undefined)o.ap=newap;
    var op=ops[0];
    var v,l,i,r;
    if(Object.prototype.toString.call(op)==='[object Array]'){
      switch(op[0]){
      case 2:
        return ArithmeticEv(ops,e,s,g,o);
      case 4:
        return rev(ops[1],e,s,g,o,false);
      case 5:
        if(ops.length===1)return [];
        if(ops.length===2){
          v=rev(ops[1],e,s,g,o,false);
          return [T?v:wh.rv(v)];
        }
        l=rev(ops[1],e,s,g,o,false);
        v=rev(ops[2],e,s,g,o,false);
        l.push(T?v:wh.rv(v));
        return l;
      case 6:
        return evalMember(ops,e,s,g,o);
      case 7:
        return evalPath(ops,e,s,g,o);
      case 8:
        r={};
        put(r,ops[1],rev(ops[2],e,s,g,o,false));
        return r;
      case 9:
        var a=rev(ops[1],e,s,g,o,false);
        var b=rev(ops[2],e,s,g,o,false);
        var left=ops[1][0];
        if(Object.prototype.toString.call(left)==='[object Array]'&&left[0]===10){
          // {...x, y}: the explicit properties win and the spread object
          // itself stays untouched.
          return merge(merge({},b,false),a,false);
        }
        return merge(a,b,true);
      case 10:
        v=rev(ops[1],e,s,g,o,false);
        return T?v:wh.rv(v);
      case 12:
        return evalCall(ops,e,s,g,o);
      }
      return undefined;
    }
    if(op===1||op===3)return ops[1];
    if(op===11){
      r='';
      for(i=1;i<ops.length;++i){
        v=wh.rv(rev(ops[i],e,s,g,o,false));
        if(v!==undefined)r+=v;
      }
      return r;
    }
    return undefined;
  }
  return rev;
}
gra=$gwrt(true);
grb=$gwrt(false);
function TestTest( expr, ops, e,s,g, expect_a, expect_b, expect_affected ){
  function check(label,ev,expected){
    var o={is_affected:false};
    var got=JSON.stringify(ev(ops,e,s,g,o));
    var want=JSON.stringify(expected);
    if(got!==want||o.is_affected!==expect_affected){
      console.warn(label+expr+' get result '+got+', '+o.is_affected+', but '+want+', '+expect_affected+' is expected');
    }
  }
  check('A. ',gra,expect_a);
  check('B. ',grb,expect_b);
}
