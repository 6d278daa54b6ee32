#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace sorvel {

constexpr int MaxSets = 32;
constexpr int MaxDestinations = 32;
constexpr int MaxExclusions = 32;
constexpr int TextLength = 256;  // every name and path buffer, terminator included

// A fixed text buffer of TextLength bytes holding at most 255 characters. It
// keeps the bytes after the terminator as they were read, so that a settings
// file is written back as it was loaded.
class Text {
public:
    Text() { bytes_.fill(0); }

    // Replaces the text. Refuses (and keeps the old text) one that does not
    // fit or holds a NUL byte.
    bool assign(std::string_view text);
    std::string_view view() const;
    std::string str() const { return std::string(view()); }
    bool empty() const { return bytes_[0] == '\0'; }

    // The raw buffer, as stored in the settings file and kept byte for byte.
    // A buffer without a terminator in its first 255 bytes holds a text of
    // 255 bytes.
    const std::array<char, TextLength>& bytes() const { return bytes_; }
    void fromBytes(const char* data, std::size_t size);

    friend bool operator==(const Text& a, const Text& b) { return a.view() == b.view(); }

private:
    std::array<char, TextLength> bytes_;
};

struct ProtectedSet {
    Text name;
    Text sourceFolder;
    std::int32_t includeSubfolders = 0;
    std::int32_t deleteOrphans = 0;
    std::array<std::uint8_t, 80> reserved{};
    std::int32_t destinationCount = 0;
    std::array<Text, MaxDestinations> destinations;
    std::int32_t exclusionCount = 0;
    std::array<Text, MaxExclusions> exclusions;

    // Appends to a list; false when it is full or the text does not fit.
    bool addDestination(std::string_view path);
    bool addExclusion(std::string_view path);
};

// Copies everything that makes up a set from one record to another: name,
// source, both flags and the valid entries of both lists. The reserved bytes
// belong to the record's place in the table and stay.
void copySetContent(ProtectedSet& to, const ProtectedSet& from);

}  // namespace sorvel
