// The compilation driver of qzmc: turns the file map of one build into one
// JavaScript program text.
#pragma once
#include <cstddef>
#include <map>
#include <string>

#include "comm/byte_sink.h"

namespace DEDU2 {
namespace Compiler {

using FileMap = std::map<std::string, std::string>;

// The stack a compilation is given. Parsing, rewriting and rendering recurse
// once per level of the element tree; control attributes add wrapper levels,
// so the deepest tree the parser accepts (every element a loop) needs about
// 2 MiB in an optimised build. qzmc runs Compile with this much stack,
// far more than any real template needs, whatever the platform's default.
constexpr std::size_t kCompileStackBytes = std::size_t(64) << 20;

// Takes the program piece by piece while Compile writes it (see below).
using ProgramSink = QzaAppComm::ByteSink;

// Compiles every template (".qzml") and script module (".qzs") of `files`
// into `output`. Returns 0, or the code of the first failure with
// `errorMessage` set: -1 a template does not parse, 1 a rejected script tag
// or missing script source, 121/141 a module does not compile, 2 a render
// failure. `output` is set only on success.
//
// With `releaseTrees` false, the element trees of a successful compilation are
// not freed but kept to the end of the process: a command that exits right
// after compiling spares freeing them node by node, about a twentieth of its
// run.
int Compile(const FileMap& files, std::string& errorMessage, std::string& output,
            const std::string& functionName, bool debug, bool recordDebugInfo, bool printTree,
            bool verbose, char lineEnd, const std::string& envName, const std::string& scopeName,
            const std::string& globalName, const std::string& entriesName,
            const std::string& definesName, const std::string& guardName,
            const std::string& namePrefix, const std::string& nameInitials,
            const std::string& modulesName, bool releaseTrees = true);
// The same, free to take the texts of `files` instead of copying them: the
// map's texts are left empty or changed. With a `sink`, the program goes to
// it in pieces while it is written, so that it is never held whole, and
// `output` gets only the last piece; after a failure the pieces the sink has
// taken are to be thrown away.
int Compile(FileMap&& files, std::string& errorMessage, std::string& output,
            const std::string& functionName, bool debug, bool recordDebugInfo, bool printTree,
            bool verbose, char lineEnd, const std::string& envName, const std::string& scopeName,
            const std::string& globalName, const std::string& entriesName,
            const std::string& definesName, const std::string& guardName,
            const std::string& namePrefix, const std::string& nameInitials,
            const std::string& modulesName, bool releaseTrees = true,
            ProgramSink* sink = nullptr);

// Returns "np_<id>" for `key`, giving a new key the next id (0, 1, 2 ...).
std::string GetFuncId(std::map<std::string, int>& ids, const std::string& key);

}  // namespace Compiler
}  // namespace DEDU2
