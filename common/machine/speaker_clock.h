// The PC speaker and the clock: a tone of a frequency for a duration in ticks of the 18.2 Hz
// system clock (blocking for its length), a wait of one second, the time of day in
// seconds since midnight with fractions, and a clock for durations that never jumps. In a
// headless run time is virtual: tones and waits advance it by their length.
#pragma once

namespace dsp {

constexpr double clock_ticks_per_second = 18.2;

void sound_tone(double frequency_hz, double duration_ticks);
void wait_one_second();
double time_of_day_seconds();
// Seconds since the program started on a clock that does not jump (midnight, a change of the
// system clock): the monotonic clock, or the virtual clock of a headless run.
double steady_seconds();

}  // namespace dsp
