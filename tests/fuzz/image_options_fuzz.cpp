// libFuzzer target of recap's --image command line: any arguments, split from the input at
// its zero bytes. A command line is either refused with words (OptionRefused) or gives
// settings the picture can be made with: both file names, an FFT size that is a power of two
// from 1 to 8192, a window the dialogue offers, a finite rate and scale above 0, rows,
// threads, width and dB range in their ranges; and the same arguments give the same answer
// again. Built with
// -DDSP_FUZZ=ON by clang:
//
//   cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DDSP_FUZZ=ON -DDSP_BENCH=OFF
//   cmake --build build-fuzz --target image_options_fuzz
//   build-fuzz/image_options_fuzz -max_total_time=60
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "image_options.h"

namespace {

void require(bool holds) {
    if (!holds) std::abort();
}

// The arguments, or the words of the refusal after "refused: ".
std::string answer(const std::vector<std::string>& args, dsp::recap::ImageSettings& settings) {
    try {
        settings = dsp::recap::parse_image_options(args);
        return "";
    } catch (const dsp::recap::OptionRefused& refusal) {
        return std::string("refused: ") + refusal.what();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            args.emplace_back();
        else
            args.back().push_back(char(data[i]));
    }
    dsp::recap::ImageSettings settings;
    const std::string first = answer(args, settings);
    if (first.empty()) {
        const int n = settings.fft_size;
        require(dsp::recap::is_image_command(args));
        require(!settings.output_path.empty() && !settings.input_name.empty());
        require(n >= 1 && n <= dsp::recap::largest_fft_size && (n & (n - 1)) == 0);
        require(settings.window_type == dsp::recap::window_none || settings.window_type == dsp::recap::window_hamming ||
                settings.window_type == dsp::recap::window_blackman_harris);
        require(std::isfinite(settings.sampling_rate_hz) && settings.sampling_rate_hz > 0);
        require(std::isfinite(settings.colour_scale) && settings.colour_scale > 0);
        require(settings.rows >= 0 && settings.threads >= 0 && settings.threads <= 1024);
        require(settings.data_width >= 0 && settings.data_width <= 65536);
        require(settings.db_range == 0 || (std::isfinite(settings.db_range) && settings.db_range > 0));
        require(settings.rate_given || settings.sampling_rate_hz == 10000);
    } else {
        require(first.size() > std::string("refused: ").size());  // a refusal says why
    }
    dsp::recap::ImageSettings again;
    require(answer(args, again) == first);
    return 0;
}
