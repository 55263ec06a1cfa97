// DSP_TRACE=PATH: one line per platform event, in order — mode changes, palette register
// writes, modem-control writes, port open and close with the settings string, tones, files
// created, mouse calls. Lines look like "mode 640x480x16", "attribute 6 20", "dac 3 0 0 42",
// "mcr 03" (the modem-control register's value, two hexadecimal digits: 03, 0B, 01, 00),
// "open COM2 : 115200 , n , 8, 1 , dt , ds, cs , cd , me , fe" ("COM" and DSPCOM as given,
// then the settings string), "close COM2", "link 2500 bytes/s over 3.00 s, stated 10000, nearest
// 2500, line counters not offered" (each measurement of the link's rate),
// "tone 400 2", "create LINEV001.BMP", "mouse position 630 0".
#pragma once

#include <string_view>

namespace dsp {

bool trace_enabled();
void trace_event(std::string_view line);

}  // namespace dsp
