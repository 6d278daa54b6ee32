/*
 * Parses RTF in one pass over the collected bytes into paragraphs of formatted UTF-8 runs. The run
 * loop sends braces to openGroup and closeGroup, backslashes to the control-sequence path and
 * other bytes to textByte. Group state is copied onto an explicit stack at each brace. Text bytes
 * wait in a buffer tagged with their code page until flushBytes converts them. Every handler
 * flushes before changing state, so buffered bytes keep the format they were read under.
 */
#include "help/RtfReader.h"

#include "help/CodePages.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string_view>

namespace sorvel {

namespace {

// Groups deeper than this keep the state of the deepest one.
constexpr std::size_t MaxDepth = 200;
constexpr int MaxUnicodeSkip = 16;
constexpr std::string_view Replacement = "\xEF\xBF\xBD";

enum class Destination { Text, Skip, FontTable, ColourTable, FieldInstruction };

struct GroupState {
    RtfCharacterFormat chars;  // fontName, colours and link resolved on output
    int font = -1;
    int colour = -1;
    int background = -1;
    std::string link;
    RtfParagraphFormat paragraph;
    int unicodeSkip = 1;
    Destination destination = Destination::Text;
};

struct Font {
    std::string name;
    int codePage = 0;  // 0: the document's
    bool named = false;  // its ';' was read
};

class Parser {
public:
    explicit Parser(std::string_view input) : in_(input) {}

    // Raw CR and LF are dropped; only an escaped one ends a paragraph. At the end the buffer is
    // flushed, and a last paragraph with no \par is still kept with the format then in effect.
    RtfDocument run() {
        while (pos_ < in_.size()) {
            const char c = in_[pos_];
            if (c == '{') {
                ++pos_;
                openGroup();
            } else if (c == '}') {
                ++pos_;
                closeGroup();
            } else if (c == '\\') {
                ++pos_;
                controlSequence();
            } else if (c == '\r' || c == '\n') {
                ++pos_;
            } else {
                ++pos_;
                textByte(static_cast<unsigned char>(c));
            }
        }
        flushBytes();
        if (!paragraph_.runs.empty()) {
            paragraph_.format = state_.paragraph;
            document_.paragraphs.push_back(std::move(paragraph_));
        }
        return std::move(document_);
    }

private:
    void openGroup() {
        flushBytes();
        skipChars_ = 0;
        // Past MaxDepth nothing is pushed; overflow_ counts those opens so their closing braces
        // are absorbed first, and the state at the limit stays in force.
        if (stack_.size() >= MaxDepth) {
            ++overflow_;
            return;
        }
        stack_.push_back(state_);
    }

    void closeGroup() {
        flushBytes();
        skipChars_ = 0;
        ignorableNext_ = false;
        if (overflow_ > 0) {
            --overflow_;
            return;
        }
        if (stack_.empty())
            return;  // one brace too many: ignored
        // The instruction is complete only when its group closes; its target goes to fieldLink_
        // before the outer state returns, ready for the \fldrslt group that follows.
        if (state_.destination == Destination::FieldInstruction)
            fieldLink_ = hyperlinkTarget(fieldInstruction_);
        state_ = std::move(stack_.back());
        stack_.pop_back();
    }

    // word + 9 is just past the keyword. ' HYPERLINK "page two" \o tip' gives 'page two', and
    // 'HYPERLINK target x' gives 'target'. An unclosed quote takes the rest of the string. With no
    // keyword or nothing after it, the result is empty.
    static std::string hyperlinkTarget(const std::string& instruction) {
        const std::size_t word = instruction.find("HYPERLINK");
        if (word == std::string::npos)
            return std::string();
        std::size_t start = instruction.find_first_not_of(' ', word + 9);
        if (start == std::string::npos)
            return std::string();
        if (instruction[start] == '"') {
            const std::size_t end = instruction.find('"', start + 1);
            return instruction.substr(start + 1, end == std::string::npos ? std::string::npos
                                                                          : end - start - 1);
        }
        const std::size_t end = instruction.find(' ', start);
        return instruction.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }

    // A backslash at the very end is dropped. Letters start a control word, \' a hex byte, and \*
    // only flags the next word as ignorable. Any other character is a one-character control
    // symbol.
    void controlSequence() {
        if (pos_ >= in_.size())
            return;
        const char c = in_[pos_];
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            controlWord();
            return;
        }
        ++pos_;
        if (c == '\'') {
            hexByte();
            return;
        }
        if (c == '*') {
            ignorableNext_ = true;
            return;
        }
        flushBytes();
        if (skipChars_ > 0) {
            --skipChars_;
            return;
        }
        switch (c) {
            case '~':
                emit("\xC2\xA0");
                break;
            case '_':
                emit("\xE2\x80\x91");
                break;
            case '{':
            case '}':
            case '\\':
                textByte(static_cast<unsigned char>(c));
                break;
            case '\r':
            case '\n':
                endParagraph();
                break;
            default:
                break;  // \- (an optional hyphen) and the unknown
        }
    }

    // Reads up to two hex digits: \'e9 gives byte 0xE9, later read in the current text code page.
    // \'4x gives 0x04 and leaves x as text, and \' with no digit gives nothing.
    void hexByte() {
        auto hex = [](char h) {
            return h >= '0' && h <= '9'   ? h - '0'
                   : h >= 'a' && h <= 'f' ? h - 'a' + 10
                   : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                          : -1;
        };
        int value = 0;
        int digits = 0;
        while (digits < 2 && pos_ < in_.size() && hex(in_[pos_]) >= 0) {
            value = value * 16 + hex(in_[pos_]);
            ++pos_;
            ++digits;
        }
        if (digits > 0)
            textByte(static_cast<unsigned char>(value));
    }

    // All letters are consumed but at most 32 are kept. The digits saturate at 2^40, so no input
    // overflows, and the int parameter is the signed value clamped to int range. For example,
    // \fs99999999999 gives 2147483647, which \fs then clamps to 3276. A '-' with no digits leaves
    // hasParameter false.
    void controlWord() {
        std::string word;
        while (pos_ < in_.size() && ((in_[pos_] >= 'a' && in_[pos_] <= 'z') ||
                                     (in_[pos_] >= 'A' && in_[pos_] <= 'Z'))) {
            if (word.size() < 32)
                word += in_[pos_];
            ++pos_;
        }
        bool negative = false;
        if (pos_ < in_.size() && in_[pos_] == '-') {
            negative = true;
            ++pos_;
        }
        bool hasParameter = false;
        std::int64_t value = 0;
        while (pos_ < in_.size() && in_[pos_] >= '0' && in_[pos_] <= '9') {
            hasParameter = true;
            value = std::min<std::int64_t>(value * 10 + (in_[pos_] - '0'), 1LL << 40);
            ++pos_;
        }
        // A space ends the word and belongs to it.
        if (pos_ < in_.size() && in_[pos_] == ' ')
            ++pos_;
        const std::int64_t wide = negative ? -value : value;
        const int parameter =
            static_cast<int>(std::clamp<std::int64_t>(wide, -2147483647 - 1, 2147483647));
        dispatch(word, hasParameter, parameter, wide);
    }

    void dispatch(const std::string& word, bool hasParameter, int parameter, std::int64_t wide) {
        flushBytes();
        if (word == "bin") {
            // Raw bytes, as many as said, and never past the end.
            const auto left = static_cast<std::int64_t>(in_.size() - pos_);
            pos_ += static_cast<std::size_t>(std::clamp<std::int64_t>(wide, 0, left));
            return;
        }
        if (ignorableNext_) {
            ignorableNext_ = false;
            if (word != "fldinst") {
                state_.destination = Destination::Skip;
                return;
            }
        }
        if (destinationWord(word))
            return;
        if (state_.destination == Destination::FontTable) {
            fontTableWord(word, parameter);
            return;
        }
        if (state_.destination == Destination::ColourTable) {
            colourTableWord(word, parameter);
            return;
        }
        if (state_.destination == Destination::Skip ||
            state_.destination == Destination::FieldInstruction) {
            return;
        }
        if (word == "u") {
            unicodeCharacter(parameter);
            return;
        }
        if (skipChars_ > 0) {
            --skipChars_;
            return;
        }
        if (!documentWord(word, hasParameter, parameter) &&
            !characterWord(word, hasParameter, parameter)) {
            paragraphWord(word, parameter);
        }
    }

    // Returns true when the word set a destination or took part in a hyperlink field. \field
    // clears the old target, and the fldinst group yields fieldLink_ when it closes. \fldrslt
    // copies that target into its group, so the result text carries the link until that group
    // closes. The listed groups are skipped with everything in them.
    bool destinationWord(const std::string& word) {
        static const char* const skipped[] = {
            "stylesheet", "info",     "pict",      "object",       "header",    "headerl",
            "headerr",    "headerf",  "footer",    "footerl",      "footerr",   "footerf",
            "footnote",   "annotation", "themedata", "colorschememapping", "latentstyles",
            "datastore",  "listtable", "listoverridetable", "rsidtbl", "generator",
            "xmlnstbl",   "mmathPr",  "pgdsctbl",  "filetbl",      "revtbl",    "nonshppict",
            "userprops",  "docvar",   "bkmkstart", "bkmkend",      "template",  "xe",
            "tc",         "atnid",    "atnauthor", "shp",          "shpinst",   "sp"};
        if (word == "fonttbl") {
            state_.destination = Destination::FontTable;
        } else if (word == "colortbl") {
            state_.destination = Destination::ColourTable;
            colourSet_ = false;
            pendingColour_ = RtfColour{};
        } else if (word == "fldinst") {
            state_.destination = Destination::FieldInstruction;
            fieldInstruction_.clear();
        } else if (word == "fldrslt") {
            state_.link = fieldLink_;
        } else if (word == "field") {
            fieldLink_.clear();
        } else if (std::find(std::begin(skipped), std::end(skipped), word) != std::end(skipped)) {
            state_.destination = Destination::Skip;
        } else {
            return false;
        }
        return true;
    }

    // \fN opens entry N, replacing any earlier one of that number, and font_ stays on it for the
    // words and name bytes that follow. Whichever of \fcharset and \cpg comes later sets the page.
    void fontTableWord(const std::string& word, int parameter) {
        if (word == "f") {
            font_ = parameter;
            fonts_[font_] = Font{};
        } else if (word == "fcharset" && font_ >= 0) {
            fonts_[font_].codePage = codePageOfCharset(parameter);
        } else if (word == "cpg" && font_ >= 0) {
            fonts_[font_].codePage = parameter;
        }
    }

    // colourSet_ records that the pending entry got a channel, so a bare ';' yields no colour:
    // '{\colortbl ;\red255\green0\blue0;}' gives colours_[0] empty and colours_[1] = (255, 0, 0).
    void colourTableWord(const std::string& word, int parameter) {
        const auto channel = static_cast<std::uint8_t>(std::clamp(parameter, 0, 255));
        if (word == "red") {
            pendingColour_.red = channel;
        } else if (word == "green") {
            pendingColour_.green = channel;
        } else if (word == "blue") {
            pendingColour_.blue = channel;
        } else {
            return;
        }
        colourSet_ = true;
    }

    bool documentWord(const std::string& word, bool hasParameter, int parameter) {
        if (word == "ansicpg" && hasParameter) {
            codePage_ = parameter;
        } else if (word == "ansi") {
            codePage_ = 1252;
        } else if (word == "mac") {
            codePage_ = 10000;
        } else if (word == "pc") {
            codePage_ = 437;
        } else if (word == "pca") {
            codePage_ = 850;
        } else if (word == "deff") {
            defaultFont_ = parameter;
        } else if (word == "uc") {
            state_.unicodeSkip = std::clamp(parameter, 0, MaxUnicodeSkip);
        } else {
            return false;
        }
        return true;
    }

    // A toggle is on with no parameter or a nonzero one, so \b and \b1 set bold and \b0 clears it.
    // Font and colour words store only indices, which resolvedFormat looks up when text is
    // emitted.
    bool characterWord(const std::string& word, bool hasParameter, int parameter) {
        RtfCharacterFormat& f = state_.chars;
        const bool on = !hasParameter || parameter != 0;
        if (word == "b") {
            f.bold = on;
        } else if (word == "i") {
            f.italic = on;
        } else if (word == "ul" || word == "uld" || word == "uldb" || word == "ulw" ||
                   word == "uldash" || word == "ulth" || word == "ulwave") {
            f.underline = on;
        } else if (word == "ulnone") {
            f.underline = false;
        } else if (word == "strike") {
            f.strike = on;
        } else if (word == "super") {
            f.script = 1;
        } else if (word == "sub") {
            f.script = -1;
        } else if (word == "nosupersub") {
            f.script = 0;
        } else if (word == "plain") {
            f = RtfCharacterFormat{};
            state_.font = -1;
            state_.colour = -1;
            state_.background = -1;
        } else if (word == "fs") {
            f.halfPoints = hasParameter ? std::clamp(parameter, 2, 3276) : 24;
        } else if (word == "f") {
            state_.font = parameter;
        } else if (word == "cf") {
            state_.colour = parameter;
        } else if (word == "highlight" || word == "cb") {
            state_.background = parameter;
        } else {
            return false;
        }
        return true;
    }

    // Paragraph format is read only when the paragraph ends, so the words last in effect apply to
    // the whole paragraph; \pard leaves character format alone.
    void paragraphWord(const std::string& word, int parameter) {
        RtfParagraphFormat& p = state_.paragraph;
        const int twips = std::clamp(parameter, -31680, 31680);
        static const std::map<std::string, std::string_view> symbols = {
            {"emdash", "\xE2\x80\x94"},   {"endash", "\xE2\x80\x93"},
            {"bullet", "\xE2\x80\xA2"},   {"lquote", "\xE2\x80\x98"},
            {"rquote", "\xE2\x80\x99"},   {"ldblquote", "\xE2\x80\x9C"},
            {"rdblquote", "\xE2\x80\x9D"}, {"line", "\xE2\x80\xA8"},
            {"tab", "\t"},
        };
        if (const auto symbol = symbols.find(word); symbol != symbols.end()) {
            emit(symbol->second);
        } else if (word == "par") {
            endParagraph();
        } else if (word == "cell" || word == "nestcell") {
            // A table row reads as one paragraph, its cells apart by a tab.
            emit("\t");
        } else if (word == "row" || word == "nestrow") {
            endRow();
        } else if (word == "pard") {
            p = RtfParagraphFormat{};
        } else if (word == "ql") {
            p.alignment = RtfAlignment::Left;
        } else if (word == "qc") {
            p.alignment = RtfAlignment::Centre;
        } else if (word == "qr") {
            p.alignment = RtfAlignment::Right;
        } else if (word == "qj") {
            p.alignment = RtfAlignment::Justified;
        } else if (word == "li") {
            p.leftIndent = twips;
        } else if (word == "ri") {
            p.rightIndent = twips;
        } else if (word == "fi") {
            p.firstIndent = twips;
        } else if (word == "sb") {
            p.spaceBefore = twips;
        } else if (word == "sa") {
            p.spaceAfter = twips;
        }
        // Anything else is left out, the text around it kept.
    }

    void unicodeCharacter(int parameter) {
        std::uint32_t point = static_cast<std::uint32_t>(parameter < 0 ? parameter + 65536 : parameter);
        skipChars_ = state_.unicodeSkip;
        if (point >= 0xD800 && point <= 0xDBFF) {
            if (highSurrogate_ != 0)
                emit(Replacement);
            highSurrogate_ = point;
            return;
        }
        if (point >= 0xDC00 && point <= 0xDFFF) {
            if (highSurrogate_ == 0) {
                emit(Replacement);
                return;
            }
            point = 0x10000 + ((highSurrogate_ - 0xD800) << 10) + (point - 0xDC00);
            highSurrogate_ = 0;
        }
        if (point > 0x10FFFF || point == 0)
            point = 0xFFFD;
        std::string text;
        appendUtf8(text, point);
        emit(text);
    }

    void textByte(unsigned char c) {
        if (skipChars_ > 0) {
            --skipChars_;
            return;
        }
        switch (state_.destination) {
            case Destination::Text:
                break;
            case Destination::FontTable:
                if (font_ >= 0 && !fonts_[font_].named) {
                    Font& font = fonts_[font_];
                    if (c == ';')
                        font.named = true;
                    else if (font.name.size() < 256 && (c != ' ' || !font.name.empty()))
                        font.name += static_cast<char>(c);
                }
                return;
            case Destination::ColourTable:
                if (c == ';') {
                    colours_.push_back(colourSet_ ? std::optional<RtfColour>(pendingColour_)
                                                  : std::nullopt);
                    colourSet_ = false;
                    pendingColour_ = RtfColour{};
                }
                return;
            case Destination::FieldInstruction:
                if (fieldInstruction_.size() < 4096)
                    fieldInstruction_ += static_cast<char>(c);
                return;
            case Destination::Skip:
                return;
        }
        const int page = textCodePage();
        if (!pendingBytes_.empty() && page != pendingCodePage_)
            flushBytes();
        pendingCodePage_ = page;
        pendingBytes_ += static_cast<char>(c);
    }

    // The group's font, or \deff when none is set, decides; a font without a page, or no such
    // font, uses the document page (1252 until set).
    int textCodePage() const {
        const int font = state_.font >= 0 ? state_.font : defaultFont_;
        const auto it = fonts_.find(font);
        return it != fonts_.end() && it->second.codePage != 0 ? it->second.codePage : codePage_;
    }

    // With nothing buffered it does nothing, so callers may flush before every change at no cost.
    void flushBytes() {
        if (pendingBytes_.empty())
            return;
        std::string text;
        convertToUtf8(pendingCodePage_, std::move(pendingBytes_), text);
        pendingBytes_.clear();
        emit(text);
    }

    // Turns GroupState's indices into values. A background index of 0 means none, while colour 0
    // is looked up, so an empty first entry gives the default colour. Out-of-range indices give no
    // colour, and an unknown font leaves the name empty.
    RtfCharacterFormat resolvedFormat() const {
        RtfCharacterFormat f = state_.chars;
        const int font = state_.font >= 0 ? state_.font : defaultFont_;
        if (const auto it = fonts_.find(font); it != fonts_.end())
            f.fontName = it->second.name;
        auto colourAt = [this](int index) -> std::optional<RtfColour> {
            if (index < 0 || static_cast<std::size_t>(index) >= colours_.size())
                return std::nullopt;
            return colours_[static_cast<std::size_t>(index)];
        };
        f.colour = colourAt(state_.colour);
        f.background = state_.background > 0 ? colourAt(state_.background) : std::nullopt;
        f.link = state_.link;
        return f;
    }

    // A high surrogate still waiting when other text arrives becomes U+FFFD first; highSurrogate_
    // is cleared before that call so it stops there. Text joins the last run when the resolved
    // format is equal.
    void emit(std::string_view text) {
        if (state_.destination != Destination::Text || text.empty())
            return;
        if (highSurrogate_ != 0 && text != Replacement) {
            highSurrogate_ = 0;
            emit(Replacement);
        }
        const RtfCharacterFormat format = resolvedFormat();
        if (paragraph_.runs.empty() || !(paragraph_.runs.back().format == format))
            paragraph_.runs.push_back(RtfRun{std::string(), format});
        paragraph_.runs.back().text.append(text);
    }

    // Ends a table row: the tab after its last cell goes, and the row is a
    // paragraph of its own, apart from the text that follows the table.
    void endRow() {
        flushBytes();
        if (state_.destination != Destination::Text)
            return;
        if (!paragraph_.runs.empty() && paragraph_.runs.back().text.ends_with('\t')) {
            paragraph_.runs.back().text.pop_back();
            if (paragraph_.runs.back().text.empty())
                paragraph_.runs.pop_back();
        }
        endParagraph();
    }

    // The paragraph takes the format in effect at its end; in a non-text destination nothing ends.
    void endParagraph() {
        flushBytes();
        if (state_.destination != Destination::Text)
            return;
        paragraph_.format = state_.paragraph;
        document_.paragraphs.push_back(std::move(paragraph_));
        paragraph_ = RtfParagraph{};
    }

    // A view of RtfReader::input_, which finish keeps alive until run returns.
    std::string_view in_;
    std::size_t pos_ = 0;
    std::vector<GroupState> stack_;
    GroupState state_;
    std::size_t overflow_ = 0;
    bool ignorableNext_ = false;
    int skipChars_ = 0;
    std::uint32_t highSurrogate_ = 0;
    int codePage_ = 1252;
    int defaultFont_ = 0;
    std::map<int, Font> fonts_;
    int font_ = -1;
    std::vector<std::optional<RtfColour>> colours_;
    RtfColour pendingColour_;
    bool colourSet_ = false;
    std::string fieldInstruction_;
    std::string fieldLink_;
    std::string pendingBytes_;
    int pendingCodePage_ = 1252;
    RtfParagraph paragraph_;
    RtfDocument document_;
};

}  // namespace

std::string RtfParagraph::text() const {
    std::string all;
    for (const RtfRun& run : runs)
        all += run.text;
    return all;
}

std::string RtfDocument::text() const {
    std::string all;
    for (const RtfParagraph& paragraph : paragraphs)
        all += paragraph.text() + "\n";
    return all;
}

void RtfReader::feed(const char* data, std::size_t size) {
    // The min keeps the subtraction from going below zero; bytes past MaxInput are dropped with no
    // error.
    const std::size_t room = MaxInput - std::min(MaxInput, input_.size());
    input_.append(data, std::min(size, room));
}

RtfDocument RtfReader::finish() {
    // Parsing happens only here, over all fed bytes at once; clearing lets the reader take a new
    // document.
    RtfDocument document = Parser(input_).run();
    input_.clear();
    return document;
}

RtfDocument readRtf(const std::string& bytes) {
    RtfReader reader;
    reader.feed(bytes.data(), bytes.size());
    return reader.finish();
}

}  // namespace sorvel
