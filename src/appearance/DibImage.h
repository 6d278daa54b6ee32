#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sorvel {

// A picture in device-independent form, read from a BMP file: the 40-byte
// info header with its colour table, the pixel rows bottom row first, each
// padded to a multiple of 4 bytes, and, for 8 bits per pixel or fewer, a
// palette built from the colour table. It is also kept converted to 32-bit
// pixels (0xffRRGGBB, top row first), once per load, so that drawing needs
// no conversion.
class DibImage {
public:
    struct PaletteEntry {
        std::uint8_t red, green, blue, flags;
        friend bool operator==(const PaletteEntry&, const PaletteEntry&) = default;
    };

    // Reads a whole BMP file (uncompressed, 1, 4, 8 or 24 bits per pixel).
    // Anything else, or a file that is short or damaged, gives false and an
    // absent image, with the reason in error(); nothing is ever read past the
    // input.
    bool load(const std::uint8_t* data, std::size_t size);

    bool present() const { return !pixels_.empty(); }
    int width() const { return width_; }
    int height() const { return height_; }
    int bitsPerPixel() const { return bitsPerPixel_; }
    // The info header followed by the colour table (4 bytes an entry: blue,
    // green, red, reserved).
    const std::vector<std::uint8_t>& header() const { return header_; }
    const std::vector<std::uint8_t>& pixels() const { return pixels_; }
    const std::vector<PaletteEntry>& palette() const { return palette_; }
    const std::vector<std::uint32_t>& rgb32() const { return rgb32_; }
    const std::string& error() const { return error_; }

    // Largest picture accepted, in pixels each way.
    static constexpr int MaxSide = 16384;

private:
    bool fail(const char* reason);

    int width_ = 0;
    int height_ = 0;
    int bitsPerPixel_ = 0;
    std::vector<std::uint8_t> header_;
    std::vector<std::uint8_t> pixels_;
    std::vector<PaletteEntry> palette_;
    std::vector<std::uint32_t> rgb32_;
    std::string error_;
};

}  // namespace sorvel
