// Breaking a text into screen rows at word boundaries, and fitting help texts to a width.
#include "word_wrap.h"

#include <algorithm>
#include <utility>

namespace dsp {

namespace {

void wrap_paragraph(std::string_view text, std::size_t width, std::vector<std::string>& rows) {
    while (text.size() > width) {
        std::size_t cut = text.rfind(' ', width);  // a blank at width itself ends a full row
        std::size_t next = cut + 1;
        if (cut == std::string_view::npos || cut == 0) {
            cut = width;  // one word longer than the row
            next = width;
        }
        rows.emplace_back(text.substr(0, cut));
        text.remove_prefix(next);
    }
    rows.emplace_back(text);
}

std::size_t leading_blanks(std::string_view line) {
    const std::size_t text = line.find_first_not_of(' ');
    return text == std::string_view::npos ? line.size() : text;
}

// Where the rows after the first of a line's entry start: in an indented table row, the
// column after the first gap of two blanks or more (its description); else its own indent.
std::size_t hanging_indent(std::string_view line) {
    const std::size_t indent = leading_blanks(line);
    if (indent == 0 || indent == line.size()) return indent;
    const std::size_t gap = line.find("  ", indent);
    if (gap == std::string_view::npos) return indent;
    const std::size_t description = line.find_first_not_of(' ', gap);
    return description == std::string_view::npos ? indent : description;
}

// A line too long for width as its first row and the words left over (no blanks around):
// broken at the last blank within the width after the line's first word, else after that
// word, which is kept whole.
std::pair<std::string, std::string> split_line(const std::string& line, std::size_t width) {
    const std::size_t first_word = leading_blanks(line);
    std::size_t cut = line.rfind(' ', width);
    if (cut == std::string::npos || cut <= first_word) cut = line.find(' ', first_word);
    if (cut == std::string::npos) return {line, {}};
    std::size_t end = cut;
    while (end > first_word && line[end - 1] == ' ') --end;
    const std::size_t rest = line.find_first_not_of(' ', cut);
    return {line.substr(0, end), rest == std::string::npos ? std::string() : line.substr(rest)};
}

}  // namespace

std::string fit_help_text(std::string_view text, std::size_t width) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string line = lines[i];
        bool line_left = true;  // a row of this line is still to be taken
        while (line.size() > width) {
            std::size_t indent = hanging_indent(line);
            if (indent >= width / 2) indent = leading_blanks(line);
            auto [row, rest] = split_line(line, width);
            rows.push_back(row);
            line_left = !rest.empty();
            if (!line_left) break;
            const std::string_view next = i + 1 < lines.size() ? std::string_view(lines[i + 1]) : std::string_view();
            const bool continues = !next.empty() && leading_blanks(next) == indent && indent < next.size();
            if (continues) {  // the rest goes on at the start of the entry's next line
                lines[i + 1] = std::string(indent, ' ') + rest + " " + std::string(next.substr(indent));
                line_left = false;
                break;
            }
            line = std::string(indent, ' ') + rest;
        }
        if (line_left) rows.push_back(line);
    }
    std::string fitted;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) fitted += '\n';
        fitted += rows[i];
    }
    return fitted;
}

std::vector<std::string> wrap_words(std::string_view text, std::size_t width) {
    std::vector<std::string> rows;
    if (width == 0) return rows;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        wrap_paragraph(text.substr(0, end), width, rows);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return rows;
}

}  // namespace dsp
