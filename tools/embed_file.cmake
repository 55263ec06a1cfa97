# Turns a binary file into a C++ source holding it as a byte array (used for data/allfonts).
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUTPUT} "// Generated from data/allfonts by tools/embed_file.cmake; do not edit.\n"
  "#include <cstddef>\n#include <cstdint>\n"
  "namespace dsp { extern const std::uint8_t embedded_allfonts[] = {${bytes}};\n"
  "extern const std::size_t embedded_allfonts_size = ${size}; }\n")
