// Prompted entries: the number and text values of a typed line, and the prompts that read them.
#include "entry.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

#include "numbers.h"
#include "machine/display.h"

namespace dsp {

// The number is delimited by hand and only that slice goes to strtod, so forms strtod would also
// accept are kept out: "0x1F" gives 0 and "inf" gives 0.
double leading_number(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    // The longest prefix that reads as a decimal number: sign, digits, point, digits, exponent.
    std::size_t start = i;
    if (i < line.size() && (line[i] == '+' || line[i] == '-')) ++i;
    // Counts digits on both sides of the point, so ".5" and "5." are numbers while "-" or "."
    // alone gives 0.
    std::size_t digits = 0;
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) ++i, ++digits;
    if (i < line.size() && line[i] == '.') {
        ++i;
        while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) ++i, ++digits;
    }
    if (digits == 0) return 0.0;
    std::size_t end = i;
    if (i < line.size() && (line[i] == 'e' || line[i] == 'E' || line[i] == 'd' || line[i] == 'D')) {
        // k looks ahead while end stays put: an exponent mark without digits is dropped, so "3e+"
        // reads as 3.
        std::size_t k = i + 1;
        if (k < line.size() && (line[k] == '+' || line[k] == '-')) ++k;
        std::size_t exponent_digits = 0;
        while (k < line.size() && std::isdigit(static_cast<unsigned char>(line[k]))) ++k, ++exponent_digits;
        if (exponent_digits > 0) end = k;
    }
    std::string number(line.substr(start, end - start));
    // strtod knows no d exponent, so "1d3" becomes "1e3" and reads as 1000.
    for (char& c : number)
        if (c == 'd' || c == 'D') c = 'e';
    return std::strtod(number.c_str(), nullptr);
}

double number_entry_value(std::string_view line) { return round_half_even(leading_number(line)); }

std::string text_entry_value(std::string_view line) {
    std::size_t start = line.find_first_not_of(" \t");
    // A blank line must leave here, as substr throws when given npos as its start.
    if (start == std::string_view::npos) return {};
    std::string_view rest = line.substr(start);
    // Without a comma, find gives npos and substr keeps the whole rest; blanks before a comma stay
    // in the value.
    return std::string(rest.substr(0, rest.find(',')));
}

namespace {
std::string prompt_and_read(int row, int column, std::string_view prompt) {
    locate(row, column);
    print(prompt);
    return line_input();
}
}  // namespace

double read_number_entry(int row, int column, std::string_view prompt) {
    return number_entry_value(prompt_and_read(row, column, prompt));
}

double read_real_entry(int row, int column, std::string_view prompt) {
    return leading_number(prompt_and_read(row, column, prompt));
}

std::string read_text_entry(int row, int column, std::string_view prompt) {
    return text_entry_value(prompt_and_read(row, column, prompt));
}

double read_number_entry_within(int row, int column, std::string_view prompt, double lowest, double highest,
                                std::string_view refusal) {
    // The clamp keeps a column beyond 80 from turning into a huge unsigned length; column 15 gives
    // 65 blanks.
    const std::string blank_line(std::size_t(std::max(0, 80 - column)), ' ');
    for (;;) {
        const double value = read_number_entry(row, column, prompt);
        // Erased before the test, so an accepted value also removes the refusal left by an earlier
        // try.
        locate(row + 1, column);
        print(blank_line);
        if (value >= lowest && value <= highest) return value;
        locate(row + 1, column);
        // Cut to the blank line's width so that the next erase covers all of it.
        print(std::string(refusal).substr(0, blank_line.size()));
        locate(row, column);
        print(blank_line);
    }
}

}  // namespace dsp
