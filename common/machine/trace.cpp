// The DSP_TRACE file: one line per platform event, written through at once so that the
// trace is complete however the program ends.
#include "machine/trace.h"

#include <string>

#include "fault.h"
#include "machine/dos_files.h"
#include "machine/machine.h"
#include "host/writer_rule.h"

namespace dsp {

namespace {

DosFile trace_file;
std::string write_error;
std::string line_buffer;

// A trace that cannot be written (a full disk) is reported once, at the end of the run, and
// no more lines are tried: what follows would be missing anyway.
void give_up_trace(const Fault& fault) {
    trace_file = DosFile();
    write_error = "DSP_TRACE: " + std::string(fault.words()) + "; the trace is incomplete";
}

}  // namespace

void open_trace(const std::string& path) {
    close_trace();
    write_error.clear();
    // A file the run reads or records is left alone, and the run goes on without a trace;
    // the end of the run says so.
    if (const std::string role = protected_file_role("DSP_TRACE", path); !role.empty()) {
        write_error = "DSP_TRACE: cannot write " + path + ": it is " + role + "; no trace was written";
        return;
    }
    try {
        trace_file = DosFile::create_regular_at_path(path, "DSP_TRACE");
    } catch (const Fault& fault) {
        raise_fault(fault.error_number(), "DSP_TRACE: " + std::string(fault.words()));
    }
}

void close_trace() {
    if (!trace_file.is_open()) return;
    try {
        trace_file.close();
    } catch (const Fault& fault) {
        // A trace refused its name at the end is whole under its temporary one, as the words say.
        if (fault.error_number() == error_path_file_access)
            write_error = "DSP_TRACE: " + std::string(fault.words());
        else
            give_up_trace(fault);
    }
}

const std::string& trace_write_error() { return write_error; }

bool trace_enabled() { return trace_file.is_open(); }

void trace_event(std::string_view line) {
    if (!trace_file.is_open()) return;
    // The line and its end in one write, so that a line is in the file whole or not at all.
    line_buffer.assign(line);
    line_buffer += '\n';
    try {
        trace_file.write(line_buffer.data(), line_buffer.size());
    } catch (const Fault& fault) {
        give_up_trace(fault);
    }
}

}  // namespace dsp
