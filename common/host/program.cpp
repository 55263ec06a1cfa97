// Running a program on the platform: the DSP_ variables, the backend, the signals, and one
// orderly end however the program ends (port closed, final snapshot, terminal restored,
// reports printed last so they stay readable).
#include "host/program.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "fault.h"
#include "machine/machine.h"
#include "machine/output_placement.h"
#include "machine/serial.h"
#include "machine/trace.h"
#include "host/window_band.h"
#include "host/writer_rule.h"
#include "word_wrap.h"

namespace dsp {

namespace {

// --help fits a terminal of 80 columns (and help2man's man pages), the last one left free.
constexpr std::size_t help_width = 79;
// A command line the program cannot take, as the BSD exit codes number it (EX_USAGE).
constexpr int usage_exit_code = 64;

volatile std::sig_atomic_t interrupt_flag = 0;
std::string command_text;
std::vector<std::string> terminal_messages;
std::vector<std::string> standard_error_messages;  // printed even where the terminal was the screen

volatile std::sig_atomic_t interrupt_signal = 0;

extern "C" void note_interrupt(int signal_number) {
    interrupt_flag = 1;
    interrupt_signal = signal_number;
}

// Without SA_RESTART, so that a blocking wait wakes with EINTR and sees the request.
void install_signal_handlers() {
    struct sigaction action {};
    action.sa_handler = note_interrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    // Ctrl+\ (SIGQUIT) too: it would otherwise end the program without restoring the terminal.
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(signal_number, &action, nullptr);
}

const char* environment(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// Virtual time suits a headless run on a converter that makes its own bytes (simulated or
// a stored file); with a real device the clock is the real one.
bool converter_is_simulated() {
    const char* port = std::getenv("DSPCOM");
    if (!port || !*port) return true;
    try {
        const ConverterName name = parse_converter_name(port);
        return name.kind == ConverterName::Kind::sim || name.kind == ConverterName::Kind::file;
    } catch (const Fault&) {
        return true;  // the program reports the bad value itself
    }
}

// How Ctrl+C and the window end the program, as they do for this one.
std::string ending_help(const ProgramInfo& info) {
    const std::string name(info.name);
    if (info.screen == ProgramScreen::terminal)
        return "Ctrl+C ends " + name + " at once (status 130).\n";
    if (info.ctrl_c_is_a_key)
        return "In its window Ctrl+C is one of " + name + "'s keys (above): Esc or closing the window ends " +
               name + " there. In the terminal it was started from, Ctrl+C ends it at once (status 130).\n";
    return "Ctrl+C ends " + name + " at once (status 130), in its window as in the terminal it was started " +
           "from, and so does closing its window.\n";
}

// The program's own help, then what every program shares, fitted to a terminal's width.
void print_help(const ProgramInfo& info) {
    std::string help(info.help_text);
    if (!help.empty() && help.back() != '\n') help += '\n';
    help += "\n" + ending_help(info) +
            "-h or --help prints this help. Tones play as square waves on the default sound device; on a "
            "machine without sound they are left out without a word.\n";
    std::fputs(fit_help_text(help, help_width).c_str(), stdout);
}

// A word of the command line that reads as an option ("-v", "--verbose"): a number such as
// -5 is a value, and "-" alone no option.
bool reads_as_option(std::string_view word) {
    if (word.size() < 2 || word[0] != '-') return false;
    const std::string text(word);
    char* end = nullptr;
    std::strtod(text.c_str(), &end);
    return !(end && *end == '\0');
}

// True when the help names the option as a word of its own ("--rows R", "[--grey]", "-h,").
bool help_names_option(std::string_view help, std::string_view option) {
    constexpr std::string_view before = " \n[(|", after = " \n]),=|";
    for (std::size_t at = help.find(option); at != std::string_view::npos; at = help.find(option, at + 1)) {
        const std::size_t end = at + option.size();
        const bool starts = at == 0 || before.find(help[at - 1]) != std::string_view::npos;
        const bool ends = end == help.size() || after.find(help[end]) != std::string_view::npos;
        if (starts && ends) return true;
    }
    return false;
}

// The first word that reads as an option the program's help does not name ("" for none):
// the program knows no such option, and a word it would pass over must not look taken.
std::string unknown_option(const ProgramInfo& info, int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word == "--") break;  // what follows "--" is a name, even when it begins with '-'
        if (reads_as_option(word) && word != "-h" && word != "--help" && !help_names_option(info.help_text, word))
            return std::string(word);
    }
    return {};
}

void print_error(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

// The stored file a file: converter replays is read by the run: no output may write it.
void declare_converter_source() {
    const char* port = environment("DSPCOM");
    if (!port) return;
    try {
        const ConverterName name = parse_converter_name(port);
        if (name.kind == ConverterName::Kind::file)
            declare_run_input(name.device_path, "the converter's source DSPCOM=" + name.describe());
    } catch (const Fault&) {
        // the program reports the bad value itself
    }
}

// Sets up the machine as the environment asks; a refused DSP_ variable faults.
void set_up_machine(const ProgramInfo& info) {
    reset_machine();
    Machine& m = machine();
    m.program_name = std::string(info.name);
    if (const char* script = environment("DSP_KEYS")) m.script = parse_key_script(script);
    apply_limit_setting(environment("DSP_LIMIT"));
    // The files the run reads and records are known before the first output opens.
    forget_run_files();
    forget_waiting_outputs();
    declare_converter_source();
    if (info.declare_run_files) info.declare_run_files();
    if (const char* trace = environment("DSP_TRACE")) open_trace(trace);
}

void open_backend(const ProgramInfo& info) {
    Machine& m = machine();
    const char* video = environment("DSP_VIDEO");
    if (info.screen == ProgramScreen::none) {
        m.backend = make_headless_backend();  // stands in for the screen nobody sees
    } else if (video && std::string_view(video) == "headless") {
        m.backend = make_headless_backend();
        m.virtual_time = converter_is_simulated();
    } else if (info.screen == ProgramScreen::terminal) {
        m.backend = make_terminal_backend();
    } else {
        m.backend = make_sdl_backend(info.name, key_list_of(info.help_text), info.ctrl_c_is_a_key);
    }
}

const ProgramInfo* running = nullptr;  // the run under way, for end_run_from_exit

// The end of every run, however the program ended: the port closed, the final snapshot, the
// backend shut down (the terminal restored), the reports printed last so they stay
// readable. Returns the exit code.
int finish_run(const ProgramInfo& info, int exit_code, const std::string& final_report) {
    const std::string name(info.name);
    Machine& m = machine();
    // A script that went further than the run is said, or a missing snapshot goes unnoticed.
    bool snap_missed = false;
    std::string unreached = unreached_script_items(snap_missed);
    if (snap_missed && exit_code == 0) exit_code = 2;
    try {
        serial_close();
    } catch (...) {
        // The port is going away with the program; its trouble is not the report.
    }
    if (const char* snapshot = environment("DSP_SNAPSHOT"); snapshot && m.backend) {
        try {
            write_snapshot(snapshot, std::string(snapshot) + ".txt");
        } catch (const Fault& fault) {
            print_error(name + ": DSP_SNAPSHOT: " + fault.report());
            if (exit_code == 0) exit_code = 2;
        }
    }
    const bool terminal_shows_messages =
        m.backend && !m.backend->headless() && info.screen == ProgramScreen::terminal;
    if (m.backend) {
        try {
            m.backend->shut_down();
        } catch (...) {
        }
        m.backend.reset();
    }
    // The run read all it will read: the outputs still waiting go in place, or are refused.
    place_waiting_outputs();
    close_trace();
    if (!trace_write_error().empty() && exit_code == 0) exit_code = 2;
    for (const std::string& refusal : take_untold_placement_refusals()) print_error(name + ": " + refusal);
    if (!terminal_shows_messages)
        for (const std::string& message : terminal_messages) print_error(message);
    terminal_messages.clear();
    for (const std::string& message : standard_error_messages) print_error(message);
    standard_error_messages.clear();
    if (!trace_write_error().empty()) print_error(name + ": " + trace_write_error());
    if (!final_report.empty()) print_error(final_report);
    // After what ended the run, which is the cause of the script's unreached items.
    if (!unreached.empty()) print_error(name + ": DSP_KEYS: the run ended before " + unreached);
    std::fflush(stdout);
    return exit_code;
}

}  // namespace

int run_program(const ProgramInfo& info, int argc, char** argv, const std::function<void()>& body) {
    command_text.clear();
    for (int i = 1; i < argc; ++i) {
        if (i > 1) command_text += ' ';
        command_text += argv[i];
    }
    if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        print_help(info);
        return 0;
    }
    if (const std::string option = unknown_option(info, argc, argv); !option.empty()) {
        const std::string name(info.name);
        print_error(name + ": unknown option " + option + "; " + name + " --help lists what " + name + " takes");
        return usage_exit_code;
    }
    interrupt_flag = 0;
    interrupt_signal = 0;
    terminal_messages.clear();
    standard_error_messages.clear();
    install_signal_handlers();

    const std::string name(info.name);
    int exit_code = 0;
    std::string final_report;
    bool set_up = false;
    running = &info;
    try {
        set_up_machine(info);
        set_up = true;
        open_backend(info);
        body();
    } catch (const EndProgram& end) {
        exit_code = end.exit_code;
        if (!end.report.empty()) final_report = name + ": " + end.report;
    } catch (const Interrupted&) {
        exit_code = interrupt_exit_code();
    } catch (const ScriptedRunError& error) {
        final_report = error.message;
        exit_code = 2;
    } catch (const Fault& fault) {
        // A refused DSP_KEYS or DSP_TRACE is a fault of the run's set-up, not of the program.
        final_report = set_up ? name + ": " + fault.report() : name + ": " + std::string(fault.words());
        exit_code = set_up ? 1 : 2;
    } catch (const std::exception& error) {
        final_report = name + ": " + error.what();
        exit_code = 1;
    }

    exit_code = finish_run(info, exit_code, final_report);
    running = nullptr;
    return exit_code;
}

[[noreturn]] void end_run_from_exit(int exit_code, const std::string& report) {
    const ProgramInfo* info = running;
    running = nullptr;  // once
    if (info) exit_code = finish_run(*info, exit_code, std::string(info->name) + ": " + report);
    std::fflush(nullptr);
    _exit(exit_code);
}

const std::string& command_line_text() { return command_text; }

std::string_view running_program_name() { return machine().program_name; }

void report_to_terminal(std::string_view message) { terminal_messages.emplace_back(message); }

void report_to_standard_error(std::string_view message) { standard_error_messages.emplace_back(message); }

std::string spectra_path_setting() {
    const char* path = environment("DSP_SPECTRA");
    return path ? path : "";
}

bool interrupt_requested() { return interrupt_flag != 0; }

void request_interrupt() { note_interrupt(SIGINT); }

// 128 + the signal, as the shells report a program the signal ended: 130 for Ctrl+C, 131
// for Ctrl+\, 143 for SIGTERM, 129 for a closing terminal.
int interrupt_exit_code() { return interrupt_signal != 0 ? 128 + interrupt_signal : 128 + SIGINT; }

std::vector<std::string> data_file_places() {
    namespace fs = std::filesystem;
    std::vector<fs::path> candidates;
    std::error_code error;
    if (fs::path here = fs::current_path(error); !error) candidates.push_back(here);
    if (const fs::path program = fs::read_symlink("/proc/self/exe", error); !error) {
        candidates.push_back(program.parent_path());
        candidates.push_back(program.parent_path().parent_path() / "share" / "dsp-suite");
    }
    std::vector<std::string> places;
    for (const fs::path& candidate : candidates) {
        fs::path place = fs::weakly_canonical(candidate, error);
        if (error) place = candidate.lexically_normal();
        if (std::find(places.begin(), places.end(), place.string()) == places.end())
            places.push_back(place.string());
    }
    return places;
}

namespace {

std::string kind_of_entry(const std::filesystem::path& entry) {
    namespace fs = std::filesystem;
    std::error_code error;
    switch (fs::status(entry, error).type()) {
    case fs::file_type::directory: return "a directory";
    case fs::file_type::fifo: return "a FIFO";
    case fs::file_type::character: return "a character device";
    case fs::file_type::block: return "a block device";
    case fs::file_type::socket: return "a socket";
    case fs::file_type::not_found:
        return fs::is_symlink(fs::symlink_status(entry, error)) ? "a broken symbolic link" : "";
    default: return "an entry of another kind";
    }
}

}  // namespace

DataFileLookup look_up_data_file(std::string_view name) {
    namespace fs = std::filesystem;
    DataFileLookup lookup;
    lookup.places = data_file_places();
    std::error_code error;
    for (const std::string& place : lookup.places) {
        const fs::path candidate = fs::path(place) / fs::path(name);
        if (fs::is_regular_file(candidate, error)) {
            lookup.path = candidate.string();
            return lookup;
        }
        // Something else of that name is passed over: a later place may hold the file.
        if (lookup.not_regular.empty()) {
            lookup.kind = kind_of_entry(candidate);
            if (!lookup.kind.empty()) lookup.not_regular = candidate.string();
        }
    }
    return lookup;
}

}  // namespace dsp
