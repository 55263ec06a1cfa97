// The window's own drawings beside the picture: the band below it and the F2 key list.
#include "host/window_band.h"

#include <algorithm>

#include "machine/code_page_437.h"
#include "machine/text_font.h"
#include "word_wrap.h"

namespace dsp {

namespace {

// Turns UTF-8 text into rows of 8 x 16 glyphs in ARGB buffers and divides the window among
// picture, band and panel. Text passes through pc_text_bytes first, which makes one byte of each
// character, so the wrapping that follows can count bytes as cells; draw_text_row then paints each
// row into a TextPixels buffer its caller has already sized and filled. window_layout works on its
// own, from sizes alone. No state is kept between calls.
constexpr int band_columns = 80;
constexpr std::uint32_t black = 0xFF000000u;
constexpr std::uint32_t notice_paper = 0xFFAA0000u, notice_ink = 0xFFFFFFFFu;
constexpr std::uint32_t hint_ink = 0xFFAAAAAAu;
// Colours that the 16-colour palettes do not give, so the panel stands out from the picture.
constexpr std::uint32_t panel_paper = 0xFF181850u, panel_ink = 0xFFFFFFFFu, panel_border = 0xFF6868F0u;

}  // namespace

// A result below 32 becomes "?" as well, so no control code gets into a row. render_key_list
// therefore splits its text at the newlines before converting and adds its own afterwards.
std::string pc_text_bytes(std::string_view text) {
    std::string bytes;
    for (char32_t character : characters_of_utf8(text)) {
        const int byte = cp437_of_unicode(character);
        bytes += char(byte >= 32 ? byte : '?');
    }
    return bytes;
}

// out.pixels must already hold width x height pixels and the row must lie inside it, as neither is
// checked. Bytes that fall left or right of the buffer are dropped.
void draw_text_row(TextPixels& out, int row, int first_column, std::string_view bytes, std::uint32_t ink,
                   std::uint32_t paper) {
    const int columns = out.width / 8;
    for (int column = 0; column < columns; ++column) {
        const int at = column - first_column;
        // With first_column 1, cell 0 gives at = -1 and is drawn as a space. The cast to
        // std::uint8_t keeps bytes above 127 positive where char is signed.
        const auto byte = at >= 0 && at < int(bytes.size()) ? std::uint8_t(bytes[std::size_t(at)]) : std::uint8_t(' ');
        const std::uint8_t* glyph = glyph_8x16(byte);
        for (int line = 0; line < 16; ++line) {
            std::uint32_t* pixel = &out.pixels[std::size_t((row * 16 + line) * out.width + column * 8)];
            for (int bit = 0; bit < 8; ++bit) pixel[bit] = (glyph[line] & (0x80 >> bit)) ? ink : paper;
        }
    }
}

// For 1000 x 500 without a panel, units_h is 512: the whole becomes 500 * 640 / 512 = 625 wide at
// x 187, the picture 468 high and the band the remaining 32.
WindowLayout window_layout(int window_width, int window_height, int panel_rows) {
    constexpr int units_w = 640;
    const int units_h = 480 + band_height_units + 16 * std::max(panel_rows, 0);
    WindowRect whole{0, 0, window_width, window_height};
    // The two shapes are compared by cross multiplication, in 64 bits, so neither rounding nor
    // overflow can pick the wrong side to shrink.
    if (std::int64_t(window_width) * units_h > std::int64_t(window_height) * units_w) {
        whole.width = int(std::int64_t(window_height) * units_w / units_h);
        whole.x = (window_width - whole.width) / 2;
    } else {
        whole.height = int(std::int64_t(window_width) * units_h / units_w);
        whole.y = (window_height - whole.height) / 2;
    }
    WindowLayout layout;
    const int picture_height = int(std::int64_t(whole.height) * 480 / units_h);
    layout.picture = {whole.x, whole.y, whole.width, picture_height};
    // Bottom edges are scaled and heights taken as their differences, so that the rounding leaves
    // no gap or overlap between the three rectangles.
    const int band_bottom = int(std::int64_t(whole.height) * (480 + band_height_units) / units_h);
    layout.band = {whole.x, whole.y + picture_height, whole.width, band_bottom - picture_height};
    layout.panel = {whole.x, whole.y + band_bottom, whole.width, whole.height - band_bottom};
    return layout;
}

TextPixels render_band(std::string_view notice, std::string_view hint) {
    TextPixels band{band_columns * 8, band_height_units, {}};
    band.pixels.assign(std::size_t(band.width * band.height), black);
    // Two columns fewer than the band, as the text starts in cell 1 and leaves a cell free at each
    // end.
    std::vector<std::string> notice_rows = wrap_words(pc_text_bytes(notice), band_columns - 2);
    if (notice_rows.size() > band_rows) notice_rows.resize(band_rows);
    int row = 0;
    for (const std::string& text : notice_rows) draw_text_row(band, row++, 1, text, notice_ink, notice_paper);
    if (row == 0) ++row;  // no notice: its row stays black
    // A notice of two rows leaves no room, and the hint is then left out.
    if (row < band_rows && !hint.empty()) draw_text_row(band, row, 1, pc_text_bytes(hint), hint_ink, black);
    return band;
}

std::string key_list_of(std::string_view help_text) {
    std::size_t start = 0;
    // start stands at the beginning of a line each time round, so "Keys" in the middle of a line
    // does not match.
    while (start < help_text.size() && help_text.compare(start, 4, "Keys") != 0) {
        const std::size_t end = help_text.find('\n', start);
        if (end == std::string_view::npos) return {};
        start = end + 1;
    }
    if (start >= help_text.size()) return {};
    const std::size_t blank = help_text.find("\n\n", start);
    // The + 1 keeps the newline that ends the last key line: in "Keys\nF2 x\n\n" blank is 9 and
    // ten characters are returned.
    return std::string(help_text.substr(start, blank == std::string_view::npos ? std::string_view::npos
                                                                                : blank - start + 1));
}

TextPixels render_key_list(std::string_view key_list) {
    // At most 78 columns, so that the panel and its margin fit the picture unscaled down; a
    // description too long goes on below itself, wrapped between words.
    std::string bytes;  // the PC's bytes, line by line
    for (std::size_t start = 0; start < key_list.size();) {
        // Without a further newline find gives npos, which min turns into the text's end; start
        // then passes the size and the loop stops.
        const std::size_t end = std::min(key_list.find('\n', start), key_list.size());
        bytes += pc_text_bytes(key_list.substr(start, end - start)) + "\n";
        start = end + 1;
    }
    const std::string fitted = fit_help_text(bytes, 78);
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < fitted.size();) {
        const std::size_t end = std::min(fitted.find('\n', start), fitted.size());
        lines.push_back(fitted.substr(start, end - start));
        start = end + 1;
    }
    lines.emplace_back();
    lines.emplace_back("Any key closes this list.");
    std::size_t widest = 0;
    for (const std::string& line : lines) widest = std::max(widest, line.size());
    // A cell of margin on every side, the border in the outermost pixels.
    const int columns = int(widest) + 2, rows = int(lines.size()) + 2;
    // 78 columns of text and the two margin cells make 80 cells, 640 pixels.
    TextPixels panel{columns * 8, rows * 16, {}};
    panel.pixels.assign(std::size_t(panel.width * panel.height), panel_paper);
    for (std::size_t i = 0; i < lines.size(); ++i)
        draw_text_row(panel, int(i) + 1, 1, lines[i], panel_ink, panel_paper);
    // The border is two pixels thick and stays within the margin cells, clear of the glyphs.
    for (int x = 0; x < panel.width; ++x)
        for (int y : {0, 1, panel.height - 2, panel.height - 1}) panel.pixels[std::size_t(y * panel.width + x)] = panel_border;
    for (int y = 0; y < panel.height; ++y)
        for (int x : {0, 1, panel.width - 2, panel.width - 1}) panel.pixels[std::size_t(y * panel.width + x)] = panel_border;
    return panel;
}

}  // namespace dsp
