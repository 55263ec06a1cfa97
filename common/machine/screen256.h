// The 320 x 200 256-colour screen: a linear frame buffer of 64000 bytes, row after row from
// the top, one palette index per pixel (pixel (x, y) is byte y * 320 + x).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace dsp {

class Screen256 {
public:
    static constexpr int width = 320;
    static constexpr int height = 200;
    static constexpr std::size_t size_bytes = width * height;

    void clear();  // all bytes 0
    void poke(std::size_t offset, std::uint8_t value);
    std::uint8_t peek(std::size_t offset) const { return bytes_[offset]; }
    void set_pixel(int x, int y, std::uint8_t value) { poke(std::size_t(y) * width + x, value); }
    std::uint8_t pixel(int x, int y) const { return bytes_[std::size_t(y) * width + x]; }
    // Copies a run of bytes into the frame buffer at offset, or out of it.
    void copy_in(std::size_t offset, const std::uint8_t* source, std::size_t count);
    void copy_out(std::size_t offset, std::uint8_t* destination, std::size_t count) const;
    // Moves count bytes within the frame buffer (overlapping runs allowed).
    void move(std::size_t from_offset, std::size_t to_offset, std::size_t count);
    const std::uint8_t* bytes() const { return bytes_.data(); }

    std::uint64_t generation() const { return generation_; }

private:
    std::array<std::uint8_t, size_bytes> bytes_{};
    std::uint64_t generation_ = 0;
};

}  // namespace dsp
