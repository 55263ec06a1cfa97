// The keyboard in the PC's form: an ordinary key is one character (Enter 13, Esc 27,
// Backspace 8, Ctrl+letter its control code); function and cursor keys are character 0
// followed by the scan code (F1 0,59; Up 0,72; Left 0,75; Right 0,77; Down 0,80;
// Alt+Left 0,155; Alt+Right 0,157). Keys come from the window, the terminal, or the DSP_KEYS
// script, in order.
//
//   if (key_waiting()) { std::string key = read_key(); if (key == key_f1) ... }
#pragma once

#include <string>
#include <string_view>

namespace dsp {

inline const std::string key_enter = "\r";
inline const std::string key_escape = "\x1b";
inline const std::string key_backspace = "\b";
inline const std::string key_f1 = std::string("\0\x3b", 2);
inline const std::string key_up = std::string("\0\x48", 2);
inline const std::string key_left = std::string("\0\x4b", 2);
inline const std::string key_right = std::string("\0\x4d", 2);
inline const std::string key_down = std::string("\0\x50", 2);
inline const std::string key_alt_left = std::string("\0\x9b", 2);
inline const std::string key_alt_right = std::string("\0\x9d", 2);
inline std::string control_key(char letter) { return std::string(1, char(letter & 0x1f)); }

// True when a key is waiting. Never blocks; services the window (events, presenting).
// After the window was closed or Ctrl+C, it ends the program as the waits do.
bool key_waiting();
// The waiting key, or "" when none is waiting (never blocks).
std::string inkey();
// Waits until a key is waiting and reads it, without echo. The wait blocks in the kernel,
// never spins, and keeps the window responsive. In a headless run a wait for a key the
// script will never give ends the run with an error saying so.
std::string read_key();

// Waits until a key is waiting or the seconds have passed, whichever comes first, without
// spinning; returns true when a key is waiting (it is not read).
bool wait_for_key(double seconds);

// Takes an Esc out of the keyboard buffer if one is waiting there (among other keys);
// used by waits for data from a silent converter.
bool take_waiting_escape();

// Upper-cases a key's letter (an ordinary key); other keys are returned unchanged.
std::string upper_key(std::string_view key);

}  // namespace dsp
