// Creates an element with several attributes. attrs holds name/number pairs:
// -1 marks an attribute without value; otherwise the number is the op row,
// stored relative to the first non-zero row so that the list stays short.
function _m(tag,attrs,env,scope,global){
  var node=_n(tag);
  var base=0;
  for(var i=0;i<attrs.length;i+=2){
    var num=attrs[i+1];
    if(num<0){
      node.attr[attrs[i]]=true;
      continue;
    }
    _r(node,attrs[i],base+num,env,scope,global);
    if(base===0)base=num;
  }
  return node;
}
