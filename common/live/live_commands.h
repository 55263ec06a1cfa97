// The command keys that linev and logvu share, with their limits (keys upper-cased):
//   Esc        ends the program at once
//   "+" / "-"  transform_size doubled (at most 8192) / halved (at least 8)
//   "W"        window_kind 0 -> 1 -> 2 -> 0 (none, Hamming, Blackman-Harris)
//   "D"        decimation + 1 (a value beyond 16 bits is an overflow fault)
//   ctl-D      decimation - 1, at least 1
//   "M"        the grey palette for the rest of the run
//
//   if (apply_shared_command(key, window_kind)) return;   // then the program's own keys
#pragma once

#include <cstdint>
#include <string>

namespace dsp {

// Applies the key when it is one of the above and returns true; false for any other key.
bool apply_shared_command(const std::string& key, std::int16_t& window_kind);

}  // namespace dsp
