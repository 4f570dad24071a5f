# Turns one text file into a C++ source that defines its bytes as an array, so
# the programs carry their runtime texts without reading anything at run time.
# Usage: cmake -DIN=file.js -DOUT=embedded_x.cpp -DSTEM=x -P EmbedText.cmake
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" hexlen)
math(EXPR size "${hexlen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUT}.tmp" "// Generated from ${IN}; do not edit.\n#include <cstddef>\nnamespace qzembed {\nextern const char ${STEM}_data[];\nextern const std::size_t ${STEM}_size;\nconst char ${STEM}_data[] = {\n${bytes}0};\nconst std::size_t ${STEM}_size = ${size};\n}  // namespace qzembed\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
