// Faults: an error number with clear words, the two ways a program treats them (end with an
// error report, or abandon one step and go on), and the request to end a program at once.
//
//   raise_fault(error_file_not_found, "cannot open REC.DAT: No such file or directory");
//   attempt([&] { snr_db = 10.0f * checked_log10(ratio); });   // the fault rule of a main loop
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <string_view>

namespace dsp {

// Error numbers, as the PC's BASIC numbered them, so that a report reads as users know it.
constexpr int error_illegal_function_call = 5;   // logarithm of 0, bad argument
constexpr int error_overflow = 6;                // a value too large for its variable
constexpr int error_subscript_out_of_range = 9;
constexpr int error_division_by_zero = 11;
constexpr int error_device_timeout = 24;         // no data arriving
constexpr int error_device_fault = 25;           // the device failed or was unplugged
constexpr int error_bad_file_mode = 54;
constexpr int error_file_not_found = 53;
constexpr int error_device_io = 57;
constexpr int error_disk_full = 61;
constexpr int error_input_past_end = 62;
constexpr int error_bad_file_name = 64;
constexpr int error_device_unavailable = 68;     // no such port, port busy
constexpr int error_permission_denied = 70;
constexpr int error_path_file_access = 75;
constexpr int error_path_not_found = 76;

// A fault: its number and the words that say what failed, on which file or device, and why.
class Fault : public std::runtime_error {
public:
    Fault(int error_number, std::string words);
    int error_number() const { return number_; }
    std::string_view words() const { return words_; }
    // "Error 53: cannot open REC.DAT: No such file or directory"
    std::string report() const;

private:
    int number_;
    std::string words_;
};

[[noreturn]] void raise_fault(int error_number, std::string words);

// Maps an errno of a failed system call to the nearest error number.
int error_number_for_errno(int errno_value);
// raise_fault with the error number for errno_value and "<what>: <strerror>".
[[noreturn]] void raise_system_fault(int errno_value, const std::string& what);

// Thrown to end the program at once and cleanly (Esc, a bad key in the rate menu, Ctrl+C).
// It is not a fault: the fault rule never swallows it.
struct EndProgram {
    explicit EndProgram(int code = 0, std::string words = {}) : exit_code(code), report(std::move(words)) {}
    int exit_code = 0;
    std::string report;  // said once as the program ends; "" for nothing
};

// Thrown by waits (for data, for a key) once Ctrl+C, a closing terminal or SIGTERM asked
// the program to stop; recorder catches it to keep what it recorded. Not a fault either.
struct Interrupted {};

// Called by attempt() with every fault it abandons, so the program can report device
// trouble (window title, standard error); the default does nothing.
using FaultObserver = void (*)(const Fault&);
void set_fault_observer(FaultObserver observer);
void notify_fault_observer(const Fault& fault);

// The fault rule of the live programs' main loops: run one step; a fault abandons the step,
// the values it would have set keep their previous values, and execution goes on.
// Returns true when the step completed.
template <class Step>
bool attempt(Step&& step) {
    try {
        step();
        return true;
    } catch (const Fault& fault) {
        notify_fault_observer(fault);
        return false;
    }
}

}  // namespace dsp
