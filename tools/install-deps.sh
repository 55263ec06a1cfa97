#!/usr/bin/env bash
# Installs what the suite needs to build and test, on Debian, with apt-get when it can;
# otherwise prints the exact command to run. Usage: tools/install-deps.sh [build|test|arm64|fuzz]
set -u
case "${1:-}" in
  -h|--help) sed -n '2,/^set /{/^#/s/^# \{0,1\}//p}' "$0"; exit 0 ;;
esac
need=(cmake g++ make pkg-config libsdl2-dev libpng-dev zlib1g-dev libtelnet-dev libsndfile1-dev
      libsamplerate0-dev)
if [ "${1:-build}" = test ]; then
  # The tests and benchmarks run: GoogleTest and Google Benchmark with FFTW and KissFFT to
  # compare against; Xvfb, xdotool, ImageMagick's import and xprop (x11-utils) for the
  # window, and Xlib's header (libx11-dev) for the close request its tests send;
  # /usr/bin/python3 with PIL and NumPy to read back bitmaps, pictures and numbers; the
  # Spleen console fonts the font file is checked against; script (bsdutils) for a
  # terminal; sox and /usr/bin/time (time) in bench/; help2man for the man pages, lintian and
  # dpkg-dev for the package, man and groff to render them; ser2net serves the pty converter
  # on the loopback for the network tests; the PulseAudio server and its utilities
  # (paplay) for the sound input's tests, sox (with its formats) making their audio files.
  need+=(libgtest-dev libbenchmark-dev libfftw3-dev libkissfft-dev xvfb xdotool imagemagick libx11-dev
         x11-utils python3 python3-pil python3-numpy fonts-spleen sox time bsdutils
         help2man lintian dpkg-dev man-db groff-base ser2net pulseaudio pulseaudio-utils libsox-fmt-all)
fi
# The libFuzzer targets (tests/fuzz/, built with -DDSP_FUZZ=ON): clang and its run-time
# libraries, the fuzzer's among them.
if [ "${1:-build}" = fuzz ]; then
  need+=(clang libclang-rt-dev)
fi
# The arm64 check (tools/test-arm64.sh): Debian's cross compiler, the libraries the suite
# links in their arm64 builds (SDL's brings the X11 ones with it), pkg-config's arm64 name
# for them, and qemu to run the programs and tests. Packages of a second architecture need
# it added to dpkg and the package lists read again.
foreign=()
if [ "${1:-build}" = arm64 ]; then
  need+=(crossbuild-essential-arm64 qemu-user-static pkg-config:arm64 libsdl2-dev:arm64
         libpng-dev:arm64 zlib1g-dev:arm64 libtelnet-dev:arm64 libgtest-dev:arm64 libsndfile1-dev:arm64
         libsamplerate0-dev:arm64)
  dpkg --print-foreign-architectures | grep -qx arm64 || foreign=(arm64)
fi
missing=()
for package in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' \
    || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
add_architecture=""
[ ${#foreign[@]} -eq 0 ] || add_architecture="sudo dpkg --add-architecture ${foreign[*]} && "
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  sudo=(sudo)
else
  echo "Please run: ${add_architecture}sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
# Other installs may hold apt's lock for a while; wait for it rather than fail.
apt_get=("${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600)
export DEBIAN_FRONTEND=noninteractive
for architecture in "${foreign[@]}"; do "${sudo[@]}" dpkg --add-architecture "$architecture"; done
"${apt_get[@]}" update -qq >/dev/null 2>&1 || true
if ! "${apt_get[@]}" install -y -qq "${missing[@]}" >/dev/null; then
  echo "Installing failed. Please run: sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
