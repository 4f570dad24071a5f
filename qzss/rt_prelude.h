// The style runtime prelude that both style programs begin with (the rpx
// conversion, makeup and setCssToHead), kept as the JavaScript file
// rt_prelude.js beside this header.
#pragma once
#include <string_view>

namespace QZSS {

// The prelude text as it goes into a program: rt_prelude.js without its
// leading placement comment, so it begins with "var BASE_DEVICE_WIDTH = 750;".
std::string_view StylePrelude();

}  // namespace QZSS
