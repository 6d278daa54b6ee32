// Feeds arbitrary bytes to the BMP reader; it must refuse or read them
// without going past its input, and a picture it accepts must be whole.
#include <cstddef>
#include <cstdint>

#include "appearance/DibImage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    sorvel::DibImage image;
    if (image.load(data, size)) {
        const auto pixels =
            static_cast<std::size_t>(image.width()) * static_cast<std::size_t>(image.height());
        if (image.rgb32().size() != pixels)
            __builtin_trap();
        if ((image.bitsPerPixel() <= 8) != !image.palette().empty())
            __builtin_trap();
    } else if (image.present()) {
        __builtin_trap();
    }
    return 0;
}
