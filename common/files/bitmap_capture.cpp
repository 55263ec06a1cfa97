// Saving the screen as a numbered Windows bitmap file: the naming after the highest existing
// capture, the 4-bit writer of the 640 x 480 screen and the 8-bit writer of the 320 x 200 one.
#include "files/bitmap_capture.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fault.h"
#include "machine/display.h"
#include "machine/dos_files.h"
#include "machine/machine.h"
#include "machine/speaker_clock.h"

namespace dsp {

namespace {

constexpr int highest_capture_number = 999;

// A bitmap's file and information headers (54 bytes), little-endian, bottom row first.
struct BitmapLayout {
    int width, height, bits_per_pixel, colours, table_gap;
    std::uint32_t pixel_bytes() const { return std::uint32_t(height) * width * bits_per_pixel / 8; }
    std::uint32_t data_offset() const { return std::uint32_t(colours) * 4 + 54 + table_gap; }
    std::uint32_t file_size() const { return pixel_bytes() + data_offset(); }
};
constexpr BitmapLayout layout_16{640, 480, 4, 16, 0};
// The 256-colour file leaves 8 bytes between the colour table and the pixel data.
constexpr BitmapLayout layout_256{320, 200, 8, 256, 8};

void put_u16(std::uint8_t* at, std::uint32_t value) {
    at[0] = std::uint8_t(value & 0xFF);
    at[1] = std::uint8_t((value >> 8) & 0xFF);
}
void put_u32(std::uint8_t* at, std::uint32_t value) {
    put_u16(at, value & 0xFFFF);
    put_u16(at + 2, value >> 16);
}

std::array<std::uint8_t, 54> bitmap_header(const BitmapLayout& layout) {
    std::array<std::uint8_t, 54> h{};
    h[0] = 'B';
    h[1] = 'M';
    put_u32(&h[2], layout.file_size());
    put_u32(&h[10], layout.data_offset());
    put_u32(&h[14], 40);  // information header size
    put_u32(&h[18], std::uint32_t(layout.width));
    put_u32(&h[22], std::uint32_t(layout.height));  // positive: bottom row first
    put_u16(&h[26], 1);                             // colour planes
    put_u16(&h[28], std::uint32_t(layout.bits_per_pixel));
    put_u32(&h[34], layout.pixel_bytes());
    put_u32(&h[46], std::uint32_t(layout.colours));
    return h;
}

// A colour table entry: blue, green, red, 0, each 6-bit level times 4.
std::array<std::uint8_t, 4> table_entry(DacColour colour) {
    return {std::uint8_t(colour.blue * 4), std::uint8_t(colour.green * 4),
            std::uint8_t(colour.red * 4), 0};
}

// Writes the 640 x 480 screen into an open file: header, the colours displayed for the
// pixel values 0 to 15, then the rows from the bottom line up, two pixels per byte.
void write_bitmap_16(DosFile& file) {
    const auto header = bitmap_header(layout_16);
    file.write(header.data(), header.size());
    std::array<std::uint8_t, 64> table{};
    for (int i = 0; i < 16; ++i) {
        const auto entry = table_entry(palette().displayed_16(i));
        std::copy(entry.begin(), entry.end(), table.begin() + 4 * i);
    }
    file.write(table.data(), table.size());
    const Screen16& screen = graphics();
    std::array<std::uint8_t, Screen16::width / 2> row{};
    for (int y = Screen16::height - 1; y >= 0; --y) {
        const std::uint8_t* line = screen.pixels() + y * Screen16::width;
        for (int k = 0; k < Screen16::width / 2; ++k)
            row[k] = std::uint8_t(((line[2 * k] & 15) << 4) | (line[2 * k + 1] & 15));
        file.write(row.data(), row.size());
    }
}

std::string padded(std::string_view text, int width) {
    std::string field(text.substr(0, std::size_t(std::max(width, 0))));
    field.resize(std::size_t(std::max(width, 0)), ' ');
    return field;
}

}  // namespace

int next_capture_number(std::string_view prefix) {
    int largest = 0;
    for (const std::string& name : search_files(std::string(prefix) + "???.bmp")) {
        // The up to three characters after the prefix, read from their leading digits.
        int number = 0;
        for (std::size_t i = prefix.size(); i < name.size() && i < prefix.size() + 3; ++i) {
            if (name[i] < '0' || name[i] > '9') break;
            number = number * 10 + (name[i] - '0');
        }
        largest = std::max(largest, number);
    }
    return std::min(largest + 1, highest_capture_number);
}

std::string capture_file_name(std::string_view prefix, int number) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%03d", std::clamp(number, 0, highest_capture_number));
    return std::string(prefix) + digits + ".BMP";
}

CaptureDisplay capture_display_for(std::string_view prefix) {
    CaptureDisplay display;
    if (prefix == "LINEV") {
        display = {4, 27, 16, 3, "F1  .BMP File", 11};
        display.fault_rule = true;
    } else if (prefix == "LOGVU") {
        display = {5, 1, 15, 5, {}, -1};
        display.fault_rule = true;
    } else if (prefix == "BROOK") {
        display = {30, 60, 14, 4, "                 ", -1};
    }
    return display;
}

std::string claim_capture_name(std::string_view prefix) {
    for (int number = next_capture_number(prefix);; ++number) {
        const std::string name = capture_file_name(prefix, number);
        // The last number is written over again, as ever; below it a name is claimed
        // atomically, so that captures of runs side by side never take one number twice.
        if (number >= highest_capture_number || claim_new_name(name)) return name;
    }
}

namespace {

// What a user sees of a capture that worked: its name in the window's band for a while and
// on standard error; the screen, and with it the file, stay as the program drew them.
constexpr double saved_message_seconds = 2.0;
void announce_capture(const std::string& name) {
    const std::string message = "saved " + name;
    std::fprintf(stderr, "%s: %s\n", machine().program_name.c_str(), message.c_str());
    std::fflush(stderr);
    show_passing_message(message, saved_message_seconds);
}

// Writes the capture under its claimed name; a capture that fails lets go of the name.
template <class WriteFile>
void write_capture(const std::string& name, WriteFile&& write_file) {
    try {
        DosFile file = DosFile::create_whole(name, "F1");
        write_file(file);
        file.close();
    } catch (...) {
        release_claimed_name(name);
        throw;
    }
}

void write_bitmap_256(DosFile& file) {
    const auto header = bitmap_header(layout_256);
    file.write(header.data(), header.size());
    for (int i = 0; i < layout_256.colours; ++i) {
        const auto entry = table_entry(palette().displayed_256(i));
        file.write(entry.data(), entry.size());
    }
    const std::array<std::uint8_t, layout_256.table_gap> gap{};
    file.write(gap.data(), gap.size());
    const Screen256& screen = frame_buffer();
    std::array<std::uint8_t, Screen256::width> row{};
    for (int y = Screen256::height - 1; y >= 0; --y) {
        screen.copy_out(std::size_t(y) * Screen256::width, row.data(), row.size());
        file.write(row.data(), row.size());
    }
}

}  // namespace

bool save_screen_bitmap(std::string_view prefix) {
    const std::string name = claim_capture_name(prefix);
    const CaptureDisplay display = capture_display_for(prefix);
    if (display.row > 0) {
        locate(display.row, display.column);
        print(padded(name, display.field_width) + std::string(std::size_t(display.trailing_blanks), ' '));
        present_screen();
    }
    bool written = true;
    if (display.fault_rule) {
        // Inside a main loop with the fault rule: a file that cannot be written is abandoned
        // and the capture still ends with its tone and tidies the screen.
        written = attempt([&] { write_capture(name, write_bitmap_16); });
    } else {
        write_capture(name, write_bitmap_16);
    }
    sound_tone(1750, 2);
    if (display.row > 0 && !display.restore_text.empty()) {
        locate(display.row, display.column);
        if (display.restore_colour >= 0) set_text_colour(display.restore_colour);
        print(display.restore_text);
    }
    if (written) announce_capture(name);
    return written;
}

void save_screen_bitmap_256() {
    const std::string name = claim_capture_name("RIVER");
    write_capture(name, write_bitmap_256);
    sound_tone(1750, 2);
    announce_capture(name);
}

}  // namespace dsp
