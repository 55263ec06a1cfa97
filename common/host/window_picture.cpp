#include "host/window_picture.h"

#include <algorithm>
#include <cstring>

namespace dsp {

namespace {

// The source position that window position i of span shows, of a source of count.
int nearest_source(int i, int count, int span) {
    return int((2 * std::int64_t(i) + 1) * count / (2 * std::int64_t(span)));
}

}  // namespace

RowPieces take_changed_pieces(const std::uint8_t* row, std::uint8_t* shown, int width) {
    // Most rows are as shown: one comparison of the whole row tells, and only a changed row
    // is compared piece by piece.
    if (width <= 0 || std::memcmp(row, shown, std::size_t(width)) == 0) return 0;
    RowPieces changed = 0;
    for (int piece = 0, at = 0; at < width; ++piece, at += row_piece_width) {
        const std::size_t bytes = std::size_t(std::min(row_piece_width, width - at));
        if (std::memcmp(row + at, shown + at, bytes) == 0) continue;
        changed |= RowPieces(1) << piece;
        std::memcpy(shown + at, row + at, bytes);
    }
    return changed;
}

namespace {

// The scaling for a source of any pixel type, each pixel shown as colour(pixel).
template <typename Pixel, typename Colour>
std::vector<WindowRect> scale_rows(const Pixel* source, Colour colour, int width, int height, const RowPieces* pieces,
                                   const WindowRect& area, const PixelFrame& frame) {
    std::vector<WindowRect> written;
    if (width <= 0 || height <= 0 || area.width <= 0 || area.height <= 0) return written;
    // The source column of each window column, and the first window column of each piece
    // (the scaling never goes back, so piece k covers [piece_x[k], piece_x[k + 1])).
    const int pieces_per_row = pieces ? (width + row_piece_width - 1) / row_piece_width : 1;
    std::vector<int> column(std::size_t(area.width));
    std::vector<int> piece_x(std::size_t(pieces_per_row) + 1, area.width);
    for (int x = area.width - 1; x >= 0; --x) {
        column[std::size_t(x)] = nearest_source(x, width, area.width);
        if (pieces) piece_x[std::size_t(column[std::size_t(x)] / row_piece_width)] = x;
    }
    for (int k = pieces_per_row - 1; pieces && k >= 0; --k)  // a piece that no window column shows
        piece_x[std::size_t(k)] = std::min(piece_x[std::size_t(k)], piece_x[std::size_t(k) + 1]);
    const bool one_to_one = area.width == width;  // window column x shows source column x
    const int x_from = std::max(0, -area.x), x_to = std::min(area.width, frame.width - area.x);
    const int y_from = std::max(0, -area.y), y_to = std::min(area.height, frame.height - area.y);
    int last_row = -1;  // the source row the window row above showed, when drawn
    for (int y = y_from; y < y_to; ++y) {
        const int row = nearest_source(y, height, area.height);
        const RowPieces changed = pieces ? pieces[row] : ~RowPieces(0);
        if (changed == 0) {
            last_row = -1;
            continue;
        }
        std::uint32_t* out = frame.row(area.y + y);  // window column x at out[area.x + x]
        const Pixel* in = source + std::size_t(row) * std::size_t(width);
        int first = area.width, end = 0;
        const auto draw_columns = [&](int from, int to) {
            from = std::max(from, x_from);
            to = std::min(to, x_to);
            if (from >= to) return;
            first = std::min(first, from);
            end = std::max(end, to);
            if (row == last_row) {  // a row shown twice or more when scaled up
                std::memcpy(out + (area.x + from), frame.row(area.y + y - 1) + (area.x + from),
                            std::size_t(to - from) * sizeof *out);
            } else if (one_to_one) {
                for (int x = from; x < to; ++x) out[area.x + x] = colour(in[x]);
            } else {
                for (int x = from; x < to; ++x) out[area.x + x] = colour(in[column[std::size_t(x)]]);
            }
        };
        if (!pieces) {
            draw_columns(0, area.width);
        } else {
            for (int k = 0; k < pieces_per_row; ++k) {
                if (!((changed >> k) & 1)) continue;
                int run_end = k + 1;  // neighbouring pieces in one go
                while (run_end < pieces_per_row && ((changed >> run_end) & 1)) ++run_end;
                draw_columns(piece_x[std::size_t(k)], piece_x[std::size_t(run_end)]);
                k = run_end;
            }
        }
        last_row = row;
        if (first >= end) continue;
        const WindowRect piece{area.x + first, area.y + y, end - first, 1};
        WindowRect* above = written.empty() ? nullptr : &written.back();
        if (above && above->y + above->height == piece.y) {  // one rectangle for a run of rows
            const int left = std::min(above->x, piece.x);
            const int right = std::max(above->x + above->width, piece.x + piece.width);
            *above = WindowRect{left, above->y, right - left, above->height + 1};
        } else {
            written.push_back(piece);
        }
    }
    return written;
}

}  // namespace

std::vector<WindowRect> scale_pixels(const std::uint32_t* source, int width, int height, const RowPieces* pieces,
                                     const WindowRect& area, const PixelFrame& frame) {
    return scale_rows(source, [](std::uint32_t pixel) { return pixel; }, width, height, pieces, area, frame);
}

std::vector<WindowRect> scale_indices(const std::uint8_t* source, const std::uint32_t* colours, int width, int height,
                                      const RowPieces* pieces, const WindowRect& area, const PixelFrame& frame) {
    return scale_rows(source, [colours](std::uint8_t index) { return colours[index]; }, width, height, pieces, area,
                      frame);
}

void ShownPicture::take(const std::uint8_t* indices, int width, int height, const std::uint32_t* colours, bool anew) {
    std::copy(colours, colours + colours_.size(), colours_.begin());
    const std::size_t size = std::size_t(width) * std::size_t(height);
    if (anew || width != width_ || height != height_) {
        width_ = width;
        height_ = height;
        shown_.assign(indices, indices + size);
        changed_.assign(std::size_t(height), ~RowPieces(0));
        return;
    }
    for (int y = 0; y < height; ++y) {
        const std::size_t at = std::size_t(y) * std::size_t(width);
        changed_[std::size_t(y)] |= take_changed_pieces(indices + at, shown_.data() + at, width);
    }
}

std::vector<WindowRect> ShownPicture::draw(const PixelFrame& frame, const WindowRect& area, bool whole) {
    std::vector<WindowRect> written = scale_indices(shown_.data(), colours_.data(), width_, height_,
                                                    whole ? nullptr : changed_.data(), area, frame);
    std::fill(changed_.begin(), changed_.end(), RowPieces(0));
    return written;
}
}  // namespace dsp
