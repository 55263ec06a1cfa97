// The 320 x 200 frame buffer: byte writes and block copies. Runs that would reach past the
// 64000 bytes are cut at the end of the buffer, so a miscomputed offset never writes outside it.
#include "machine/screen256.h"

#include <algorithm>
#include <cstring>

namespace dsp {

namespace {

// The part of [offset, offset + count) that lies inside the buffer.
std::size_t count_inside(std::size_t offset, std::size_t count) {
    if (offset >= Screen256::size_bytes) return 0;
    return std::min(count, Screen256::size_bytes - offset);
}

}  // namespace

void Screen256::clear() {
    bytes_.fill(0);
    ++generation_;
}

void Screen256::poke(std::size_t offset, std::uint8_t value) {
    if (offset >= size_bytes) return;
    bytes_[offset] = value;
    ++generation_;
}

void Screen256::copy_in(std::size_t offset, const std::uint8_t* source, std::size_t count) {
    const std::size_t n = count_inside(offset, count);
    if (n == 0) return;
    std::memmove(bytes_.data() + offset, source, n);
    ++generation_;
}

void Screen256::copy_out(std::size_t offset, std::uint8_t* destination, std::size_t count) const {
    const std::size_t n = count_inside(offset, count);
    if (n > 0) std::memmove(destination, bytes_.data() + offset, n);
    // What lies past the end of the buffer reads as 0.
    if (n < count) std::memset(destination + n, 0, count - n);
}

void Screen256::move(std::size_t from_offset, std::size_t to_offset, std::size_t count) {
    const std::size_t n = std::min(count_inside(from_offset, count), count_inside(to_offset, count));
    if (n == 0) return;
    std::memmove(bytes_.data() + to_offset, bytes_.data() + from_offset, n);
    ++generation_;
}

}  // namespace dsp
