// Access to the text files (runtime JavaScript) that the build embeds into the
// component libraries. A file STEM.js in a component folder becomes the bytes
// qzembed::STEM_data with length qzembed::STEM_size; QZ_EMBEDDED_TEXT(STEM)
// declares them and a function qzembed::STEM() returning a view of the text.
#pragma once
#include <cstddef>
#include <string_view>

#define QZ_EMBEDDED_TEXT(stem)                                 \
  namespace qzembed {                                          \
  extern const char stem##_data[];                             \
  extern const std::size_t stem##_size;                        \
  inline std::string_view stem() { return {stem##_data, stem##_size}; } \
  }
