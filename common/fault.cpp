// Faults: error numbers with words, the report, and the observer of abandoned steps.
#include "fault.h"

#include <cerrno>
#include <cstring>

namespace dsp {

// Carries failures as exceptions with a number and words. The base exception's message is built
// first, from the words still intact, and only then are they moved into the member. Failed system
// calls are mapped to a number and thrown through raise_fault, while the one shared observer is
// told separately, by attempt(), of faults it catches.
Fault::Fault(int error_number, std::string words)
    : std::runtime_error("Error " + std::to_string(error_number) + ": " + words),
      number_(error_number),
      words_(std::move(words)) {}

std::string Fault::report() const { return what(); }

void raise_fault(int error_number, std::string words) {
    throw Fault(error_number, std::move(words));
}

int error_number_for_errno(int errno_value) {
    switch (errno_value) {
        case ENOENT: return error_file_not_found;
        case ENOTDIR: return error_path_not_found;
        case EACCES:
        case EPERM:
        case EROFS: return error_permission_denied;
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return error_disk_full;
        case EBUSY:
        case ENODEV:
        case ENXIO: return error_device_unavailable;
        case EIO: return error_device_io;
        case EISDIR:
        case ENAMETOOLONG:
        case EINVAL: return error_bad_file_name;
        // An errno not listed above, 0 included, still gets a number: 75.
        default: return error_path_file_access;
    }
}

void raise_system_fault(int errno_value, const std::string& what) {
    raise_fault(error_number_for_errno(errno_value), what + ": " + std::strerror(errno_value));
}

namespace {
FaultObserver fault_observer = nullptr;
}

void set_fault_observer(FaultObserver observer) { fault_observer = observer; }

void notify_fault_observer(const Fault& fault) {
    // With no observer set, the fault passes silently.
    if (fault_observer) fault_observer(fault);
}

}  // namespace dsp
