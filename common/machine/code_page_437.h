// The PC character set (code page 437) against Unicode: the terminal shows grid characters
// as UTF-8, and letters typed into a window or a terminal become the PC's bytes.
//
//   std::string shown = utf8_of_cp437(0xC4);          // "─"
//   int byte = cp437_of_unicode(U'é');                // 0x82; -1 when the PC has no such letter
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dsp {

// The Unicode character a PC screen shows for the byte (0 as a blank, 1-31 and 127 as the
// PC's symbols).
char32_t unicode_of_cp437(unsigned char byte);
// UTF-8 of the character shown for the byte.
std::string utf8_of_cp437(unsigned char byte);
// The byte of a typed character: ASCII as it is, the code page's letters and signs from
// 128 up; -1 for characters the PC cannot type.
int cp437_of_unicode(char32_t character);

// Decodes the UTF-8 sequence at the start of text. Returns its length and sets character,
// 0 when the sequence is incomplete (more bytes are needed), or -1 for a malformed byte.
int decode_utf8(std::string_view text, char32_t& character);
// The characters of a UTF-8 text, up to the first malformed or incomplete one.
std::u32string characters_of_utf8(std::string_view text);

}  // namespace dsp
