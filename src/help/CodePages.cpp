/*
 * Turns text in the Windows code pages that RTF documents name into UTF-8. convertToUtf8 hands the
 * bytes to a per-thread CodePages object. That object opens one iconv converter per code page on
 * first use and keeps it for the thread's life. When no converter opens, it falls back to 1252 and
 * then to reading the bytes as Latin-1. appendUtf8 does the plain encoding of a single code point.
 */
#include "help/CodePages.h"

#include <iconv.h>

#include <cerrno>
#include <map>

namespace sorvel {

// Picks the 1 to 4 byte form by the point's size; 0xE9 gives 0xC3 (0xC0 | 0xE9 >> 6), then 0xA9
// (0x80 | 0x29). The point is encoded as given, with no range check here.
void appendUtf8(std::string& out, std::uint32_t point) {
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | (point >> 6));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += static_cast<char>(0xE0 | (point >> 12));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (point >> 18));
        out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

int codePageOfCharset(int charset) {
    static const std::map<int, int> pages = {
        {77, 10000}, {128, 932},  {129, 949},  {130, 1361}, {134, 936},  {136, 950},
        {161, 1253}, {162, 1254}, {163, 1258}, {177, 1255}, {178, 1256}, {186, 1257},
        {204, 1251}, {222, 874},  {238, 1250}, {255, 437},  {2, 1252}};
    const auto it = pages.find(charset);
    return it == pages.end() ? 0 : it->second;
}

namespace {

// Lists the pages iconv knows under other spellings; every other page becomes "CP" and its number,
// so 437 gives "CP437".
std::string iconvName(int codePage) {
    switch (codePage) {
        case 10000:
            return "MACINTOSH";
        case 936:
            return "GBK";
        case 950:
            return "BIG5";
        case 1361:
            return "JOHAB";
        case 65001:
            return "UTF-8";
        case 20127:
            return "ASCII";
        default:
            return "CP" + std::to_string(codePage);
    }
}

// Converts bytes of a code page to UTF-8 with the C library's tables.
class CodePages {
public:
    ~CodePages() {
        for (auto& [page, cd] : converters_) {
            if (cd != reinterpret_cast<iconv_t>(-1))
                iconv_close(cd);
        }
    }

    void convert(int codePage, std::string input, std::string& out) {
        iconv_t cd = converter(codePage);
        if (cd == reinterpret_cast<iconv_t>(-1))
            cd = converter(1252);
        if (cd == reinterpret_cast<iconv_t>(-1)) {
            for (unsigned char c : input)
                appendUtf8(out, c);  // Latin-1, as a last resort
            return;
        }
        // Resets the shift state a cached converter may still carry from the previous call.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* in = input.data();
        std::size_t inLeft = input.size();
        char buffer[1024];
        while (inLeft > 0) {
            char* to = buffer;
            std::size_t toLeft = sizeof buffer;
            // iconv advances in, inLeft, to and toLeft as it goes, and what it wrote is appended
            // even when it stops early. E2BIG only means the buffer filled, so the loop runs again
            // with an empty one.
            const std::size_t done = iconv(cd, &in, &inLeft, &to, &toLeft);
            out.append(buffer, static_cast<std::size_t>(to - buffer));
            if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
                // A byte the code page has no character for, or a sequence cut short.
                out += "\xEF\xBF\xBD";  // U+FFFD
                // Skipping one byte and retrying makes each bad byte cost one U+FFFD while the
                // rest still converts.
                ++in;
                --inLeft;
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
            }
        }
    }

private:
    iconv_t converter(int codePage) {
        const auto it = converters_.find(codePage);
        if (it != converters_.end())
            return it->second;
        iconv_t cd = iconv_open("UTF-8", iconvName(codePage).c_str());
        // A failed open is stored too, so an unknown page is tried once per thread and then goes
        // straight to 1252.
        converters_[codePage] = cd;
        return cd;
    }

    std::map<int, iconv_t> converters_;
};

}  // namespace

void convertToUtf8(int codePage, std::string bytes, std::string& out) {
    // Opening a converter costs more than most documents take to read: each
    // thread keeps the ones it opened.
    thread_local CodePages pages;
    pages.convert(codePage, std::move(bytes), out);
}

}  // namespace sorvel
