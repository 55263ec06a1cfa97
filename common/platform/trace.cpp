// The DSP_TRACE file: one line per platform event, written through at once so that the
// trace is complete however the program ends.
#include "platform/trace.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "fault.h"
#include "platform/machine.h"

namespace dsp {

namespace {
std::FILE* trace_file = nullptr;
}

void open_trace(const std::string& path) {
    close_trace();
    trace_file = std::fopen(path.c_str(), "w");
    if (!trace_file) raise_system_fault(errno, "DSP_TRACE: cannot create " + path);
    std::setvbuf(trace_file, nullptr, _IOLBF, 4096);
}

void close_trace() {
    if (trace_file) std::fclose(trace_file);
    trace_file = nullptr;
}

bool trace_enabled() { return trace_file != nullptr; }

void trace_event(std::string_view line) {
    if (!trace_file) return;
    std::fwrite(line.data(), 1, line.size(), trace_file);
    std::fputc('\n', trace_file);
}

}  // namespace dsp
