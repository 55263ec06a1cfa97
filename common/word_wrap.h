// Breaking a text into rows of a screen at the blanks between words, so that no word is cut
// where it fits a row of its own.
//
//   for (const std::string& row : wrap_words("Recorded 1001 samples in rec.dat: ...", 79))
//       show_message(r++, row);
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dsp {

// The rows of at most width characters: each row ends before a blank (the blank between two
// rows is dropped); a word longer than a whole row is cut at the width. Line ends in the
// text start a new row. An empty text gives no rows.
std::vector<std::string> wrap_words(std::string_view text, std::size_t width);

}  // namespace dsp
