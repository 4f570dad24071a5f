#include "orrin/compile_ns.h"

#include "orrin/ns_compile_js.h"
#include "orrin/ns_lexer.h"
#include "orrin/ns_node.h"
#include "orrin/ns_parser.h"

namespace orrin {

namespace {

// Frees every node of the compilation on every way out of it.
class ArenaRelease {
 public:
  explicit ArenaRelease(NSGod& god) : god_(god) {}
  ~ArenaRelease() { god_.hamlet(); }
  ArenaRelease(const ArenaRelease&) = delete;
  ArenaRelease& operator=(const ArenaRelease&) = delete;

 private:
  NSGod& god_;
};

// Parses and prints the module; returns the printer's recorded error.
std::string compile_once(NSASTParse& parser, NSCompileJs& generator, std::string& body) {
  const ns_node* root = parser.top_down();
  body = generator.compile(root);
  return generator.gen_error;
}

}  // namespace

int compile_ns(const std::string& path, const std::string& func_name, const std::string& source,
               int first_row, std::string& out) {
  out.clear();
  NSGod god;
  ArenaRelease release(god);
  try {
    NSStream stream(path, source, first_row);
    NSToken tokens(stream, god);
    NSASTParse parser(path, tokens, god);
    NSCompileJs generator;
    std::string body;
    std::string error = compile_once(parser, generator, body);
    if (!error.empty()) {
      out = std::move(error);
      return 121;
    }
    out.reserve(func_name.size() + body.size() + 80);
    out += "function ";
    out += func_name;
    out += "(){var nv_module={nv_exports:{}};";
    out += body;
    out += ";return nv_module.nv_exports;}";
    return 0;
  } catch (const std::string& message) {
    out = message;
    return 141;
  }
}

}  // namespace orrin
