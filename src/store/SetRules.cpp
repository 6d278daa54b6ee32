/*
 * Compares set names regardless of letter case by decoding UTF-8 one code point at a time and
 * lowercasing each one, and uses that comparison to find a set by name and to check a set before
 * storeSet places it in the table.
 */
#include "store/SetRules.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>

namespace sorvel {

namespace {

// One code point of UTF-8 text, or the byte itself (marked) when the bytes
// there are not UTF-8.
std::uint32_t nextCodePoint(std::string_view text, std::size_t& i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The length comes from the lead byte: 0xxxxxxx is 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4; any
    // other byte gives 0 and is taken alone, marked.
    const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3
                                   : (c >> 3) == 0x1E ? 4 : 0;
    if (length <= 1 || i + length > text.size()) {
        ++i;
        return length == 1 ? c : 0x80000000u | c;
    }
    // The mask keeps the lead byte's payload bits: for "é" (C3 A9) it is 0x1F, giving 3, then (3
    // << 6) | 0x29 = 0xE9.
    std::uint32_t point = c & (0xFFu >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        // With a continuation byte missing, only the lead byte is consumed, so decoding resumes at
        // the byte after it.
        if ((next & 0xC0) != 0x80) {
            ++i;
            return 0x80000000u | c;
        }
        point = (point << 6) | (next & 0x3F);
    }
    i += length;
    return point;
}

// Simple case folding from the C library's Unicode tables, whatever locale
// the program runs in.
std::uint32_t folded(std::uint32_t point) {
    // Made once on first use; when C.UTF-8 cannot be made, only ASCII letters are folded.
    static const locale_t unicode = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    // Marked bytes keep bit 31 and so never equal a decoded code point, which has at most 21 bits.
    if ((point & 0x80000000u) != 0)
        return point;
    if (point < 0x80)
        return point >= 'A' && point <= 'Z' ? point - 'A' + 'a' : point;
    if (unicode == nullptr)
        return point;
    return static_cast<std::uint32_t>(::towlower_l(static_cast<wint_t>(point), unicode));
}

}  // namespace

bool sameSetName(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (folded(nextCodePoint(a, i)) != folded(nextCodePoint(b, j)))
            return false;
    }
    return i == a.size() && j == b.size();
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

std::size_t sameNamePrefix(std::string_view name, std::string_view prefix) {
    std::size_t i = 0, j = 0;
    while (j < prefix.size()) {
        // The length returned is counted in name's bytes, which can differ from prefix's size when
        // matching letters are encoded at different lengths.
        if (i == name.size() || folded(nextCodePoint(name, i)) != folded(nextCodePoint(prefix, j)))
            return std::string_view::npos;
    }
    return i;
}

int findSetByName(const SetTable& table, std::string_view name) {
    for (int i = 0; i < table.setCount(); ++i) {
        if (sameSetName(table.at(i).name.view(), name))
            return i;
    }
    return -1;
}

std::string checkSet(const SetTable& table, const ProtectedSet& set, int editIndex) {
    if (set.name.empty())
        return SetMessages::NoName;
    if (set.sourceFolder.empty())
        return SetMessages::NoSource;
    if (set.destinationCount <= 0)
        return SetMessages::NoDestination;
    // Only a new set must have a name of its own: a modified set may take
    // any name, another set's included.
    if (editIndex < 0 && findSetByName(table, set.name.view()) >= 0)
        return SetMessages::NameTaken;
    return std::string();
}

int storeSet(SetTable& table, const ProtectedSet& set, int editIndex) {
    if (editIndex < 0) {
        if (!table.append(set))
            return -1;
        return table.setCount() - 1;
    }
    return table.replace(editIndex, set) ? editIndex : -1;
}

bool asStoredFolder(std::string& folder) {
    // "" becomes "/" and "/home/a" becomes "/home/a/"; the result must stay under TextLength so
    // the terminator still fits.
    if (folder.empty() || folder.back() != '/')
        folder.push_back('/');
    return folder.size() < static_cast<std::size_t>(TextLength);
}

}  // namespace sorvel
