// Breaking a text into screen rows at word boundaries.
#include "word_wrap.h"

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

}  // namespace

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
