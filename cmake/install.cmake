# Installing the suite and packaging it for Debian: included at the end of CMakeLists.txt,
# after the programs are defined.
#
#   cmake --install build --prefix ~/.local      # PREFIX/bin, PREFIX/share/...
#   cmake --build build --target package         # or: cd build && cpack -G DEB
#
# The programs find their data folder relative to themselves (PREFIX/bin/../share/dsp-suite),
# so the prefix may be chosen at install time; nothing of it is built into them.

set(DSP_SUITE_VERSION 1.0.0)
# Whoever builds a package for others names themselves: cmake -DDSP_PACKAGE_MAINTAINER="Name <address>".
set(DSP_PACKAGE_MAINTAINER "dsp-suite developers <dsp-suite@example.org>"
    CACHE STRING "The Maintainer field of the Debian package")
set(DSP_INSTALLED_PROGRAMS linev logvu river brook recorder recap dsp-converter)
set(DSP_DOC_DIR share/doc/dsp-suite)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The programs themselves are installed beside their targets (install(TARGETS ...)); here the
# data file, the documents and the examples. A file the examples pattern matches later (such
# as data/ser2net.yaml) is picked up at the next build without touching this file.
# The README as a user of the install reads it: the installed programs and examples named.
install(CODE "set(DSP_README \"${CMAKE_SOURCE_DIR}/README.md\")
              set(DSP_README_WORK \"${CMAKE_BINARY_DIR}/package/readme\")")
install(SCRIPT ${CMAKE_SOURCE_DIR}/tools/package/installed_readme.cmake)
file(GLOB DSP_EXAMPLE_FILES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/data/*.rules ${CMAKE_SOURCE_DIR}/data/ser2net.yaml)
install(FILES ${DSP_EXAMPLE_FILES} DESTINATION ${DSP_DOC_DIR}/examples)

# Debian wants a copyright file and a changelog in the document folder, both plain.
set(DSP_PACKAGE_FILES_DIR ${CMAKE_BINARY_DIR}/package)
file(READ ${CMAKE_SOURCE_DIR}/LICENSE DSP_SUITE_LICENCE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/data/LICENSE-spleen.txt)
file(READ ${CMAKE_SOURCE_DIR}/data/LICENSE-spleen.txt DSP_FONT_LICENCE)
configure_file(${CMAKE_SOURCE_DIR}/tools/package/copyright.in ${DSP_PACKAGE_FILES_DIR}/copyright @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/tools/package/changelog.in ${DSP_PACKAGE_FILES_DIR}/changelog @ONLY)
find_program(DSP_GZIP gzip)
add_custom_command(
  OUTPUT ${DSP_PACKAGE_FILES_DIR}/changelog.gz
  COMMAND ${DSP_GZIP} -9nkf ${DSP_PACKAGE_FILES_DIR}/changelog
  DEPENDS ${DSP_PACKAGE_FILES_DIR}/changelog
  COMMENT "Compressing the package changelog")
add_custom_target(dsp_package_files ALL DEPENDS ${DSP_PACKAGE_FILES_DIR}/changelog.gz)
install(FILES ${DSP_PACKAGE_FILES_DIR}/copyright ${DSP_PACKAGE_FILES_DIR}/changelog.gz
        DESTINATION ${DSP_DOC_DIR})

# Man pages: each program's --help, read by help2man, with the sections --help lacks from
# the include files in tools/man (the program's own, then those it shares with others; in
# them the lines before the first [section] are comments).
find_program(DSP_HELP2MAN help2man)
if(DSP_HELP2MAN AND DSP_GZIP)
  set(man_dir ${CMAKE_SOURCE_DIR}/tools/man)
  set(man_pages)
  foreach(program ${DSP_INSTALLED_PROGRAMS})
    if(NOT TARGET ${program})
      continue()
    endif()
    set(includes ${man_dir}/${program}.h2m)
    if(program MATCHES "^(linev|logvu|river|brook|recorder)$")
      list(APPEND includes ${man_dir}/converter.h2m)
    endif()
    if(NOT program STREQUAL "dsp-converter")
      list(APPEND includes ${man_dir}/scripted-runs.h2m ${man_dir}/exit-status.h2m)
    endif()
    list(APPEND includes ${man_dir}/see-also.h2m)
    list(TRANSFORM includes PREPEND "--include=" OUTPUT_VARIABLE include_options)
    set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
    add_custom_command(
      OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${CMAKE_COMMAND} -E env --unset=DSPCOM --unset=DSP_VIDEO LC_ALL=C.UTF-8
              ${DSP_HELP2MAN} --no-info --section=1 --version-string=${DSP_SUITE_VERSION}
              "--source=dsp-suite ${DSP_SUITE_VERSION}" "--manual=DSP suite"
              ${include_options} --output=${page} $<TARGET_FILE:${program}>
      COMMAND ${DSP_GZIP} -9nf ${page}
      DEPENDS ${program} ${includes}
      COMMENT "Man page of ${program} from its --help"
      VERBATIM)
    list(APPEND man_pages ${page}.gz)
  endforeach()
  add_custom_target(dsp_man_pages ALL DEPENDS ${man_pages})
  install(FILES ${man_pages} DESTINATION share/man/man1)
  if(TARGET dsp_tests)
    add_dependencies(dsp_tests dsp_man_pages dsp_package_files)
  endif()
else()
  message(STATUS "Man pages not built (need help2man: apt-get install help2man)")
endif()

# The Debian package: cpack -G DEB in the build folder, or the target "package".
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dsp-suite)
set(CPACK_PACKAGE_VERSION ${DSP_SUITE_VERSION})
set(CPACK_PACKAGE_CONTACT ${DSP_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "live spectra and waterfalls from a serial A/D converter")
set(CPACK_PACKAGE_DESCRIPTION
    "Six programs turn the byte stream of an external serial analogue-to-digital
converter (115200 bit/s, one byte per sample) into live spectra and waterfalls,
record it and show recordings: linev (dB spectrum with peak, bandwidth and
SNR), logvu (log or linear spectrum with averaging), river (256-colour
waterfall), brook (16-colour waterfall with a mouse cursor), recorder (raw
samples to a file) and recap (a recording as a waterfall or a 3D plot).
dsp-converter makes a pseudo-terminal that behaves like the converter, for
trying them without hardware.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
