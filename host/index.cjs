// The reference page host: runs the programs of qzmc and qzsc for one page
// and writes the result as a static HTML page.
'use strict';
module.exports = Object.assign({},
  require('./record.cjs'),
  require('./html.cjs'),
  require('./host.cjs'));
