// The shared parts of the programs' --help texts.
#include "help_text.h"

namespace dsp {

// The extern declaration in the header gives this constant external linkage; a const at namespace
// scope would otherwise be private to its source file. The view refers to a string literal that
// lives for the whole run, so it owns nothing and can be passed on freely. Rates, defaults and the
// 3 % and 3 s figures are plain text here, so a change to the behaviour they describe needs a
// matching edit. The closing empty line separates whatever the caller appends.
const std::string_view dspcom_help_text =
    "The converter is named by the environment variable DSPCOM:\n"
    "  1 to 4               COM1 to COM4 (/dev/ttyS0 to /dev/ttyS3)\n"
    "  /dev/ttyUSB0         a serial device by its path (USB adapters, /dev/ttyACM0, ...);\n"
    "                       a terminal in use by a session (a shell's) is refused\n"
    "  sim, sim:RATE        the built-in simulated converter, RATE 10000 (default), 7143,\n"
    "                       2500 or 1000 samples per second\n"
    "  file:PATH[@RATE]     the bytes of a stored sample file, paced at RATE (10000) bytes\n"
    "                       per second, looping; an audio file (WAV, FLAC, Ogg) as its\n"
    "                       sound, mono, at its own rate or RATE (resampled)\n"
    "  audio[:NAME][@RATE]  a sound input through PipeWire or PulseAudio, mono, RATE\n"
    "                       10000 (default), 7143, 2500 or 1000; audio:? lists them\n"
    "  socket://HOST:PORT   a converter served on the network by ser2net, raw TCP\n"
    "  rfc2217://HOST:PORT  the same over telnet with COM-port control (the program sets\n"
    "                       115200 8N1, DTR and RTS); HOST a name, an address or [IPv6]\n"
    "\n"
    "Link health: the rate at which bytes arrive is measured over 3 s of steady reception.\n"
    "When it is more than 3 % off the rate chosen at the rate menu, a notice in the window\n"
    "title, in the band below the window's picture and on standard error gives both rates\n"
    "and the nearest of the converter's four; it goes when the rates agree again. On real\n"
    "serial devices the driver's line error counters (framing, parity, overrun, buffer\n"
    "overrun) are read too and new errors are reported the same way. Pseudo-terminals and\n"
    "some USB adapters offer no counters and are simply not counted. DSP_TRACE records\n"
    "each measurement.\n"
    "\n";

// The adjacent literals before the first + merge into one at compile time, and example_keys
// becomes a std::string because a literal and a string_view cannot be added; from there on each +
// appends to a std::string. The key script is copied in unchanged, with its quotes if it has them:
// {Esc} yields a line ending in "e.g. {Esc}", and an empty view leaves nothing after "e.g. ". No
// blank line closes this part.
std::string scripted_runs_help_text(std::string_view example_keys) {
    return "Scripted and headless runs:\n"
           "  DSP_VIDEO=headless   no window; virtual time with the sim and file: converters\n"
           "  DSP_KEYS=SCRIPT      keys to type, e.g. " +
           std::string(example_keys) +
           "\n"
           "                       ({idle} holds the items after it until the program waits\n"
           "                       for a key with none pending)\n"
           "  DSP_SNAPSHOT=PATH    PATH (a BMP of the screen) and PATH.txt (the text) at the end\n"
           "  DSP_TRACE=PATH       one line per platform event\n"
           "  DSP_LIMIT=SECONDS    a headless run ends with an error after this long (600)\n"
           "  DSP_SPECTRA=PATH     rows of time_s then bin powers: .npy float32, else CSV\n"
           "These outputs are regular files only, and never a file the run reads or records:\n"
           "such an output is refused, naming the variable and the file, and the run goes on.\n";
}

}  // namespace dsp
