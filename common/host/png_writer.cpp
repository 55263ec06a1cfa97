// The PNG writer over libpng: a palette picture of 4 bits a pixel, rows compressed as they
// come, into a file made whole by DosFile. libpng reports its errors by a long jump; no C++
// exception ever crosses its frames: the write callback keeps a fault and libpng is told
// only that the write failed.
#include "host/png_writer.h"

#include <png.h>

#include <csetjmp>
#include <exception>
#include <vector>

#include "fault.h"
#include "machine/dos_files.h"

namespace dsp {

struct PngWriter::State {
    DosFile file;
    std::string name;
    png_structp png = nullptr;
    png_infop info = nullptr;
    int height = 0, rows_written = 0;
    std::string libpng_message;       // the words of libpng's last error
    std::exception_ptr write_fault;   // a failed write of the file, kept for the caller
    std::vector<std::uint8_t> buffer;  // compressed bytes on their way to the file

    ~State() {
        if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    }

    void flush_buffer() {
        if (buffer.empty()) return;
        file.write(buffer.data(), buffer.size());
        buffer.clear();
    }

    // After libpng jumped back: the kept write fault, else libpng's own words.
    [[noreturn]] void raise_failure() {
        if (write_fault) std::rethrow_exception(write_fault);
        raise_fault(error_device_io, "cannot write " + name + ": " + libpng_message);
    }
};

namespace {

constexpr std::size_t write_buffer_bytes = 256 * 1024;

void on_libpng_error(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngWriter::State*>(png_get_error_ptr(png));
    state->libpng_message = message ? message : "libpng error";
    png_longjmp(png, 1);
}

void on_libpng_warning(png_structp, png_const_charp) {}

void on_write(png_structp png, png_bytep data, png_size_t length) {
    auto* state = static_cast<PngWriter::State*>(png_get_io_ptr(png));
    try {
        state->buffer.insert(state->buffer.end(), data, data + length);
        if (state->buffer.size() >= write_buffer_bytes) state->flush_buffer();
    } catch (...) {
        state->write_fault = std::current_exception();
        state->buffer.clear();
        png_error(png, "write failed");
    }
}

void on_flush(png_structp) {}

// Each call into libpng sits in a function of its own holding the jump target and nothing
// that needs destroying, so that the long jump skips no destructor.
bool start_picture(PngWriter::State& s, const PngSettings& settings) {
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s, on_libpng_error, on_libpng_warning);
    if (!s.png) return false;
    s.info = png_create_info_struct(s.png);
    if (!s.info) return false;
    png_color colours[16];
    for (int i = 0; i < 16; ++i)
        colours[i] = {settings.colours[std::size_t(i)].red, settings.colours[std::size_t(i)].green,
                      settings.colours[std::size_t(i)].blue};
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_set_write_fn(s.png, &s, on_write, on_flush);
    // A day at n = 512 is 1.7 million rows: past libpng's default limit, within PNG's.
    png_set_user_limits(s.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_IHDR(s.png, s.info, png_uint_32(settings.width), png_uint_32(settings.height), 4,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(s.png, s.info, colours, 16);
    png_set_compression_level(s.png, settings.compression_level);
    png_set_filter(s.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(s.png, s.info);
    return true;
}

bool write_one_row(PngWriter::State& s, const std::uint8_t* row) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_write_row(s.png, row);
    return true;
}

bool end_picture(PngWriter::State& s) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_write_end(s.png, s.info);
    return true;
}

}  // namespace

PngWriter::PngWriter() = default;
PngWriter::PngWriter(PngWriter&&) noexcept = default;
PngWriter& PngWriter::operator=(PngWriter&&) noexcept = default;
PngWriter::~PngWriter() = default;

PngWriter PngWriter::create(const std::string& path, const PngSettings& settings, std::string_view writer_name) {
    if (settings.width < 1 || settings.height < 1)
        raise_fault(error_illegal_function_call, "cannot write " + path + ": a picture of " +
                                                     std::to_string(settings.width) + " x " +
                                                     std::to_string(settings.height) + " pixels");
    PngWriter writer;
    writer.state_ = std::make_unique<State>();
    State& s = *writer.state_;
    s.name = path;
    s.height = settings.height;
    s.file = DosFile::create_whole_at_path(path, writer_name);
    s.buffer.reserve(write_buffer_bytes + 64 * 1024);
    if (!start_picture(s, settings)) {
        if (!s.png || !s.info) raise_fault(error_device_io, "cannot write " + path + ": out of memory");
        s.raise_failure();
    }
    return writer;
}

void PngWriter::write_row(const std::uint8_t* packed_row) {
    State& s = *state_;
    if (s.rows_written == s.height)
        raise_fault(error_subscript_out_of_range, "cannot write " + s.name + ": more rows than its " +
                                                       std::to_string(s.height));
    if (!write_one_row(s, packed_row)) s.raise_failure();
    ++s.rows_written;
}

void PngWriter::finish() {
    State& s = *state_;
    if (s.rows_written != s.height)
        raise_fault(error_illegal_function_call, "cannot finish " + s.name + ": " +
                                                      std::to_string(s.rows_written) + " of " +
                                                      std::to_string(s.height) + " rows written");
    if (!end_picture(s)) s.raise_failure();
    s.flush_buffer();
    s.file.close();
}

void pack_4_bit_row(const std::uint8_t* pixels, int width, std::uint8_t* packed) {
    int x = 0;
    for (; x + 1 < width; x += 2) *packed++ = std::uint8_t(pixels[x] << 4 | (pixels[x + 1] & 15));
    if (x < width) *packed = std::uint8_t(pixels[x] << 4);
}

}  // namespace dsp
