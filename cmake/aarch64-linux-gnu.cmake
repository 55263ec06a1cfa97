# Cross-building for 64-bit ARM with Debian's cross compiler and the arm64 -dev packages
# (tools/install-deps.sh arm64 installs them):
#
#   cmake -S . -B build-arm64 --toolchain cmake/aarch64-linux-gnu.cmake
#
# The programs and tests then run on the build machine under qemu-aarch64-static
# (tools/test-arm64.sh does both).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Libraries and headers of the target only, from Debian's multiarch folders; programs of the
# build machine.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config CACHE FILEPATH "pkg-config for arm64")

# What runs a built program (gtest_discover_tests lists the tests through it).
find_program(DSP_QEMU_AARCH64 qemu-aarch64-static)
if(DSP_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${DSP_QEMU_AARCH64})
endif()
