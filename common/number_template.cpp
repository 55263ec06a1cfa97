// Number templates of screen texts: "#" fields, "+" signs, "%" for numbers too wide, and
// backslash text fields.
#include "number_template.h"

#include <cmath>
#include <cstdio>

namespace dsp {

std::string format_number_field(double value, int width, int decimals, bool plus_sign) {
    char digits[512];
    int places = decimals < 0 ? 0 : decimals;
    std::snprintf(digits, sizeof digits, "%.*f", places, std::fabs(value));
    std::string text = digits;
    if (decimals == 0) text += ".";  // a point with no decimal places after it is printed too
    bool negative = std::signbit(value) && text.find_first_not_of("0.") != std::string::npos;
    if (negative) text = "-" + text;
    else if (plus_sign) text = "+" + text;
    if (static_cast<int>(text.size()) > width) return "%" + text;
    return std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text;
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
                out += format_number_field(*number, width, decimals, plus_sign);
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
