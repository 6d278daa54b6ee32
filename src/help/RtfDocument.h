#pragma once

// A Rich Text Format document as the help viewer shows it: paragraphs of
// formatted runs of UTF-8 text. Read by RtfReader; turned into something a
// window can show elsewhere.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sorvel {

struct RtfColour {
    std::uint8_t red = 0, green = 0, blue = 0;
    friend bool operator==(const RtfColour&, const RtfColour&) = default;
};

struct RtfCharacterFormat {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    int script = 0;           // 1 superscript, -1 subscript
    int halfPoints = 24;      // \fs
    std::string fontName;     // "" for the viewer's own font
    std::optional<RtfColour> colour;      // \cf; none: the default colour
    std::optional<RtfColour> background;  // \highlight, \cb
    std::string link;         // the target of a hyperlink field, or ""
    friend bool operator==(const RtfCharacterFormat&, const RtfCharacterFormat&) = default;
};

enum class RtfAlignment { Left, Centre, Right, Justified };

struct RtfParagraphFormat {
    RtfAlignment alignment = RtfAlignment::Left;
    int leftIndent = 0;   // twips
    int rightIndent = 0;
    int firstIndent = 0;
    int spaceBefore = 0;
    int spaceAfter = 0;
    friend bool operator==(const RtfParagraphFormat&, const RtfParagraphFormat&) = default;
};

struct RtfRun {
    std::string text;  // UTF-8; '\t' for a tab, U+2028 for a line break
    RtfCharacterFormat format;
};

struct RtfParagraph {
    RtfParagraphFormat format;
    std::vector<RtfRun> runs;
    std::string text() const;
};

struct RtfDocument {
    std::vector<RtfParagraph> paragraphs;
    // The text, one paragraph a line.
    std::string text() const;
};

}  // namespace sorvel
