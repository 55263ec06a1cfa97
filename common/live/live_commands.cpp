// The command keys linev and logvu share.
#include "live/live_commands.h"

#include <algorithm>

#include "fault.h"
#include "live/live_state.h"
#include "numbers.h"
#include "machine/keyboard.h"
#include "link/startup.h"

namespace dsp {

// Turns a shared key into a change of one setting; false means nothing was touched and the caller
// may try its own keys. effective_rate is not recomputed here when decimation changes.
bool apply_shared_command(const std::string& key, std::int16_t& window_kind) {
    if (key == key_escape) throw EndProgram{0};
    if (key == "+") {
        // Narrowing comes before the cap: from 8192 the doubling gives 16384, which still fits 16
        // bits.
        transform_size = std::min<std::int16_t>(std::int16_t(2 * transform_size), 8192);
    } else if (key == "-") {
        transform_size = std::max<std::int16_t>(std::int16_t(transform_size / 2), 8);
    } else if (key == "W") {
        window_kind = std::int16_t((window_kind + 1) % 3);
    } else if (key == "D") {
        decimation = add_int16(decimation, 1);
    } else if (key == control_key('D')) {
        decimation = std::max<std::int16_t>(std::int16_t(decimation - 1), 1);
    } else if (key == "M") {
        set_grey_palette();
    } else {
        return false;
    }
    return true;
}

}  // namespace dsp
