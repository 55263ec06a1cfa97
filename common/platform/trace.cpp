// The DSP_TRACE file: one line per platform event, written through at once so that the
// trace is complete however the program ends.
#include "platform/trace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "fault.h"
#include "platform/machine.h"

namespace dsp {

namespace {

std::FILE* trace_file = nullptr;
std::string trace_path;
std::string write_error;

// A trace that cannot be written (a full disk) is reported once, at the end of the run, and
// no more lines are tried: what follows would be missing anyway.
void give_up_trace(int errno_value) {
    std::fclose(trace_file);
    trace_file = nullptr;
    write_error = "DSP_TRACE: cannot write " + trace_path + ": " + std::strerror(errno_value) +
                  "; the trace is incomplete";
}

}  // namespace

void open_trace(const std::string& path) {
    close_trace();
    write_error.clear();
    trace_path = path;
    trace_file = std::fopen(path.c_str(), "w");
    if (!trace_file) raise_system_fault(errno, "DSP_TRACE: cannot create " + path);
    std::setvbuf(trace_file, nullptr, _IOLBF, 4096);
}

void close_trace() {
    if (!trace_file) return;
    if (std::fflush(trace_file) != 0) return give_up_trace(errno);
    std::fclose(trace_file);
    trace_file = nullptr;
}

const std::string& trace_write_error() { return write_error; }

bool trace_enabled() { return trace_file != nullptr; }

void trace_event(std::string_view line) {
    if (!trace_file) return;
    std::fwrite(line.data(), 1, line.size(), trace_file);
    // Line-buffered: the line end writes the line, and a failed write shows here.
    if (std::fputc('\n', trace_file) == EOF || std::ferror(trace_file)) give_up_trace(errno);
}

}  // namespace dsp
