// Handing a measured frame to the screen in use.
#include "machine/measured_frame.h"

#include "machine/machine.h"

namespace dsp {

void show_measured_frame(const MeasuredFrame& frame) {
    if (VideoBackend* backend = machine().backend.get()) backend->show_measured_frame(frame);
}

}  // namespace dsp
