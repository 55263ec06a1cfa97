// Prompted entries: the prompt is shown exactly as written (no question mark is added) and one
// line is read with echo. A number entry takes the leading number of the line (leading blanks
// skipped; empty or non-numeric reads as 0) rounded to the nearest integer, halves to even.
// A text entry skips leading blanks and ends at the first comma or the end of the line.
//
//   int16_t d = to_int16(read_number_entry(24, 15, "Decimation factor      (1)     "));
#pragma once

#include <string>
#include <string_view>

namespace dsp {

// The leading number of a line as a real value: "  2.5abc" -> 2.5, "abc" -> 0, "" -> 0.
double leading_number(std::string_view line);
// A number entry's value: leading_number rounded to the nearest integer, halves to even.
double number_entry_value(std::string_view line);
// A text entry's value: leading blanks skipped, cut at the first comma.
std::string text_entry_value(std::string_view line);

// Shows the prompt at row, column of the current screen and reads one line with echo.
// read_number_entry returns number_entry_value of the line; read_real_entry the leading
// number unrounded; read_text_entry the text entry's value.
double read_number_entry(int row, int column, std::string_view prompt);
double read_real_entry(int row, int column, std::string_view prompt);
std::string read_text_entry(int row, int column, std::string_view prompt);
// A number entry asked again until its value lies from lowest to highest: a value outside
// shows refusal on the row below (from column on) and the entry is cleared for a new try.
double read_number_entry_within(int row, int column, std::string_view prompt, double lowest, double highest,
                                std::string_view refusal);

}  // namespace dsp
