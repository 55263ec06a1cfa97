// The numbers behind the measurement panel: with DSP_MEASURE=FILE.csv set, linev and logvu
// write one CSV row a frame, in a window or headless alike. The header names the columns
//   time_s,peak_hz,peak_db,thd_percent,thd_db,sinad_db,snr_db,noise_floor_db
// with ",unit" at its end (and "dBV" at the end of every row) when DSP_FULL_SCALE_V gives
// the converter's full scale in volts; levels are in dBFS otherwise. A quantity that cannot
// be formed reads "nan" (no tone), "inf" or "-inf" (no noise, no harmonics).
//
//   write_measure_row(tone, unit);   // the time is the clock's now, as DSP_SPECTRA's rows
//
// The file is created at the first row under the writer rule (never a file the run reads,
// records or another output writes; regular files only); a row goes in whole or not at all.
// A failure is reported on standard error once, and the writing stops; the program goes on.
#pragma once

#include <string>

#include "spectrum/tone_measurements.h"

namespace dsp {

// The row's line as written: the time with 6 decimals, then the columns.
std::string measure_row_line(double time_s, const ToneMeasurements& tone, const LevelUnit& unit);
std::string measure_header_line(const LevelUnit& unit);

// Writes a row when DSP_MEASURE is set; costs one branch once it is found unset.
void write_measure_row(const ToneMeasurements& tone, const LevelUnit& unit);

}  // namespace dsp
