// The numbers behind the picture: with DSP_SPECTRA=PATH set, a program writes one row per
// picture step (a frame, a waterfall line, a block) of the time and the power of every bin,
// as it draws. Without it the call costs one branch.
//
//   write_spectra_row(n / 2, effective_rate / n, [&](int k) { return normalised_power(k, n, m); });
//
// A row is the time of its end in seconds since the run started (the virtual clock in a
// headless run), then the power of bins 0 .. bins - 1; bin 0 lies at 0 Hz. A program that
// shows a recording gives the time itself: the end of the row's samples in the recording.
//
//   start_new_spectra_file();   // a new pass: the next row opens the next file
//   write_spectra_row_at((t + 1) * n / rate_hz, n / 2, rate_hz / n, power_of_bin);
//   PATH ending in ".npy": a NumPy array of float32, rows x (1 + bins), column 0 the time.
//     The header is rewritten after every row, so the file reads whenever the run stops.
//     PATH.json beside it gives bins, bin0_hz and bin_width_hz.
//   Any other PATH: CSV, a header line "time_s,<frequency of each bin in Hz>", then one
//     line per row.
// A change of the number of bins or of their width starts a new file: PATH first, then the
// number before the extension (run.npy, run-2.npy, run-3.npy ...). Each file is named on
// standard error as it is opened. A write that fails is reported there once, and the
// writing stops for the rest of the run; the program goes on.
#pragma once

namespace dsp {

namespace spectra_detail {
// True once DSP_SPECTRA was found unset or a write failed: nothing more is written.
inline bool writing_stopped = false;
// The row's bins to fill (opening the file as needed), or nullptr when nothing is written.
// row_end_s below 0 stands for the clock's time now.
float* begin_row(int bins, double bin_width_hz, double row_end_s);
void end_row();
}  // namespace spectra_detail

// The next row starts a new file (when a file has been started at all).
void start_new_spectra_file();

template <class PowerOfBin>
void write_spectra_row_at(double row_end_s, int bins, double bin_width_hz, PowerOfBin&& power_of_bin) {
    if (spectra_detail::writing_stopped) return;
    float* row = spectra_detail::begin_row(bins, bin_width_hz, row_end_s);
    if (!row) return;
    for (int k = 0; k < bins; ++k) row[k] = float(power_of_bin(k));
    spectra_detail::end_row();
}

template <class PowerOfBin>
void write_spectra_row(int bins, double bin_width_hz, PowerOfBin&& power_of_bin) {
    write_spectra_row_at(-1, bins, bin_width_hz, power_of_bin);
}

}  // namespace dsp
