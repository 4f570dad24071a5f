#include "qzss/rt_prelude.h"

#include "comm/embedded_text.h"

QZ_EMBEDDED_TEXT(rt_prelude)

namespace QZSS {

std::string_view StylePrelude() {
  std::string_view text = qzembed::rt_prelude();
  // The file opens with a comment for its readers; programs start after it.
  if (text.substr(0, 2) == "/*") {
    const size_t close = text.find("*/");
    if (close != std::string_view::npos) {
      text.remove_prefix(close + 2);
      if (!text.empty() && text.front() == '\n') text.remove_prefix(1);
    }
  }
  return text;
}

}  // namespace QZSS
