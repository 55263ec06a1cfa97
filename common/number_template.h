// Number templates of screen texts ("Sample rate  ##### Hz"): each run of "#" with at most one
// "." is a field for the next number, rounded to the decimals shown and right-aligned; a minus
// sign takes one "#"; a "+" before a field always prints the sign; a number too wide for its
// field is printed whole with "%" in front. A backslash, n - 2 blanks and a backslash form a
// text field of n characters, left-aligned, cut or padded. Other characters print as they stand.
//
//   format_template("#### Bins   ###.## Hz", {512, 9.765625})  ->  " 512 Bins     9.77 Hz"
//   format_template("File \\          \\ ####", {"REC.DAT", 512})
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace dsp {

using TemplateValue = std::variant<double, std::string_view>;

// Fills the template's fields in order with the values. Fields without a value are printed
// as blanks of their width; values beyond the fields are ignored.
std::string format_template(std::string_view template_text,
                            std::initializer_list<TemplateValue> values);

// One numeric field: width characters (decimals after the point, -1 for no point),
// with an always-printed sign when plus_sign is set.
std::string format_number_field(double value, int width, int decimals, bool plus_sign = false);

}  // namespace dsp
