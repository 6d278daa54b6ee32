// Feeds arbitrary bytes to the RTF reader, whole and in two pieces; it must
// read them without going past its input, and give the same document both
// ways.
#include <cstddef>
#include <cstdint>
#include <string>

#include "help/RtfReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string whole = sorvel::readRtf(bytes).text();
    sorvel::RtfReader reader;
    reader.feed(bytes.data(), size / 2);
    reader.feed(bytes.data() + size / 2, size - size / 2);
    if (reader.finish().text() != whole)
        __builtin_trap();
    return 0;
}
