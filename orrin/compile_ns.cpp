#include "orrin/compile_ns.h"

#include <cstddef>
#include <string>

#include "orrin/ns_compile_js.h"
#include "orrin/ns_lexer.h"
#include "orrin/ns_node.h"
#include "orrin/ns_parser.h"

namespace orrin {

namespace {

// A module that needed more arena than this gives the blocks back when it is
// done; smaller ones leave them to the next module of the thread.
constexpr std::size_t kKeptArena = 256 << 10;

// Forgets every node of the compilation on every way out of it.
class ArenaRelease {
 public:
  explicit ArenaRelease(NSGod& god) : god_(god) {}
  ~ArenaRelease() {
    if (god_.reserved() > kKeptArena) {
      god_.hamlet();
    } else {
      god_.rewind();
    }
  }
  ArenaRelease(const ArenaRelease&) = delete;
  ArenaRelease& operator=(const ArenaRelease&) = delete;

 private:
  NSGod& god_;
};

// Replaces `out` by `text`, releasing the room reserved for the function.
void set_message(std::string& out, const std::string& text) { std::string(text).swap(out); }

}  // namespace

// The module is printed statement by statement as it is parsed, and the arena
// is rewound after each one, so that memory follows the largest statement
// rather than the module. The result is the same as parsing everything first:
// a syntax error anywhere still wins over a printing failure, because once
// printing has failed the rest is only parsed, and the failure is reported
// when the parse has ended without error.
int compile_ns(const std::string& path, const std::string& func_name, const std::string& source,
               int first_row, std::string& out) {
  out.clear();
  // The arena's blocks serve one module after another, so that a module
  // usually allocates none.
  thread_local NSGod god;
  god.rewind();
  ArenaRelease release(god);
  try {
    NSStream stream(path, source, first_row);
    NSToken tokens(stream, god);
    NSASTParse parser(path, tokens, god);
    NSCompileJs generator;
    // The function is about one and a half times the module.
    out.reserve(func_name.size() + source.size() + source.size() / 2 + 80);
    out += "function ";
    out += func_name;
    out += "(){var nv_module={nv_exports:{}};";
    bool printing = true;
    bool first = true;
    std::string thrown;
    while (const ns_node* statement = parser.next_statement()) {
      if (printing) {
        if (!first) out += ';';
        first = false;
        try {
          printing = generator.append(statement, out);
        } catch (const std::string& message) {
          thrown = message;
          printing = false;
        }
      }
      tokens.recycle();
    }
    if (!thrown.empty()) {
      set_message(out, thrown);
      return 141;
    }
    if (!generator.gen_error.empty()) {
      set_message(out, generator.gen_error);
      return 121;
    }
    out += ";return nv_module.nv_exports;}";
    return 0;
  } catch (const std::string& message) {
    set_message(out, message);
    return 141;
  }
}

}  // namespace orrin
