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

// A help text (lines, paragraphs and two-column tables such as "  F1     save the screen")
// fitted to width columns: a line that is too long is broken at its last blank within the
// width, and the rest goes on the line below when that line continues the same paragraph or
// table entry (its indent is the entry's: the description column of a table row), else on a
// line of its own at that indent; so a paragraph is wrapped anew from its first long line
// on, always between words. Lines that fit and the line ends between entries stay as they
// are; a single word wider than the room is left whole.
//
//   std::fputs(fit_help_text(help, 79).c_str(), stdout);
std::string fit_help_text(std::string_view text, std::size_t width);

}  // namespace dsp
