function _w(tn,f,line,c){console.warn("RIDIZU:"+f+":template:"+line+":"+c+": Template `"+tn+"` not found.");}function _ev(dom){
  delete dom.properities;
  delete dom.n;
  var children=dom.children;
  if(children){
    // Virtual nodes only group their children; they are replaced by those
    // children, nested ones included, in one pass that keeps the order.
    var flat=[],stack=[],pos=[];
    var list=children,at=0;
    for(;;){
      if(at<list.length){
        var ch=list[at++];
        if(ch&&ch.tag==='virtual'){
          stack.push(list);
          pos.push(at);
          list=ch.children||[];
          at=0;
        }else{
          flat.push(ch);
        }
      }else if(stack.length){
        list=stack.pop();
        at=pos.pop();
      }else{
        break;
      }
    }
    dom.children=flat;
    for(var i=0;i<flat.length;++i)_ev(flat[i]);
  }
  return dom;
}
