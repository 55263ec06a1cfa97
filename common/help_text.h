// The parts of the programs' --help texts that every program of the suite shares: how DSPCOM
// names the converter, and the variables of scripted and headless runs.
//
//   const std::string help = std::string(own_part) + dspcom_help_text +
//                            scripted_runs_help_text("'{Enter}{Enter}{wait 2}{snap a}{Esc}'");
#pragma once

#include <string>
#include <string_view>

namespace dsp {

// "The converter is named by the environment variable DSPCOM:" and its forms, one a line,
// then what the programs watch on the link (its rate, line errors), and a blank line.
extern const std::string_view dspcom_help_text;
// The forms alone, and the blank line after them (recorder, which has no rate menu).
extern const std::string_view dspcom_forms_help_text;

// "Scripted and headless runs:" and the DSP_ variables, with an example DSP_KEYS script.
std::string scripted_runs_help_text(std::string_view example_keys);

}  // namespace dsp
