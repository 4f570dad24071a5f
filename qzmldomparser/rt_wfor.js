// Renders one loop: for every element of to_iter it binds the item and index
// names, appends a keyed virtual node to father and calls the body func.
// Arrays, objects, strings and numbers iterate; every other value renders
// nothing. The names bound for the loop are restored afterwards, also when
// the body throws.
function wfor(to_iter,func,env,_s,global,father,itemname,indexname,keyname,o){
  var own=Object.prototype.hasOwnProperty;
  var plain=wh.hn(to_iter)==='n';
  var scope=wh.rv(_s);
  var itemScope=o.ap?wh.rv(global.f):scope;
  var hadItem=own.call(itemScope,itemname);
  var hadIndex=own.call(scope,indexname);
  var oldItem=itemScope[itemname];
  var oldIndex=scope[indexname];
  var coll=wh.rv(to_iter);
  var type=Object.prototype.toString.call(coll);
  var kind=type.charAt(8);
  if(kind==='N'&&type.charAt(10)==='l')kind='';
  function wrapItem(x){return plain||wh.hn(x)==='h'?x:wh.nh(x,'h');}
  function keyOf(item){
    if(keyname==='')return _v();
    var u=wh.rv(item);
    if(keyname==='*this')return _v(u);
    if(u===null||u===undefined)return _v();
    return _v(wh.rv(u[keyname]));
  }
  function step(item,index,key,pos){
    if(o.ap)itemScope[itemname]=function(){return item;};
    else itemScope[itemname]=item;
    scope[indexname]=plain?index:wh.nh(index,'h');
    _(father,key);
    global.valuekey=pos+1;
    func(env,scope,key,global);
  }
  try{
    var i,item;
    if(kind==='A'){
      for(i=0;i<coll.length;++i){
        item=wrapItem(coll[i]);
        step(item,i,keyOf(item),i);
      }
    }else if(kind==='O'){
      i=0;
      for(var k in coll){
        item=wrapItem(coll[k]);
        step(item,k,keyOf(item),i);
        ++i;
      }
    }else if(kind==='S'){
      for(i=0;i<coll.length;++i){
        item=plain?coll.charAt(i):wh.nh(coll.charAt(i),'h');
        step(item,i,_v(coll.charAt(i)+i),i);
      }
    }else if(kind==='N'){
      for(i=0;i<coll;++i){
        item=plain?i:wh.nh(i,'h');
        step(item,i,_v(i),i);
      }
    }
  }finally{
    if(hadItem)itemScope[itemname]=oldItem;else delete itemScope[itemname];
    if(hadIndex)scope[indexname]=oldIndex;else delete scope[indexname];
    global.valuekey=0;
  }
}
