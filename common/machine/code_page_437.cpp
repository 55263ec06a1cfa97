// The code page 437 table: what each of the PC's 256 character bytes shows.
#include "machine/code_page_437.h"

#include <array>

namespace dsp {
namespace {

// Translates single PC character bytes to Unicode and back, and packs and unpacks UTF-8. Two
// tables cover the byte ranges that differ from ASCII; the bytes between them, except 127, stand
// for themselves. Going out, a byte is looked up and then encoded; coming in, UTF-8 is decoded to
// a character, which a search of the upper table turns into a byte.
constexpr std::array<char32_t, 32> low_symbols = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC'};

// The position is the byte minus 128, so the order must not change: 0x82 is entry 2, U+00E9. Both
// directions of the translation read this table.
constexpr std::array<char32_t, 128> high_characters = {
    // 80-8F
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    // 90-9F
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    // A0-AF
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    // B0-BF
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    // C0-CF
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    // D0-DF
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    // E0-EF
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    // F0-FF
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0'};

// The first byte's high bits tell the length, and each later byte carries six bits under the mark
// 0x80. U+2500 takes the three-byte branch and becomes E2 94 80.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

}  // namespace

char32_t unicode_of_cp437(unsigned char byte) {
    if (byte < 32) return low_symbols[byte];
    // Tested ahead of the ASCII range, which would otherwise pass 127 through as a control code.
    if (byte == 127) return U'\u2302';
    if (byte < 128) return char32_t(byte);
    return high_characters[byte - 128];
}

std::string utf8_of_cp437(unsigned char byte) {
    std::string out;
    append_utf8(out, unicode_of_cp437(byte));
    return out;
}

int cp437_of_unicode(char32_t character) {
    // Control codes come back unchanged, but the symbols shown for bytes 1 to 31 and 127 are not
    // searched for: U+263A gives -1, not 1.
    if (character < 128) return int(character);
    for (int i = 0; i < 128; ++i) {
        if (high_characters[std::size_t(i)] == character) return 128 + i;
    }
    if (character == U'\u03B2') return 0xE1;  // the PC's sharp s doubled as beta
    return -1;
}

// Sets character only when the result is positive; on 0 or -1 the caller's value stays as it was.
int decode_utf8(std::string_view text, char32_t& character) {
    if (text.empty()) return 0;
    const auto lead = static_cast<unsigned char>(text[0]);
    int length = 0;
    char32_t value = 0;
    if (lead < 0x80) {
        character = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
    } else {
        // A continuation byte (0x80 to 0xBF) or 0xF8 and above cannot start a sequence.
        return -1;
    }
    for (int i = 1; i < length; ++i) {
        // The bytes present are checked before the shortage is reported: E2 94 gives 0, but E2 41
        // gives -1, since no further byte could mend it.
        if (std::size_t(i) >= text.size()) return 0;
        const auto next = static_cast<unsigned char>(text[std::size_t(i)]);
        if ((next & 0xC0) != 0x80) return -1;
        // For E2 94 80 the value grows from 2 to 0x94 to 0x2500.
        value = (value << 6) | (next & 0x3F);
    }
    character = value;
    return length;
}

std::u32string characters_of_utf8(std::string_view text) {
    std::u32string characters;
    while (!text.empty()) {
        char32_t character = 0;
        const int length = decode_utf8(text, character);
        // Stops on both 0 and -1, keeping the characters already decoded. Going on would repeat
        // forever with 0, and -1 would turn into a huge prefix length.
        if (length <= 0) break;
        text.remove_prefix(std::size_t(length));
        characters += character;
    }
    return characters;
}

}  // namespace dsp
