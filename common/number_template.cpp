// Number templates of screen texts: "#" fields, "+" signs, "%" for numbers too wide, and
// backslash text fields.
#include "number_template.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace dsp {

namespace {

// One numeric field appended to out (see format_number_field).
void append_number_field(std::string& out, double value, int width, int decimals, bool plus_sign) {
    // The sign, the digits of printf's "%.*f" (at most 511 of them, as a 512-byte buffer held),
    // and a point after a field without decimals.
    char text[1 + 512 + 1];
    char* const digits = text + 1;
    const int places = decimals < 0 ? 0 : decimals;
    const double magnitude = std::fabs(value);
    // std::to_chars with a precision writes exactly what printf writes for "%.*f".
    const auto written = std::to_chars(digits, digits + 511, magnitude, std::chars_format::fixed, places);
    int length = 0;
    if (written.ec == std::errc()) length = int(written.ptr - digits);
    else length = std::min(std::snprintf(digits, 512, "%.*f", places, magnitude), 511);
    if (decimals == 0) digits[length++] = '.';  // a point with no decimal places after it is printed too
    const bool negative = std::signbit(value) && std::any_of(digits, digits + length, [](char c) {
                              return c != '0' && c != '.';
                          });
    const char* start = digits;
    if (negative || plus_sign) {
        text[0] = negative ? '-' : '+';
        start = text;
        ++length;
    }
    if (length > width) out += '%';
    else out.append(std::size_t(width - length), ' ');
    out.append(start, std::size_t(length));
}

}  // namespace

std::string format_number_field(double value, int width, int decimals, bool plus_sign) {
    std::string text;
    append_number_field(text, value, width, decimals, plus_sign);
    return text;
}

namespace {

std::string number_as_text(double value) {
    char digits[64];
    std::snprintf(digits, sizeof digits, "%g", value);
    return digits;
}

std::string text_field(std::string_view text, std::size_t width) {
    std::string field(text.substr(0, width));
    field.resize(width, ' ');
    return field;
}

}  // namespace

std::string format_template(std::string_view tmpl, std::initializer_list<TemplateValue> values) {
    std::string out;
    out.reserve(tmpl.size() + 8);
    auto next_value = values.begin();
    std::size_t i = 0;
    while (i < tmpl.size()) {
        char c = tmpl[i];
        // A text field: backslash, blanks, backslash.
        if (c == '\\') {
            std::size_t close = tmpl.find_first_not_of(' ', i + 1);
            if (close != std::string_view::npos && tmpl[close] == '\\') {
                std::size_t width = close - i + 1;
                std::string text;
                if (next_value != values.end()) {
                    if (auto s = std::get_if<std::string_view>(&*next_value)) text = *s;
                    else text = number_as_text(std::get<double>(*next_value));
                    ++next_value;
                }
                out += text_field(text, width);
                i = close + 1;
                continue;
            }
        }
        // A numeric field: an optional "+", then "#" with at most one "." among them.
        std::size_t start = i;
        bool plus_sign = false;
        std::size_t j = i;
        if (c == '+' && j + 1 < tmpl.size() &&
            (tmpl[j + 1] == '#' || (tmpl[j + 1] == '.' && j + 2 < tmpl.size() && tmpl[j + 2] == '#'))) {
            plus_sign = true;
            ++j;
        }
        bool field = j < tmpl.size() &&
                     (tmpl[j] == '#' || (tmpl[j] == '.' && j + 1 < tmpl.size() && tmpl[j + 1] == '#'));
        if (!field) {
            out += c;
            ++i;
            continue;
        }
        int decimals = -1;
        while (j < tmpl.size()) {
            if (tmpl[j] == '#') {
                if (decimals >= 0) ++decimals;
                ++j;
            } else if (tmpl[j] == '.' && decimals < 0 && j + 1 < tmpl.size() && tmpl[j + 1] == '#') {
                decimals = 0;
                ++j;
            } else {
                break;
            }
        }
        int width = static_cast<int>(j - start);
        if (next_value == values.end()) {
            out += std::string(static_cast<std::size_t>(width), ' ');
        } else {
            if (auto number = std::get_if<double>(&*next_value)) {
                append_number_field(out, *number, width, decimals, plus_sign);
            } else {
                std::string_view text = std::get<std::string_view>(*next_value);
                std::string padded = text.size() < std::size_t(width)
                                         ? std::string(std::size_t(width) - text.size(), ' ')
                                         : std::string();
                out += padded + std::string(text);
            }
            ++next_value;
        }
        i = j;
    }
    return out;
}

}  // namespace dsp
