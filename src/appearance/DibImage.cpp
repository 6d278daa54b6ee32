/*
 * Parses an uncompressed BMP held in memory into the DibImage fields. load checks each header
 * field and size against the input length before copying anything. It then keeps a 40-byte header
 * with a full colour table, the rows bottom first, a palette, and a 32-bit top-first copy. Every
 * failed check goes through fail, which empties all the fields, so a failed load also throws away
 * the image loaded before.
 */
#include "appearance/DibImage.h"

#include <cstring>

namespace sorvel {

namespace {

// Little-endian reads, the byte order BMP stores its fields in; load has already checked that the
// bytes read lie inside the input.
std::uint32_t u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t u16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

constexpr std::size_t FileHeaderSize = 14;
constexpr std::size_t InfoHeaderSize = 40;

}  // namespace

bool DibImage::fail(const char* reason) {
    width_ = height_ = bitsPerPixel_ = 0;
    header_.clear();
    pixels_.clear();
    palette_.clear();
    rgb32_.clear();
    error_ = reason;
    return false;
}

bool DibImage::load(const std::uint8_t* data, std::size_t size) {
    error_.clear();
    if (data == nullptr || size < FileHeaderSize + InfoHeaderSize)
        return fail("file too short");
    if (data[0] != 'B' || data[1] != 'M')
        return fail("not a BMP file");
    const std::uint32_t pixelOffset = u32(data + 10);
    const std::uint8_t* info = data + FileHeaderSize;
    const std::uint32_t infoSize = u32(info);
    // The info header may be longer than 40 bytes but must fit in what follows the file header;
    // only its first 40 bytes are read.
    if (infoSize < InfoHeaderSize || infoSize > size - FileHeaderSize)
        return fail("bad info header");
    const auto width = static_cast<std::int32_t>(u32(info + 4));
    const auto rawHeight = static_cast<std::int32_t>(u32(info + 8));
    const std::uint16_t planes = u16(info + 12);
    const std::uint16_t bits = u16(info + 14);
    const std::uint32_t compression = u32(info + 16);
    const std::uint32_t coloursUsed = u32(info + 32);
    if (planes != 1)
        return fail("planes other than 1");
    if (compression != 0)
        return fail("compressed pictures are not read");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24)
        return fail("unsupported depth");
    // A negative height means rows top first; 64-bit arithmetic keeps
    // INT_MIN from overflowing.
    const std::int64_t height = rawHeight < 0 ? -static_cast<std::int64_t>(rawHeight) : rawHeight;
    const bool topDown = rawHeight < 0;
    if (width <= 0 || height <= 0 || width > MaxSide || height > MaxSide) {
        return fail("bad size");
    }

    std::size_t tableEntries = 0;
    if (bits <= 8) {
        const std::size_t full = std::size_t{1} << bits;
        // A count of zero means the full table, so 8 bits gives 256 entries; a count above 2^bits
        // is refused.
        tableEntries = coloursUsed == 0 ? full : coloursUsed;
        if (tableEntries > full)
            return fail("colour table too large");
    }
    const std::size_t tableOffset = FileHeaderSize + infoSize;
    if (tableEntries * 4 > size - tableOffset)
        return fail("colour table cut short");

    // Rows are padded to whole 32-bit words: 5 pixels at 4 bits take 20 bits, giving 4 bytes; 3
    // pixels at 24 bits take 72 bits, giving 12 bytes.
    const std::size_t stride = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
    const std::size_t imageBytes = stride * static_cast<std::size_t>(height);
    // The pixel data must start after the colour table and hold every padded row inside the input;
    // size - pixelOffset is only computed once pixelOffset <= size holds, so it cannot wrap
    // around.
    if (pixelOffset < tableOffset + tableEntries * 4 || pixelOffset > size ||
        imageBytes > size - pixelOffset) {
        return fail("pixel rows cut short");
    }

    width_ = width;
    height_ = static_cast<int>(height);
    bitsPerPixel_ = bits;
    // The header as it is kept: 40 bytes, then the table (the full 2, 16 or
    // 256 entries for 8 bits or fewer, unused ones black).
    const std::size_t keptEntries = bits <= 8 ? (std::size_t{1} << bits) : 0;
    header_.assign(InfoHeaderSize + keptEntries * 4, 0);
    std::memcpy(header_.data(), info, InfoHeaderSize);
    // The kept header is always 40 bytes, so its own size field is rewritten as 40 even when the
    // file's header was longer.
    header_[0] = InfoHeaderSize;
    header_[1] = header_[2] = header_[3] = 0;
    std::memcpy(header_.data() + InfoHeaderSize, data + tableOffset, tableEntries * 4);
    // Rows are kept bottom first, whatever order the file had.
    pixels_.resize(imageBytes);
    for (std::size_t row = 0; row < static_cast<std::size_t>(height); ++row) {
        // For a top-down file, kept row 0, the bottom row, comes from the file's last row.
        const std::size_t from = topDown ? static_cast<std::size_t>(height) - 1 - row : row;
        std::memcpy(pixels_.data() + row * stride, data + pixelOffset + from * stride, stride);
    }
    palette_.clear();
    for (std::size_t i = 0; i < keptEntries; ++i) {
        const std::uint8_t* e = header_.data() + InfoHeaderSize + i * 4;
        // The table stores blue, green, red and reserved; the palette takes them as red, green and
        // blue, with flags 0.
        palette_.push_back(PaletteEntry{e[2], e[1], e[0], 0});
    }

    rgb32_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height_; ++y) {
        // Output row y is kept row height-1-y, which turns bottom-first storage into top-first
        // pixels.
        const std::uint8_t* row =
            pixels_.data() + static_cast<std::size_t>(height_ - 1 - y) * stride;
        std::uint32_t* out =
            rgb32_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
        for (int x = 0; x < width_; ++x) {
            std::uint8_t r, g, b;
            if (bits == 24) {
                b = row[x * 3];
                g = row[x * 3 + 1];
                r = row[x * 3 + 2];
            } else {
                const std::size_t bit = static_cast<std::size_t>(x) * bits;
                // Pixels are packed from the high bits of each byte: at 4 bits, x=2 is bit 8, the
                // high nibble of byte 1 (shift 4), and x=3 is bit 12, its low nibble (shift 0).
                // The index is below 2^bits, and the palette always holds 2^bits entries.
                const unsigned index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                const PaletteEntry& e = palette_[index];
                r = e.red;
                g = e.green;
                b = e.blue;
            }
            out[x] = 0xff000000u | (static_cast<std::uint32_t>(r) << 16) |
                     (static_cast<std::uint32_t>(g) << 8) | b;
        }
    }
    return true;
}

}  // namespace sorvel
