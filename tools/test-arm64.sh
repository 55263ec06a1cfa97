#!/usr/bin/env bash
# Checks the suite on 64-bit ARM without a board: cross-builds it into build-arm64/ with
# Debian's cross compiler and arm64 libraries (cmake/aarch64-linux-gnu.cmake), then under
# qemu-aarch64-static
# - runs the tests (the FFT's bit-for-bit ones, the headless runs of every program, the
#   screens, files, key scripts, serial and network code), each in its own process through
#   ctest, all but those that need a window, the pty converter, ser2net or a terminal;
# - makes a fixed set of headless runs of all six programs (linev, logvu, river and brook
#   on the simulated converter and on a stored file, recorder into a .dat, recap's passes
#   and --image) with both builds, this machine's (build/, made here unless it is there)
#   and the arm64 one, and compares every file they write (snapshots, captures, DSP_SPECTRA
#   .npy and CSV files, the recording, the PNGs) byte for byte; the names that differ are
#   listed and the check fails.
# The runs' files are left in build-arm64/compare/{native,arm64}/RUN/.
# Usage: tools/test-arm64.sh
set -eu
case "${1:-}" in
  -h|--help) sed -n '2,/^set /{/^#/s/^# \{0,1\}//p}' "$0"; exit 0 ;;
esac
cd "$(dirname "$0")/.."
root="$PWD"
tools/install-deps.sh arm64
jobs="$(nproc)"
build_jobs=$((jobs < 8 ? jobs : 8))
start=$SECONDS

echo "== arm64 cross build"
# No man pages (help2man would have to run the arm64 programs) and no benchmarks.
cmake --no-warn-unused-cli -S . -B build-arm64 --toolchain cmake/aarch64-linux-gnu.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DDSP_BENCH=OFF -DDSP_HELP2MAN=OFF >/dev/null
nice cmake --build build-arm64 -j"$build_jobs" >/dev/null
if [ ! -x build/recap ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
nice cmake --build build -j"$build_jobs" --target linev logvu river brook recorder recap >/dev/null

echo "== arm64 tests under qemu"
# Every test, each in its own process, the programs it runs started through qemu too; but
# those that need a window (Xvfb), the package, the pty converter (an arm64 one, started as
# a program the kernel would have to hand to qemu by itself), ser2net, a sound server or a
# terminal made by script(1). They run in the native builds.
native_only=(WindowTest Install ConverterTool LinevOnAPty LogvuOnAPty RecorderOnAPty WaterfallsOnAPty
             SharedConverter TerminalTest LinkHealthLinev.ThePtyConverterAgainstTheRateMenu
             LinkHealthRecorder.CountersOnAPtyAreSkipped RecapImage.ATerminalSeesProgressWhileItWorks
             RecorderReplaying.AFileLargerThanTheProgramsMemoryIsStreamed
             River.FontFileMissingOrShortEndsBeforeTheDialogue
             RecorderSidecar.ARecordingKilledMidwayLeavesASidecarThatSaysSo TriggeredRecordingOnAPty

             SoundInput.ARealServersInputShowsTheToneGoesAwayAndComesBack
             SoundInput.AServerStoppedCutsARecordingShort
             RecorderWav.AKilledRecorderLeavesAWavOfWhatReachedTheFile
             RecorderWav.AWavRemovedWhileRecordedEndsTheRecording)
pattern="^($(IFS='|'; echo "${native_only[*]}"))(\\.|$)"
# The summary alone, or everything when a test fails.
if SDL_AUDIODRIVER=dummy ctest --test-dir build-arm64 -E "$pattern" -j"$jobs" --no-tests=error \
     --output-on-failure --timeout 300 >build-arm64/qemu-tests.log 2>&1; then
  grep -A2 'tests passed' build-arm64/qemu-tests.log
else
  cat build-arm64/qemu-tests.log
  exit 1
fi

echo "== the same runs on $(uname -m) and on arm64, compared"
compare="$root/build-arm64/compare"
rm -rf "$compare"
mkdir -p "$compare/native" "$compare/arm64" "$compare/logs"
qemu=(qemu-aarch64-static)
native_bin="$root/build" arm64_bin="$root/build-arm64"

# run ARCH NAME VARIABLE=VALUE... -- PROGRAM ARGUMENTS...: one headless run in
# compare/ARCH/NAME, its output and exit status in compare/logs/ARCH-NAME.log and .status
# (124 for a run stopped after two minutes).
run() {
  local arch=$1 name=$2; shift 2
  local settings=()
  while [ "$1" != -- ]; do settings+=("$1"); shift; done
  shift
  local program=$1; shift
  local place="$compare/$arch/$name" runner=()
  if [ "$arch" = arm64 ]; then runner=("${qemu[@]}" "$arm64_bin/$program")
  else runner=("$native_bin/$program"); fi
  mkdir -p "$place"
  [ ! -e "$compare/recording.dat" ] || cp "$compare/recording.dat" "$place/recording.dat"
  local status=0
  (cd "$place" && env $(env | sed -n 's/^\(DSP[A-Z_]*\)=.*/-u \1/p') DSP_VIDEO=headless \
       SDL_AUDIODRIVER=dummy "${settings[@]}" timeout 120 "${runner[@]}" "$@" \
       >"$compare/logs/$arch-$name.log" 2>&1 </dev/null) || status=$?
  echo "$status" >"$compare/logs/$arch-$name.status"
}

# The recording that recap and the file: converter read, made once by this machine's
# recorder, so that both builds read the same bytes (recorder's own file is compared below).
run native source DSPCOM=sim 'DSP_KEYS={Enter}30000{Enter}' -- recorder take
mv "$compare/native/source/take.dat" "$compare/recording.dat"
rm -rf "$compare/native/source" "$compare/logs/native-source".*

the_runs() {
  local arch=$1
  run "$arch" linev DSPCOM=sim 'DSP_KEYS={Enter}{Enter}{wait 2}{snap a}{F1}{Esc}' \
      DSP_SPECTRA=spectra.npy DSP_SNAPSHOT=end.bmp -- linev quick &
  run "$arch" linev-8192 DSPCOM=sim 'DSP_KEYS={Enter}{Enter}{wait 1}++++w{wait 4}{snap a}{Esc}' \
      DSP_SPECTRA=spectra.npy -- linev quick &
  run "$arch" linev-commands DSPCOM=file:recording.dat \
      'DSP_KEYS={Enter}3{Enter}{wait 1}++w{wait 1}{snap a}ssbgg-ww{wait 1}{snap b}m{wait 1}{Esc}' \
      DSP_SPECTRA=spectra.csv DSP_SNAPSHOT=end.bmp -- linev quick &
  run "$arch" logvu DSPCOM=sim 'DSP_KEYS={Enter}{Enter}{Enter}y{wait 2}{snap a}{Esc}' \
      DSP_SPECTRA=spectra.csv DSP_SNAPSHOT=end.bmp -- logvu quick &
  run "$arch" logvu-linear DSPCOM=file:recording.dat \
      'DSP_KEYS={Enter}{Enter}4{Enter}n{wait 1}l+w{wait 1}{snap a}g{wait 1}{F1}{Esc}' \
      DSP_SPECTRA=spectra.npy DSP_SNAPSHOT=end.bmp -- logvu quick &
  run "$arch" river DSPCOM=sim 'DSP_KEYS={Enter}{Enter}hv{Enter}{Enter}y{wait 3}{snap a}{F1}{Esc}' \
      DSP_SPECTRA=spectra.npy DSP_SNAPSHOT=end.bmp -- river quick &
  run "$arch" river-file DSPCOM=file:recording.dat \
      'DSP_KEYS={Enter}{Enter}bl1{Enter}1500{Enter}n{wait 2}cctp{wait 1}{snap a}++{wait 2}{Right}{wait 1}{Esc}' \
      DSP_SPECTRA=spectra.csv DSP_SNAPSHOT=end.bmp -- river quick &
  run "$arch" brook DSPCOM=sim \
      'DSP_KEYS={Enter}{Enter}NPG{wait 1}{mouse 100,5}{down}{wait 0.2}{up}{mouse 110,5}{wait 1}{snap a}{Esc}' \
      DSP_SPECTRA=spectra.csv DSP_SNAPSHOT=end.bmp -- brook quick &
  run "$arch" brook-file DSPCOM=file:recording.dat \
      'DSP_KEYS={Enter}{Enter}HLC{wait 1}cc+{wait 1}{snap a}tt{wait 1}{F1}{Esc}' \
      DSP_SPECTRA=spectra.npy DSP_SNAPSHOT=end.bmp -- brook quick &
  run "$arch" recorder DSPCOM=sim 'DSP_KEYS={Enter}100000{Enter}' -- recorder rec &
  run "$arch" recap 'DSP_KEYS=c{Enter}512{Enter}hw{idle}{F1}{Enter}1024{Enter}b3{idle}{F1}n' \
      DSP_SPECTRA=spectra.npy DSP_SNAPSHOT=end.bmp -- recap recording &
  run "$arch" recap-grey 'DSP_KEYS=g{Enter}128{Enter}nw{idle}{F1}n' \
      DSP_SPECTRA=spectra.csv DSP_SNAPSHOT=end.bmp -- recap recording &
  run "$arch" recap-image -- recap --image picture.png recording &
  run "$arch" recap-image-rows -- recap --image picture.png --fft 1024 --window b --grey \
      --rows 20 --threads 3 recording &
}
the_runs native
the_runs arm64
wait

failed=0
for status in "$compare"/logs/*.status; do
  if [ "$(cat "$status")" != 0 ]; then
    echo "$(basename "$status" .status) ended with status $(cat "$status"):" >&2
    tail -n 5 "${status%.status}.log" >&2
    failed=1
  fi
done
# A recording's sidecar holds the wall-clock time it started: that alone is set aside.
find "$compare/native" "$compare/arm64" -name '*.dat.json' \
  -exec sed -i 's/"start_utc": "[^"]*"/"start_utc": "(the clock)"/' {} +
# Every file either build wrote, but the recording both read.
files=0 differ=()
while IFS= read -r file; do
  files=$((files + 1))
  cmp -s "$compare/native/$file" "$compare/arm64/$file" || differ+=("$file")
done < <(cd "$compare" && { (cd native && find . -type f); (cd arm64 && find . -type f); } |
         grep -v '/recording\.dat$' | sort -u)
if [ ${#differ[@]} -gt 0 ]; then
  echo "differ between $(uname -m) and arm64 (or are missing on one side):" >&2
  printf '  %s\n' "${differ[@]#./}" >&2
  failed=1
fi
echo "$files files of $(ls "$compare"/logs/native-*.status | wc -l) runs compared," \
     "${#differ[@]} differ; the arm64 check took $((SECONDS - start)) s"
exit $failed
