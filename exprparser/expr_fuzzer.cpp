// libFuzzer entry point for the {{ }} expression engine: the input is parsed
// as an expression and as an attribute list, and every tree that parses is
// written as an op-code array. Each parse must end with a tree or a message.
// Whatever the one-pass writer of common shapes takes must parse, and must
// come out as the same bytes and data flag as the parser's tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "exprparser/expr_parser.h"
#include "exprparser/expr_shortcut.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void ParseAndEmit(const std::string& source, bool attrListForm) {
  DEDU2::EXPRLib::Parser parser;
  std::string error;
  const int rc = parser.Parse(source, "", 1, 1, error, attrListForm);
  if (rc != 0) {
    Check(!error.empty() && !parser.GetParsed());
    return;
  }
  Check(static_cast<bool>(parser.GetParsed()));
  std::stringstream ops;
  bool dataDependent = false;
  parser.GetParsed()->RenderAsOps(ops, dataDependent);
  std::string dump;
  DEDU2::EXPRLib::DumpTree(*parser.GetParsed(), dump);

  // The same source parses to the same ops again.
  DEDU2::EXPRLib::Parser second;
  std::string error2;
  Check(second.Parse(source, "", 1, 1, error2, attrListForm) == 0);
  std::stringstream ops2;
  bool dataDependent2 = false;
  second.GetParsed()->RenderAsOps(ops2, dataDependent2);
  Check(ops.str() == ops2.str() && dataDependent == dataDependent2);
}

// The writer of common shapes against the parser, on the text up to the
// first NUL as a template value hands it over.
void ShortcutAgreesWithParser(const std::string& source, bool attrListForm) {
  const std::string_view text(source.c_str());
  std::string fast;
  bool fastDependent = false;
  const size_t end =
      DEDU2::EXPRLib::RenderCommonOpsAt(text, attrListForm, fast, 0, fastDependent);
  if (end == DEDU2::EXPRLib::kNotCommon) return;
  DEDU2::EXPRLib::Parser parser;
  std::string error;
  Check(parser.ParseInPlace(text, error, attrListForm) == 0);
  std::string slow;
  bool slowDependent = false;
  const size_t slowEnd = parser.RenderOpsAt(slow, 0, slowDependent);
  Check(std::string_view(fast.data(), end) == std::string_view(slow.data(), slowEnd));
  Check(fastDependent == slowDependent);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The parser takes a C string through its tokenizer: bytes after a NUL are
  // not part of the expression, exactly as for a template value.
  const std::string source(reinterpret_cast<const char*>(data), size);
  ParseAndEmit(source, false);
  ParseAndEmit(source, true);
  ShortcutAgreesWithParser(source, false);
  ShortcutAgreesWithParser(source, true);
  return 0;
}
