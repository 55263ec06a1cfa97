// The tone player of the window and terminal screens: a square wave on the default audio
// device, which is opened on the first tone. Where there is no audio device tones are
// silent, without a word on standard error; a missing sound card never ends a program.
//
//   start_square_tone(400.0, 2 / 18.2);   // returns at once; the caller waits its length
//   ...
//   close_tone_player();                  // at shut-down
#pragma once

namespace dsp {

// Starts a square wave of the frequency for the seconds, cutting off a tone still playing.
// Returns false when no audio device could be opened (the tone is then silent).
bool start_square_tone(double frequency_hz, double seconds);

// Stops any tone and closes the audio device (and SDL's audio subsystem) if it was opened.
void close_tone_player();

}  // namespace dsp
