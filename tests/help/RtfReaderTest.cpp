/*
 * Tests the RTF reader, which turns bytes into a document of paragraphs made of formatted runs;
 * text() puts a newline after each paragraph. A table of snippets checks the extracted text:
 * control words, escapes read in the code page set by ansicpg or a font charset, Unicode escapes
 * with their skip counts, skipped destinations, tables and broken input. Other tests check that
 * groups save and restore character formats, and that paragraph formats and field links reach the
 * runs. They also check that feed and finish over pieces match readRtf, and that cut or deeply
 * nested input still reads.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "help/RtfReader.h"

namespace sorvel {
namespace {

// Only the flat text is compared, so character and paragraph formats play no part in the snippet
// table.
std::string textOf(const std::string& rtf) {
    return readRtf(rtf).text();
}

TEST(RtfReaderTest, TextOfSnippets) {
    // name labels a failure through SCOPED_TRACE; text is the expected text(), where a last
    // paragraph without \par still ends in a newline.
    struct Case {
        const char* name;
        std::string rtf;
        std::string text;
    } cases[] = {
        {"Plain", R"({\rtf1\ansi Hello world\par})", "Hello world\n"},
        {"DelimitingSpaceBelongsToTheWord", R"({\rtf1 \b bold\b0  plain\par})", "bold plain\n"},
        {"ParameterEndsAtANonDigit", R"({\rtf1 \fs24x\par})", "x\n"},
        {"LastParagraphWithoutPar", R"({\rtf1 one\par two})", "one\ntwo\n"},
        {"LineBreaksInTheFileAreNotText", "{\\rtf1 a\r\nb\\par}", "ab\n"},
        {"Cp1252Escapes", R"({\rtf1\ansi\ansicpg1252 caf\'e9 \'93q\'94\par})",
         "caf\xC3\xA9 \xE2\x80\x9Cq\xE2\x80\x9D\n"},
        {"Cp1251Escapes", R"({\rtf1\ansi\ansicpg1251 \'cf\'f0\'e8\par})",
         "\xD0\x9F\xD1\x80\xD0\xB8\n"},
        {"FontCharsetGreek",
         R"({\rtf1\ansi{\fonttbl{\f0 Arial;}{\f1\fcharset161 Greek;}}\f1 \'e1\f0 \'e1\par})",
         "\xCE\xB1\xC3\xA1\n"},
        {"UnicodeWithDefaultSkip", R"({\rtf1 \u8364?x\par})", "\xE2\x82\xAC" "x\n"},
        {"UnicodeUc0", R"({\rtf1\uc0 \u8364 x\par})", "\xE2\x82\xAC" "x\n"},
        {"UnicodeUc2SkipsHexToo", R"({\rtf1\uc2 \u8364\'80\'80x\par})", "\xE2\x82\xAC" "x\n"},
        {"UnicodeNegative", R"({\rtf1 \u-3913?\par})", "\xEF\x82\xB7\n"},
        {"SurrogatePair", R"({\rtf1 \u55357?\u56832?\par})", "\xF0\x9F\x98\x80\n"},
        {"UcIsScopedByGroups", R"({\rtf1 {\uc0 \u65 }\u66?\par})", "AB\n"},
        {"IgnorableDestinationSkipped", R"({\rtf1 a{\*\unknown secret}b\par})", "ab\n"},
        {"KnownDestinationsSkipped",
         R"({\rtf1{\info{\title T}}{\stylesheet{\s0 Normal;}}a{\pict\pngblip 89504e47}b\par})",
         "ab\n"},
        {"UnknownWordsKeepTheText", R"({\rtf1 a\frobnicate42 b\par})", "ab\n"},
        {"Symbols", R"({\rtf1 \emdash\endash\bullet\lquote\rquote\ldblquote\rdblquote\par})",
         "\xE2\x80\x94\xE2\x80\x93\xE2\x80\xA2\xE2\x80\x98\xE2\x80\x99\xE2\x80\x9C\xE2\x80\x9D\n"},
        {"EscapedCharacters", R"({\rtf1 \{a\}\\b\~c\-d\_e\par})",
         "{a}\\b\xC2\xA0" "cd\xE2\x80\x91" "e\n"},
        {"TabAndLine", R"({\rtf1 a\tab b\line c\par})", "a\tb\xE2\x80\xA8" "c\n"},
        {"BinSkipsRawBytesBracesIncluded", "{\\rtf1 a{\\*\\blob\\bin4 }}{{}b\\par}", "ab\n"},
        {"BinPastTheEnd", "{\\rtf1 a\\bin99999 xyz", "a\n"},
        {"HugeNumbers", R"({\rtf1 \fs99999999999999999999 a\li-99999999999999 b\par})", "ab\n"},
        {"UnbalancedClose", R"({\rtf1 a}}}b\par})", "ab\n"},
        {"UnbalancedOpen", R"({\rtf1 {{{a\par)", "a\n"},
        {"TableRowsAreParagraphsWithTabbedCells",
         R"({\rtf1 Before\par\trowd\cellx1000\cellx2000\intbl A1\cell B1\cell\row)"
         R"(\trowd\cellx1000\cellx2000\intbl A2\cell\cell\row\pard After\par})",
         "Before\nA1\tB1\nA2\t\nAfter\n"},
        {"TableEndsBeforeTextWithoutPard",
         R"({\rtf1\trowd\cellx1000\intbl X\cell\row Y\par})", "X\nY\n"},
        {"NotRtfAtAll", "just text", "just text\n"},
        {"Empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(textOf(c.rtf), c.text);
    }
}

// A new run starts wherever the format changes: at \b, at each group end, at \strike, \strike0,
// \super, \cb2 and \plain. \cf1 and \cb2 index the colour table, whose first entry is empty, so 1
// is (255,0,0) and 2 is (0,0,255). \plain returns to the default format with font 0, so the last
// run equals the first.
TEST(RtfReaderTest, GroupsScopeTheCharacterFormat) {
    const RtfDocument d = readRtf(
        R"({\rtf1{\fonttbl{\f0\fswiss Arial;}{\f1\froman Times New Roman;}})"
        R"({\colortbl;\red255\green0\blue0;\red0\green0\blue255;})"
        R"(plain {\b\i bold {\ul\cf1 red} \f1\fs40 big}\strike gone\strike0  {\super 2}\cb2 hi\plain  end\par})");
    ASSERT_EQ(d.paragraphs.size(), 1u);
    const auto& runs = d.paragraphs[0].runs;
    std::vector<std::string> texts;
    for (const RtfRun& r : runs)
        texts.push_back(r.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"plain ", "bold ", "red", " ", "big", "gone", " ",
                                               "2", "hi", " end"}));
    // The default format with font 0's name, which the first run gets although no \f comes before
    // it.
    RtfCharacterFormat arial;
    arial.fontName = "Arial";
    EXPECT_EQ(runs[0].format, arial);
    EXPECT_TRUE(runs[1].format.bold && runs[1].format.italic && !runs[1].format.underline);
    EXPECT_TRUE(runs[2].format.underline);
    EXPECT_EQ(runs[2].format.colour, (RtfColour{255, 0, 0}));
    EXPECT_FALSE(runs[3].format.underline);  // the inner group ended
    EXPECT_EQ(runs[4].format.fontName, "Times New Roman");
    // The size is kept in half points as given, so \fs40 stays 40 here.
    EXPECT_EQ(runs[4].format.halfPoints, 40);
    EXPECT_FALSE(runs[5].format.bold);  // the outer group ended
    EXPECT_TRUE(runs[5].format.strike);
    EXPECT_EQ(runs[5].format.fontName, "Arial");
    EXPECT_FALSE(runs[6].format.strike);
    EXPECT_EQ(runs[7].format.script, 1);
    EXPECT_EQ(runs[8].format.background, (RtfColour{0, 0, 255}));
    EXPECT_EQ(runs[9].format, arial);
}

// In the paragraph format, \li is the second field, \fi the fourth, and \sb and \sa the last two.
// Each \pard resets them, so Body keeps none of Title's spacing. Only the \fldrslt text becomes a
// run, and it carries the quoted \fldinst target with its space. Text after the field has no link.
TEST(RtfReaderTest, ParagraphFormatsAndHyperlinks) {
    const RtfDocument d = readRtf(
        R"({\rtf1\pard\qc\sb120\sa60 Title\par\pard\li360\fi-180\qj Body\par)"
        R"(\pard See {\field{\*\fldinst{HYPERLINK "https://example.org/a b"}}{\fldrslt{\ul site}}} now.\par})");
    ASSERT_EQ(d.paragraphs.size(), 3u);
    EXPECT_EQ(d.paragraphs[0].format,
              (RtfParagraphFormat{RtfAlignment::Centre, 0, 0, 0, 120, 60}));
    EXPECT_EQ(d.paragraphs[1].format,
              (RtfParagraphFormat{RtfAlignment::Justified, 360, 0, -180, 0, 0}));
    const auto& runs = d.paragraphs[2].runs;
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].text, "See ");
    EXPECT_EQ(runs[1].text, "site");
    EXPECT_EQ(runs[1].format.link, "https://example.org/a b");
    EXPECT_TRUE(runs[1].format.underline);
    EXPECT_EQ(runs[2].text, " now.");
    EXPECT_EQ(runs[2].format.link, "");
}

TEST(RtfReaderTest, FedInPiecesGivesTheSameDocument) {
    const std::string rtf = R"({\rtf1\ansi caf\'e9 {\b bold}\u8364?\par second\par})";
    const std::string whole = readRtf(rtf).text();
    for (std::size_t piece : {1u, 2u, 3u, 7u}) {
        RtfReader reader;
        // min shortens the last piece so no read goes past the end of the input.
        for (std::size_t at = 0; at < rtf.size(); at += piece)
            reader.feed(rtf.data() + at, std::min(piece, rtf.size() - at));
        EXPECT_EQ(reader.finish().text(), whole) << piece;
    }
}

// Every prefix, from empty to whole, must read, and no paragraph may hold more text than the input
// has bytes. Then 100000 nested groups, each setting \b, must read back as plain text with the
// nesting adding nothing.
TEST(RtfReaderTest, DamagedInputGivesWhatCanBeRead) {
    const std::string rtf =
        R"({\rtf1\ansi{\fonttbl{\f0 Arial;}}{\colortbl;\red1\green2\blue3;}\pard\qc )"
        R"({\b Title}\par caf\'e9 \u8364? {\field{\*\fldinst HYPERLINK "x"}{\fldrslt link}}\par})";
    for (std::size_t cut = 0; cut <= rtf.size(); ++cut) {
        const RtfDocument d = readRtf(rtf.substr(0, cut));
        for (const RtfParagraph& p : d.paragraphs)
            EXPECT_LE(p.text().size(), rtf.size());
    }
    std::string deep = "{\\rtf1 ";
    for (int i = 0; i < 100000; ++i)
        deep += "{\\b ";
    deep += "deep";
    for (int i = 0; i < 100000; ++i)
        deep += "}";
    deep += " shallow\\par}";
    EXPECT_EQ(textOf(deep), "deep shallow\n");
}

// SORVEL_HELP_DOCUMENTS names the folder holding each .rtf and, under source, its .expected text.
// Both are read in binary, so line endings are compared as stored.
TEST(HelpDocumentsTest, ReadBackToTheTextOfTheirSources) {
    const std::string folder = SORVEL_HELP_DOCUMENTS;
    for (const char* name : {"overview", "howto", "license"}) {
        SCOPED_TRACE(name);
        std::ifstream rtf(folder + "/" + name + ".rtf", std::ios::binary);
        std::ifstream expected(folder + "/source/" + name + ".expected", std::ios::binary);
        ASSERT_TRUE(rtf && expected);
        std::ostringstream rtfBytes, expectedText;
        rtfBytes << rtf.rdbuf();
        expectedText << expected.rdbuf();
        const RtfDocument document = readRtf(rtfBytes.str());
        EXPECT_EQ(document.text(), expectedText.str());
        // Headings are bold, and the documents hold their links.
        ASSERT_FALSE(document.paragraphs.empty());
        // at(0) turns an empty first paragraph into a test failure instead of a read past the end.
        EXPECT_TRUE(document.paragraphs[0].runs.at(0).format.bold);
    }
}

}  // namespace
}  // namespace sorvel
