// Entry point of the script-module compiler: one QZS module text in, one
// named JavaScript function out that runs the module in the sandbox and
// returns its exports.
#pragma once
#include <string>

namespace orrin {

// Compiles the module `source` (read from `path`, first line numbered
// `first_row`) into "function <func_name>(){...}" in `out`. Returns 0 on
// success; 121 when a node could not be printed (`out` = its type text); 141
// on a syntax or internal error (`out` = "path:row:col:message" or the
// internal message).
int compile_ns(const std::string& path, const std::string& func_name, const std::string& source,
               int first_row, std::string& out);

}  // namespace orrin
