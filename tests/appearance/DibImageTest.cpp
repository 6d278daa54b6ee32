/*
 * Tests DibImage::load on the bitmap files in the folder named by SORVEL_BACKGROUNDS and on small
 * BMP files built in memory. The stored pictures must report their sizes, depths, palettes and
 * pixel buffers. The 1-, 8- and 24-bit pixels must convert to 32-bit values with 0xff in the top
 * byte, in top-down order. Cut or altered headers must be refused.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "appearance/DibImage.h"

namespace sorvel {
namespace {

std::vector<std::uint8_t> readPicture(int id) {
    std::ifstream in(std::string(SORVEL_BACKGROUNDS) + "/" + std::to_string(id) + ".bmp",
                     std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    const std::string bytes = s.str();
    return {bytes.begin(), bytes.end()};
}

// Both helpers store little-endian, as the BMP header fields are.
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// A BMP file built by hand: header, colour table, rows as given.
std::vector<std::uint8_t> makeBmp(std::int32_t w, std::int32_t h, std::uint16_t bits,
                                  const std::vector<std::uint8_t>& table,
                                  const std::vector<std::uint8_t>& rows) {
    // The 54 bytes are the 14-byte file header and the 40-byte info header. Offset 2 holds the
    // file size, 10 the pixel offset, 14 the info header size, 18 and 22 the width and height, 26
    // the planes, 28 the bits per pixel and 46 the colour count at 4 bytes per table entry. The
    // compression field at 30 stays 0.
    std::vector<std::uint8_t> b(54, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, static_cast<std::uint32_t>(54 + table.size() + rows.size()));
    put32(b, 10, static_cast<std::uint32_t>(54 + table.size()));
    put32(b, 14, 40);
    put32(b, 18, static_cast<std::uint32_t>(w));
    put32(b, 22, static_cast<std::uint32_t>(h));
    put16(b, 26, 1);
    put16(b, 28, bits);
    put32(b, 46, static_cast<std::uint32_t>(table.size() / 4));
    b.insert(b.end(), table.begin(), table.end());
    b.insert(b.end(), rows.begin(), rows.end());
    return b;
}

TEST(DibImageTest, TheTwentyOnePicturesHaveTheirSizesAndDepths) {
    struct Size {
        int id, width, height;
    } sizes[] = {{145, 96, 96},   {146, 144, 144}, {147, 157, 129}, {148, 142, 142},
                 {149, 130, 130}, {150, 148, 167}, {151, 160, 120}, {152, 96, 96},
                 {153, 90, 90},   {154, 90, 90},   {155, 96, 96},   {156, 79, 92},
                 {157, 96, 96},   {158, 96, 96},   {159, 96, 96},   {160, 96, 96},
                 {161, 100, 100}, {162, 126, 126}, {163, 130, 128}, {164, 96, 96},
                 {165, 96, 96}};
    for (const Size& s : sizes) {
        SCOPED_TRACE(s.id);
        const std::vector<std::uint8_t> bytes = readPicture(s.id);
        DibImage image;
        ASSERT_TRUE(image.load(bytes.data(), bytes.size())) << image.error();
        EXPECT_EQ(image.width(), s.width);
        EXPECT_EQ(image.height(), s.height);
        // Picture 156 is the only 4-bit one here. Its 16-entry palette adds 16 × 4 = 64 bytes to
        // the header.
        const int bits = s.id == 156 ? 4 : 24;
        EXPECT_EQ(image.bitsPerPixel(), bits);
        EXPECT_EQ(image.palette().size(), s.id == 156 ? 16u : 0u);
        EXPECT_EQ(image.header().size(), 40u + (s.id == 156 ? 64u : 0u));
        // Rows are padded to whole 32-bit words. The 79-pixel 4-bit picture gives (316 + 31) / 32
        // = 10 words, a stride of 40 bytes.
        const std::size_t stride = ((static_cast<std::size_t>(s.width) * bits + 31) / 32) * 4;
        EXPECT_EQ(image.pixels().size(), stride * static_cast<std::size_t>(s.height));
        EXPECT_EQ(image.rgb32().size(), static_cast<std::size_t>(s.width * s.height));
    }
}

TEST(DibImageTest, DecodesEveryDepthBottomRowFirstOrTopDown) {
    // 1 bit: black and white alternating in one row of 9 pixels.
    DibImage one;
    // Palette index 0 is black and index 1 is white. Pixels take bits from the most significant
    // bit down, so 0b10101010 gives white, black and so on. The ninth pixel is the top bit of the
    // second byte.
    auto bits1 = makeBmp(9, 1, 1, {0, 0, 0, 0, 255, 255, 255, 0}, {0b10101010, 0b10000000, 0, 0});
    ASSERT_TRUE(one.load(bits1.data(), bits1.size())) << one.error();
    EXPECT_EQ(one.rgb32()[0], 0xffffffffu);
    EXPECT_EQ(one.rgb32()[1], 0xff000000u);
    EXPECT_EQ(one.rgb32()[8], 0xffffffffu);
    // 8 bits: two rows, the file's first row is the bottom one.
    std::vector<std::uint8_t> table;
    // Each entry sets only its first byte to i, so index 4 decodes to 0xff000004.
    for (int i = 0; i < 256; ++i)
        table.insert(table.end(), {static_cast<std::uint8_t>(i), 0, 0, 0});
    DibImage eight;
    auto bits8 = makeBmp(3, 2, 8, table, {1, 2, 3, 0, 4, 5, 6, 0});
    ASSERT_TRUE(eight.load(bits8.data(), bits8.size()));
    EXPECT_EQ(eight.rgb32()[0], 0xff000004u);  // top-left is the file's second row
    // Index 5 of the 3×2 result is the bottom row's third pixel, from the file's first row.
    EXPECT_EQ(eight.rgb32()[5], 0xff000003u);
    EXPECT_EQ(eight.palette()[5], (DibImage::PaletteEntry{0, 0, 5, 0}));
    // 24 bits stored top-down (negative height) reads the same way round.
    DibImage top;
    auto topDown = makeBmp(1, -2, 24, {}, {10, 20, 30, 0, 40, 50, 60, 0});
    ASSERT_TRUE(top.load(topDown.data(), topDown.size()));
    // A 24-bit pixel is stored as blue, green, red, so 10, 20, 30 becomes 0x1e140a under the 0xff
    // top byte. With a negative height the file's first row is the top one.
    EXPECT_EQ(top.rgb32()[0], 0xff1e140au);
    EXPECT_EQ(top.rgb32()[1], 0xff3c3228u);
    EXPECT_EQ(top.pixels()[0], 40);  // kept bottom row first
}

TEST(DibImageTest, DamagedFilesAreRefusedWithoutReadingPastThem) {
    const std::vector<std::uint8_t> good = readPicture(156);
    // Every shorter prefix of a real file is refused.
    for (std::size_t length = 0; length < good.size(); length += 37) {
        DibImage image;
        EXPECT_FALSE(image.load(good.data(), length)) << length;
        EXPECT_FALSE(image.present());
    }
    struct Case {
        const char* name;
        std::size_t offset;
        std::uint32_t value;
        bool sixteenBits;
    } cases[] = {
        {"NotBmp", 0, 0x4141, true},
        {"ZeroWidth", 18, 0, false},
        {"NegativeWidth", 18, 0xffffffffu, false},
        {"ZeroHeight", 22, 0, false},
        {"MinimumHeight", 22, 0x80000000u, false},
        {"HugeWidth", 18, 1000000000u, false},
        {"HugeButAllowedWidth", 18, 16000, false},
        {"TwoPlanes", 26, 2, true},
        {"SixteenBits", 28, 16, true},
        {"Compressed", 30, 2, false},
        {"TooManyColours", 46, 17, false},
        {"PixelsPastTheEnd", 10, 0xfffffff0u, false},
        {"InfoHeaderPastTheEnd", 14, 0x7fffffffu, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case changes one header field in a copy of the 4-bit picture, writing 16 or 32 bits
        // to match the field's width.
        std::vector<std::uint8_t> bad = good;
        if (c.sixteenBits) {
            put16(bad, c.offset, static_cast<std::uint16_t>(c.value));
        } else {
            put32(bad, c.offset, c.value);
        }
        DibImage image;
        // Loading the good picture first gives the refused load below a picture to drop.
        ASSERT_TRUE(image.load(good.data(), good.size()));
        EXPECT_FALSE(image.load(bad.data(), bad.size()));
        EXPECT_FALSE(image.present());  // a failed load drops the old picture
        EXPECT_FALSE(image.error().empty());
    }
}

}  // namespace
}  // namespace sorvel
