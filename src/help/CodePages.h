#pragma once

#include <cstdint>
#include <string>

// Text in the code pages RTF documents name, as UTF-8.

namespace sorvel {

void appendUtf8(std::string& out, std::uint32_t point);

// The code page a font's \fcharset stands for; 0 when it names none (the
// document's own code page applies).
int codePageOfCharset(int charset);

// Appends bytes of a Windows code page to out as UTF-8, through the C
// library's iconv; a byte the code page has no character for gives U+FFFD.
// An unknown code page is read as 1252.
void convertToUtf8(int codePage, std::string bytes, std::string& out);

}  // namespace sorvel
