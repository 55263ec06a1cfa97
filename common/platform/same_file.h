// Whether two paths name one file (the same device and node, through symbolic and hard
// links alike), so that an output is never written over an input of the same run.
//
//   if (same_file(out_path, in_path)) refuse(...);
#pragma once

#include <string>

namespace dsp {

// True when both paths exist and name the same file. A path that names nothing is never
// the same as another.
// (The output check of recap's picture; to be folded into the one writer rule of the suite.)
bool same_file(const std::string& first, const std::string& second);

}  // namespace dsp
