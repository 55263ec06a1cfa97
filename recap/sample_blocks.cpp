// Buffered block reading of a stored sample file for recap.
#include "sample_blocks.h"

#include "sample_file.h"

namespace dsp::recap {

// Serves a file as n-point blocks from one 64 KiB buffer, whose unread bytes run from next_ up to
// end_. open must come first because it allocates that buffer; open and rewind empty it by making
// the two indices equal.
void SampleBlocks::open(std::string_view dos_name) {
    file_ = DosFile::open_for_reading(dos_name);
    length_ = file_.length();
    buffer_ = std::make_unique<std::uint8_t[]>(buffer_size);
    next_ = end_ = 0;
}

void SampleBlocks::rewind() {
    file_.set_position(0);
    next_ = end_ = 0;
}

bool SampleBlocks::refill() {
    next_ = 0;
    end_ = file_.read(buffer_.get(), buffer_size);
    return end_ > 0;
}

void SampleBlocks::read_block(int n, double* samples) {
    if (end_ - next_ >= std::size_t(n)) {  // the whole block is in the buffer
        const std::uint8_t* bytes = buffer_.get() + next_;
        for (int m = 0; m < n; ++m) {
            samples[2 * m + 1] = sample_value(bytes[m]);
            samples[2 * m + 2] = 0;
        }
        next_ += std::size_t(n);
        return;
    }
    for (int m = 0; m < n; ++m) {
        double value = 0;
        // At the end of the file refill leaves both indices 0, so value stays 0.
        if (next_ < end_ || refill()) value = sample_value(buffer_[next_++]);
        samples[2 * m + 1] = value;
        samples[2 * m + 2] = 0;
    }
}

}  // namespace dsp::recap
