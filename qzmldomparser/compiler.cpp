#include "qzmldomparser/compiler.h"

#include <charconv>
#include <sstream>
#include <string_view>
#include <vector>

#include "comm/embedded_text.h"
#include "comm/name_allocator.h"
#include "comm/path_combine.h"
#include "comm/rewritor.h"
#include "orrin/compile_ns.h"
#include "qzmldomparser/define_renderer.h"
#include "qzmldomparser/dom_ops.h"
#include "qzmldomparser/dom_parser.h"
#include "qzmldomparser/qzml_dom.h"
#include "qzmldomparser/qzs_tag.h"

QZ_EMBEDDED_TEXT(rt_node_helpers)
QZ_EMBEDDED_TEXT(rt_evaluator)
QZ_EMBEDDED_TEXT(rt_wfor)
QZ_EMBEDDED_TEXT(rt_op_eval)
QZ_EMBEDDED_TEXT(rt_element)
QZ_EMBEDDED_TEXT(rt_sandbox)
QZ_EMBEDDED_TEXT(rt_paths)
QZ_EMBEDDED_TEXT(rt_finish)

namespace DEDU2 {
namespace Compiler {

namespace {

const char kVersion[] = "v0.6vv_20170919_zev_qzs";

bool EndsWith(const std::string& s, const char* suffix) {
  const std::string_view sv(suffix);
  return s.size() >= sv.size() && s.compare(s.size() - sv.size(), sv.size(), sv) == 0;
}

// Text to be written encoded for a string literal, straight onto the program.
struct Escaped {
  const std::string& text;
};

Escaped Esc(const std::string& text) { return Escaped{text}; }

// The program text under construction; pieces are appended with <<.
class Text {
 public:
  explicit Text(std::string& text) : s(text) {}
  Text& operator<<(std::string_view piece) {
    s.append(piece.data(), piece.size());
    return *this;
  }
  Text& operator<<(char c) {
    s.push_back(c);
    return *this;
  }
  Text& operator<<(const Escaped& e) {
    Rewrite::AppendStringCode(e.text.data(), e.text.size(), s);
    return *this;
  }
  Text& operator<<(int value) {
    char digits[16];
    s.append(digits, size_t(std::to_chars(digits, digits + sizeof digits, value).ptr - digits));
    return *this;
  }

  std::string& s;
};

// Writes one runtime text; trailing line breaks of the file are dropped so
// each text is followed by exactly one line end.
void WriteRuntime(Text& out, std::string_view text, char nl) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  out << text << nl;
}

// The helpers, evaluator and sandbox every program carries, in the order the
// later texts rely on.
void WriteRuntimeTexts(Text& out, char nl) {
  WriteRuntime(out, qzembed::rt_node_helpers(), nl);
  WriteRuntime(out, qzembed::rt_evaluator(), nl);
  WriteRuntime(out, qzembed::rt_wfor(), nl);
  WriteRuntime(out, qzembed::rt_op_eval(), nl);
  WriteRuntime(out, qzembed::rt_element(), nl);
  WriteRuntime(out, qzembed::rt_sandbox(), nl);
  WriteRuntime(out, qzembed::rt_paths(), nl);
  WriteRuntime(out, qzembed::rt_finish(), nl);
}

// The three tables shared through `global`, so several programs or calls see
// each other's pages, definitions and modules.
void WriteTables(Text& out, char nl, const std::string& entriesName,
                 const std::string& definesName, const std::string& modulesName,
                 const std::string& guardName, bool debug) {
  const std::pair<const std::string*, const char*> tables[] = {
      {&entriesName, "entrys"}, {&definesName, "defines"}, {&modulesName, "modules"}};
  for (const auto& [name, property] : tables) {
    out << "var " << *name << "={}" << nl;
    out << "if(typeof(global." << property << ")==='undefined')global." << property << "={};"
        << *name << "=global." << property << ";" << nl;
  }
  out << "if(typeof(global.lastvalues)==='undefined') global.lastvalues=[];" << nl;
  out << "if(typeof(global.newvalues)==='undefined') global.newvalues=[];" << nl;
  out << "var " << guardName << "={}" << nl;
  if (debug) out << "var cs" << nl;
}

void WriteModuleLoader(Text& out, char nl, const std::map<std::string, int>& ids) {
  out << "var nv_require=function(){var nnm={";
  for (const auto& [key, id] : ids) out << '"' << Esc(key) << '"' << ":np_" << id << ",";
  out << "};var nom={};return function(n){return function(){if(!nnm[n]) return undefined;"
      << "try{if(!nom[n])nom[n]=nnm[n]();return nom[n];}"
      << "catch(e){"
      << "e.message=e.message.replace(/nv_/g,'');"
      << "var tmp = e.stack.substring(0,e.stack.lastIndexOf(n));"
      << "e.stack = tmp.substring(0,tmp.lastIndexOf('\\n'));"
      << "e.stack = e.stack.replace(/\\snv_/g,' ');"
      << "e.stack = $gstack(e.stack);"
      << "e.stack += '\\n    at ' + n.substring(2);throw e;}" << nl << "}}}()" << nl;
}

void WriteEntryCode(Text& out, char nl, const std::string& entriesName,
                    const std::string& modulesName, bool debug, bool verbose) {
  out << "function _sw() {if(global&&typeof(global.lastvalues)=='object'){" << nl;
  out << "global.lastvalues=global.newvalues;global.newvalues=[]}};" << nl;
  out << "if(path&&" << entriesName << "[path]){" << nl;
  out << "window.__qzml_comp_version__=0.02" << nl;
  out << "return function(env,dd,global){$gqzc=0;var root={\"tag\":\"qz-page\"};root.children=[]"
      << nl;
  out << "var main=" << entriesName << "[path].f" << nl;
  if (debug) out << "cs=[]" << nl;
  if (verbose) out << "console.log(path+': benv:\\n'+JSON.stringify(env))" << nl;
  out << "if(typeof(window.__webview_engine_version__)!='undefined'&&window.__webview_engine_"
         "version__+1e-6>=0.02+1e-6&&window.__mergeData__)\n{\nenv=window.__mergeData__(env,dd)"
         ";\n}\n";
  out << "if (typeof global===\"undefined\")global={};"
      << "global.f=" << modulesName << "[path];" << nl;
  out << "if(typeof(global.valuekey)==='undefined') global.valuekey=0;" << nl;
  out << "try{" << nl;
  if (verbose) {
    out << "console.log(path+': aenv:\\n'+JSON.stringify(env)+', '+JSON.stringify(dd))" << nl;
  }
  out << "main(env,{},root,global);_sw()" << nl;
  out << "if(typeof(window.__webview_engine_version__)=='undefined'||window.__webview_engine_"
         "version__+1e-6<0.01+1e-6){return _ev(root);}"
      << nl;
  out << "}catch(err){" << nl;
  if (debug) out << "console.log(cs, env);" << nl;
  out << "console.log(err)" << nl;
  if (debug) out << "throw err" << nl;
  out << "}" << nl;
  if (verbose) out << "console.log(path+': resp:\\n'+JSON.stringify(root))" << nl;
  out << "return root;" << nl;
  out << "}" << nl << "}" << nl << "}" << nl;
}

// The `src` values of the top-level elements tagged `tag`, each quoted and
// encoded, separated by commas.
std::string TopLevelSources(const DOMLib::QZMLDom& root, const char* tag) {
  std::string list;
  for (const auto& child : root.children) {
    if (child->tag != tag) continue;
    auto src = child->attributes.find("src");
    if (src == child->attributes.end()) continue;
    if (!list.empty()) list += ',';
    list += '\'';
    const std::string_view source = src->second.AttrContentView();
    Rewrite::AppendStringCode(source.data(), source.size(), list);
    list += '\'';
  }
  return list;
}

// Compiles one script module into a function named `functionId`; on failure
// the compiler's message becomes the error.
int CompileModule(const std::string& file, const std::string& functionId,
                  const std::string& code, int firstLine, std::string& compiled,
                  std::string& errorMessage) {
  const int result = orrin::compile_ns(file, functionId, code, firstLine, compiled);
  if (result != 0) errorMessage = compiled;
  return result;
}

}  // namespace

std::string GetFuncId(std::map<std::string, int>& ids, const std::string& key) {
  auto it = ids.find(key);
  if (it == ids.end()) it = ids.emplace(key, int(ids.size())).first;
  return "np_" + std::to_string(it->second);
}

namespace {

// The compilation. With `texts` (the same map as `files`, writable) the
// template texts are taken from it instead of copied; with `sink` the
// program goes to it in pieces (see Compile).
int CompileFiles(const FileMap& files, FileMap* texts, std::string& errorMessage,
                 std::string& output, const std::string& functionName, bool debug,
                 bool recordDebugInfo, bool printTree, bool verbose, char lineEnd,
                 const std::string& envName, const std::string& scopeName,
                 const std::string& globalName, const std::string& entriesName,
                 const std::string& definesName, const std::string& guardName,
                 const std::string& namePrefix, const std::string& nameInitials,
                 const std::string& modulesName, bool releaseTrees, ProgramSink* sink) {
  const char nl = lineEnd;
  using DOMLib::QZMLDom;
  using DOMLib::Token;

  std::map<std::string, ozk::shared_ptr<QZMLDom>> trees;
  std::map<std::string, std::string> moduleCode;
  std::map<std::string, int> moduleIds;

  // Sizes are taken first: texts taken below are left empty.
  size_t inputBytes = 0;
  size_t templateBytes = 0;
  for (const auto& [file, content] : files) {
    inputBytes += file.size() + content.size();
    if (EndsWith(file, ".qzml")) templateBytes += content.size();
  }

  // Phase 1: parse every template and compile every script module. The first
  // failure ends the compilation.
  for (const auto& [file, content] : files) {
    if (EndsWith(file, ".qzml")) {
      DOMLib::Parser parser;
      // Kept trees live until the process ends: their nodes need not be
      // allocated and freed one by one.
      parser.poolNodes = !releaseTrees;
      std::vector<Token> scriptTags;
      int parsed;
      if (texts) {
        // The parser reads the text up to its first NUL, which it needs at
        // the end; the tokens then share the text itself.
        std::string& text = texts->at(file);
        const size_t nul = text.find('\0');
        if (nul != std::string::npos) text.resize(nul);
        text.push_back('\0');
        parsed = parser.Parse(ozk::shared_ptr<std::string>(new std::string(std::move(text))),
                              errorMessage, file, scriptTags);
      } else {
        parsed = parser.Parse(content.c_str(), errorMessage, file, scriptTags);
      }
      if (parsed != 0) return parsed;
      trees[file] = parser.GetParsed();

      std::string moduleText;
      Text modules(moduleText);
      if (!scriptTags.empty()) modules << "f_['" << Esc(file) << "']={};" << nl;
      for (Token& tag : scriptTags) {
        std::string moduleName, sourcePath, code;
        int tagLine = 0;
        const int dealt =
            DealQzsTag(file, tag, moduleName, sourcePath, code, tagLine, errorMessage);
        if (dealt != 0) return dealt;
        modules << modulesName << "['" << Esc(file) << "']['" << Esc(moduleName)
                << "'] = nv_require(";
        if (sourcePath.empty()) {
          const std::string key = "m_" + file + ":" + moduleName;
          const std::string functionId = GetFuncId(moduleIds, key);
          std::string compiled;
          const int result = CompileModule(file, functionId, code, tagLine, compiled, errorMessage);
          if (result != 0) return result;
          modules << '"' << Esc(key) << "\");" << nl << compiled << nl;
        } else {
          std::string resolved;
          QzaAppComm::PathCombine(file, sourcePath, resolved);
          if (files.find(resolved) == files.end()) {
            errorMessage = file + ":" + std::to_string(tagLine) + ":" +
                           std::to_string(tag.column) + ":" + sourcePath + " not found from " +
                           file;
            return 1;
          }
          const std::string key = Rewrite::ToStringCode("p_" + resolved);
          modules << '"' << key << "\");" << "nv_require(\"" << key << "\")();" << nl;
        }
      }
      if (!moduleText.empty()) moduleCode[file].swap(moduleText);
    } else if (EndsWith(file, ".qzs")) {
      const std::string functionId = GetFuncId(moduleIds, "p_" + file);
      std::string compiled;
      const int result = CompileModule(file, functionId, content, 1, compiled, errorMessage);
      if (result != 0) return result;
      // The compiled text itself is kept, not a copy of it.
      compiled.push_back(nl);
      moduleCode[file].swap(compiled);
    }
  }

  // Phase 2: write the program. It is about three times the size of the
  // input; reserving that spares the copies of growing one string. With a
  // sink, the program goes out a piece at a time, at the end of a file's
  // op codes, module or page, once a piece has gathered: the string then
  // holds little more than a piece, and its pages serve every piece.
  constexpr size_t kPieceBytes = size_t(64) << 10;
  std::string program;
  program.reserve(sink ? 2 * kPieceBytes : 3 * inputBytes + 65536);
  size_t passed = 0;  // bytes of the program the sink has taken
  auto passOn = [&program, &passed, sink] {
    if (!sink || program.size() < kPieceBytes) return;
    sink->Write(program.data(), program.size());
    passed += program.size();
    program.clear();
  };
  Text out(program);
  out << "/*" << kVersion << "*/" << nl;
  out << "window.__qzmc_version__='" << kVersion << "'" << nl;
  out << "var $gqzc" << nl << "var $gaic={}" << nl;
  out << functionName << "=function(path,global){" << nl;
  out << "if(typeof global === 'undefined') global={};" << nl;
  if (functionName != "$gqz") out << "$gqz('init', global);" << nl;
  WriteRuntimeTexts(out, nl);
  WriteTables(out, nl, entriesName, definesName, modulesName, guardName, debug);

  for (auto& [file, tree] : trees) tree->RewriteTree();

  out << "var z=[];" << nl;
  out << "if(typeof(global.ops)==='undefined')global.ops=[];z=global.ops;" << nl;
  out << "if(typeof(global.total_ops)==='undefined')global.total_ops=0;" << nl;
  out << "if(typeof(global.idx_st)==='undefined') global.idx_st={};" << nl;
  out << "if(typeof(global.idx_st." << functionName << ")==='undefined'){" << nl;
  out << "global.idx_st." << functionName << "=global.total_ops;" << nl;
  if (recordDebugInfo) out << "var debugInfo=[];";
  out << "(function(z){var a=11;" << "function Z(ops){z.push(ops)}" << nl;
  // Templates have about one distinct value part per 50 bytes; room for
  // that spares the cache's entry list the copies of growing.
  DOMLib::RVMOpCache opCache;
  opCache.Reserve(templateBytes / 48);
  DOMLib::RVMOpCodePositionRecorder recorder;
  try {
    DOMLib::OpRecorder values(program, opCache, recorder, recordDebugInfo);
    for (auto& [file, tree] : trees) {
      values.Tree(file, *tree);
      passOn();
    }
  } catch (const DOMLib::RenderException& e) {
    errorMessage = e.message;
    return 2;
  }
  out << "})(z);" << "global.total_ops=z.length;}" << nl;
  out << "var idx_st_=global.idx_st." << functionName << ";" << nl;

  WriteModuleLoader(out, nl, moduleIds);
  for (const auto& [file, code] : moduleCode) {
    out << code << nl;
    passOn();
  }

  NameAllocator names(namePrefix, nameInitials);
  int pageCounter = 0;
  try {
    for (const auto& [file, tree] : trees) {
      out << definesName << "['" << Esc(file) << "']={}" << nl;
      const int defined =
          RenderDefine(tree, file, errorMessage, program, debug, nl, envName, scopeName,
                       globalName, entriesName, definesName, guardName, namePrefix, nameInitials,
                       passed);
      if (defined != 0) return defined;
      const std::string pageFunction = "m" + std::to_string(pageCounter++);
      const int rendered = tree->RenderMeAsFunction(
          file, entriesName, errorMessage, pageFunction, program, names, envName, scopeName,
          globalName, "r", definesName, nl, guardName, false, debug, passed);
      if (rendered != 0) return rendered;
      out << entriesName << "[\"" << Esc(file) << "\"]={f:" << pageFunction << ",j:[],i:[],ti:["
          << TopLevelSources(*tree, "import") << "],ic:[" << TopLevelSources(*tree, "include")
          << "]}" << nl;
      passOn();
    }
  } catch (const DOMLib::RenderException& e) {
    errorMessage = e.message;
    return 2;
  }

  WriteEntryCode(out, nl, entriesName, modulesName, debug, verbose);
  if (printTree) {
    for (const auto& [file, tree] : trees) {
      out << "//" << file << ":\n";
      std::ostringstream dump;
      tree->Print(0, "//", dump);
      out << dump.str();
    }
  }
  output.swap(program);
  if (!releaseTrees) {
    // Held through a static, so the trees stay reachable rather than leaked.
    static auto* const kept = new std::vector<std::map<std::string, ozk::shared_ptr<QZMLDom>>>();
    kept->push_back(std::move(trees));
  }
  return 0;
}

}  // namespace

int Compile(const FileMap& files, std::string& errorMessage, std::string& output,
            const std::string& functionName, bool debug, bool recordDebugInfo, bool printTree,
            bool verbose, char lineEnd, const std::string& envName, const std::string& scopeName,
            const std::string& globalName, const std::string& entriesName,
            const std::string& definesName, const std::string& guardName,
            const std::string& namePrefix, const std::string& nameInitials,
            const std::string& modulesName, bool releaseTrees) {
  return CompileFiles(files, nullptr, errorMessage, output, functionName, debug, recordDebugInfo,
                      printTree, verbose, lineEnd, envName, scopeName, globalName, entriesName,
                      definesName, guardName, namePrefix, nameInitials, modulesName,
                      releaseTrees, nullptr);
}

int Compile(FileMap&& files, std::string& errorMessage, std::string& output,
            const std::string& functionName, bool debug, bool recordDebugInfo, bool printTree,
            bool verbose, char lineEnd, const std::string& envName, const std::string& scopeName,
            const std::string& globalName, const std::string& entriesName,
            const std::string& definesName, const std::string& guardName,
            const std::string& namePrefix, const std::string& nameInitials,
            const std::string& modulesName, bool releaseTrees, ProgramSink* sink) {
  return CompileFiles(files, &files, errorMessage, output, functionName, debug, recordDebugInfo,
                      printTree, verbose, lineEnd, envName, scopeName, globalName, entriesName,
                      definesName, guardName, namePrefix, nameInitials, modulesName,
                      releaseTrees, sink);
}

}  // namespace Compiler
}  // namespace DEDU2
