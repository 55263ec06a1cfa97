# The README as installed beside the programs (PREFIX/share/doc/dsp-suite/README.md), run at
# install time by cmake --install and by cpack (prefix /usr): the copy in the source calls
# the programs in build/ and the examples in data/, the installed copy names the installed
# programs (on the PATH from PREFIX/bin) and the examples installed beside it.
#
#   install(CODE "set(DSP_README ${CMAKE_SOURCE_DIR}/README.md)
#                 set(DSP_README_WORK ${CMAKE_BINARY_DIR}/package/readme)")
#   install(SCRIPT tools/package/installed_readme.cmake)
file(READ "${DSP_README}" text)
set(doc "${CMAKE_INSTALL_PREFIX}/share/doc/dsp-suite")

foreach(program linev logvu river brook recorder recap dsp-converter)
  string(REGEX REPLACE "(^|[^A-Za-z0-9_./-])build/${program}([^A-Za-z0-9_-]|$)" "\\1${program}\\2" text "${text}")
endforeach()
foreach(example ser2net.yaml 99-dsp-converter.rules)
  string(REPLACE "data/${example}" "${doc}/examples/${example}" text "${text}")
endforeach()
string(REPLACE "(LICENSE)" "(${doc}/copyright)" text "${text}")
string(REPLACE "(data/LICENSE-spleen.txt)" "(${doc}/copyright)" text "${text}")

set(note "This is the README of the installed dsp-suite. The programs are in
`${CMAKE_INSTALL_PREFIX}/bin` and the examples beside this file, in `${doc}/examples`; the
commands below call them so. Building, testing and the benchmarks (`tools/`, `tests/`,
`bench/`) concern the suite's source tree.

")
string(FIND "${text}" "\n" first_line_end)
string(SUBSTRING "${text}" 0 ${first_line_end} title)
math(EXPR rest_start "${first_line_end} + 1")
string(SUBSTRING "${text}" ${rest_start} -1 rest)

file(MAKE_DIRECTORY "${DSP_README_WORK}")
file(WRITE "${DSP_README_WORK}/README.md" "${title}\n\n${note}${rest}")
file(INSTALL DESTINATION "${doc}" TYPE FILE
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
     FILES "${DSP_README_WORK}/README.md")
