// Running a program on the platform: reads the DSP_ variables, opens the backend (window,
// terminal, headless), runs the program's body, reports a fault once at the top (error number
// and words), writes the final snapshot (DSP_SNAPSHOT), restores the terminal and leaves the
// serial port with DTR and RTS on, however the program ends. A message printed just before
// the end stays readable in the terminal.
//
//   int main(int argc, char** argv) {
//       return run_program({"linev", linev_help, ProgramScreen::window}, argc, argv, linev_main);
//   }
//
// Environment variables read by the platform layer only:
//   DSP_VIDEO=headless   everything in memory (default: the window; recorder: the terminal)
//   DSP_KEYS=script      keys, waits, mouse and snapshots (also drives a window in real time)
//   DSP_SNAPSHOT=PATH    PATH (a BMP of the screen) and PATH.txt (the text grid) at the end
//   DSP_TRACE=PATH       one line per platform event
//   DSP_LIMIT=SECONDS    the longest virtual time of a headless run (default 600)
//   DSP_SPECTRA=PATH     the numbers behind the picture, row by row (spectra_writer.h)
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dsp {

enum class ProgramScreen {
    window,    // a window per program (graphics programs, river's dialogue included)
    terminal,  // the terminal the program was started from (recorder)
    none,      // no screen at all: a run that only writes files and lines on the terminal
};

struct ProgramInfo {
    std::string_view name;       // window title and report prefix
    std::string_view help_text;  // printed for --help or -h (the only argument)
    ProgramScreen screen = ProgramScreen::window;
    // Declares the files the command line names for reading or recording (writer_rule.h),
    // before any output (DSP_TRACE) opens; nullptr for none.
    void (*declare_run_files)() = nullptr;
    // Ctrl+C is one of the program's keys in its window (river, brook); elsewhere Ctrl+C in
    // the window ends the run as it does in the terminal (status 130).
    bool ctrl_c_is_a_key = false;
};

// Runs body and returns the process exit code: 0 after a normal end or EndProgram's code,
// 1 after a fault (reported once), 2 for a refused DSP_KEYS script or headless errors (a
// {snap} never reached, a DSP_TRACE that could not be written, DSP_LIMIT passed), 64 for a
// word of the command line that reads as an option ("--verbose", not "-5") and that
// help_text does not name, refused before anything runs. --help and -h print help_text and
// what every program shares, fitted to 79 columns.
int run_program(const ProgramInfo& info, int argc, char** argv, const std::function<void()>& body);

// Ends the run under way from inside exit(), which a library called in its middle (Xlib
// when the display's connection broke): the same orderly end as any run's, with report as
// its reason, then the process ends at once with exit_code, before anything else may touch
// what the library left behind.
[[noreturn]] void end_run_from_exit(int exit_code, const std::string& report);

// The text after the program name on the command line (arguments joined by one blank).
const std::string& command_line_text();

// The name the program runs under ("linev"), the prefix of its reports.
std::string_view running_program_name();

// Prints a message to the terminal (standard error), the same whichever backend shows the
// screen, so it stays readable after the program has ended.
void report_to_terminal(std::string_view message);
// The same where the terminal is the program's screen too (recorder), for words that are
// not the screen's: printed on standard error after the screen has gone, whatever shows it.
void report_to_standard_error(std::string_view message);

// DSP_SPECTRA, the file for the numbers behind the picture; "" when unset.
std::string spectra_path_setting();

// True once Ctrl+C, Ctrl+\, a closing terminal or SIGTERM asked the program to stop; waits for data
// or keys then throw Interrupted (fault.h).
bool interrupt_requested();
// Ctrl+C typed into a window: the run stops as after SIGINT (status 130).
void request_interrupt();
// The exit status of a run so stopped: 131 after Ctrl+\ (SIGQUIT), 130 otherwise.
int interrupt_exit_code();

// The directories a data file such as "allfonts" is looked for in, in order and each named
// once: the current directory, beside the program (the build keeps a copy there) and the
// install data directory PREFIX/share/dsp-suite of a program installed in PREFIX/bin, so
// whatever prefix it was installed into.
std::vector<std::string> data_file_places();

// A data file looked up in those places:
//   const DataFileLookup font = look_up_data_file("allfonts");
//   if (font.path.empty()) ... font.not_regular / font.places say why
struct DataFileLookup {
    std::string path;         // the first regular file of that name; "" when none is
    std::string not_regular;  // else the first entry of that name that is no regular file,
    std::string kind;         // and what it is ("a directory", "a FIFO", ...); "" when none
    std::vector<std::string> places;  // where it was looked for
};
DataFileLookup look_up_data_file(std::string_view name);

}  // namespace dsp
