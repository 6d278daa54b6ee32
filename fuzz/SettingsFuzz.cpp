// Feeds arbitrary bytes to the settings loader in each layout, then saves
// what it made of them; no input may read or write past a buffer.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "store/SetTable.h"
#include "store/SettingsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Kept between inputs: a table is large, and fresh ones would make the
    // fuzzer spend its time allocating.
    static std::vector<sorvel::ProtectedSet> records;
    static sorvel::SetTable table;
    for (auto layout : {sorvel::SettingsLayout::Oldest, sorvel::SettingsLayout::Older,
                        sorvel::SettingsLayout::Current}) {
        sorvel::Settings settings;
        records.assign(sorvel::MaxSets, sorvel::ProtectedSet{});
        std::int32_t count = 0;
        (void)sorvel::decodeSettings(bytes, layout, settings, records, count);
        if (count < 0 || count > sorvel::MaxSets)
            __builtin_trap();
        table.clear();
        for (int i = 0; i < count; ++i) {
            if (!table.append(records[static_cast<std::size_t>(i)]))
                __builtin_trap();
        }
        (void)sorvel::encodeSettings(settings, table);
    }
    return 0;
}
