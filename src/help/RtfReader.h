#pragma once

#include <cstddef>
#include <string>

#include "help/RtfDocument.h"

namespace sorvel {

// Reads Rich Text Format fed in pieces of any size; finish() gives the
// document. Whatever the bytes are, it shows what it can make sense of and
// reports no error: nesting beyond a fixed depth, unbalanced braces, a cut
// file, huge numbers and \bin lengths past the end are all taken in stride.
// The work is bounded by the input: no recursion, no reading past it.
class RtfReader {
public:
    // Input beyond this many bytes is ignored.
    static constexpr std::size_t MaxInput = 32 * 1024 * 1024;

    void feed(const char* data, std::size_t size);
    RtfDocument finish();

private:
    std::string input_;
};

// Reads a whole document at once.
RtfDocument readRtf(const std::string& bytes);

}  // namespace sorvel
