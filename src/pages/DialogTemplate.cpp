/*
 * Parses the text of a dialog template: one "dialog WIDTH HEIGHT "FONT" POINTS" line, then one
 * line per control with eight words (id, kind, place and size in dialog units, comma-separated
 * styles, quoted text). splitWords breaks each line into words, numbers go through toInt and
 * styles through splitStyles. Each control must have a known kind and an unused id before it is
 * appended. Blank lines and lines whose first word starts with '#' are skipped.
 */
#include "pages/DialogTemplate.h"

#include <charconv>
#include <set>

namespace sorvel {

namespace {

// The kinds a control line may name; any other kind fails the parse.
const std::set<std::string, std::less<>> Kinds = {"group",     "list",     "loglist", "edit",
                                                  "multiedit", "button",   "check",   "label",
                                                  "droplist",  "richtext", "tabs",    "tree"};

// Splits a line into words; a word in double quotes may hold blanks and \" escapes.
bool splitWords(std::string_view line, std::vector<std::string>& words) {
    words.clear();
    std::size_t i = 0;
    while (i < line.size()) {
        // A carriage return counts as a blank, so lines ending in CR LF split the same way.
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            ++i;
            continue;
        }
        std::string word;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char c = line[i++];
                if (c == '\\' && i < line.size()) {
                    word.push_back(line[i++]);
                } else if (c == '"') {
                    closed = true;
                    break;
                } else {
                    word.push_back(c);
                }
            }
            if (!closed)
                return false;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
                word.push_back(line[i++]);
            }
        }
        words.push_back(std::move(word));
    }
    return true;
}

bool toInt(const std::string& word, int& value) {
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    // from_chars takes no leading blank or '+', and fails on a value outside the int range; the
    // whole word must be used, so "12px" is refused.
    return ec == std::errc() && end == word.data() + word.size();
}

std::vector<std::string> splitStyles(const std::string& word) {
    std::vector<std::string> styles;
    // A lone "-" stands for no styles.
    if (word == "-")
        return styles;
    std::size_t start = 0;
    while (start <= word.size()) {
        std::size_t comma = word.find(',', start);
        if (comma == std::string::npos)
            comma = word.size();
        // Empty pieces are dropped, so "a,,b," gives {"a", "b"}.
        if (comma > start)
            styles.push_back(word.substr(start, comma - start));
        start = comma + 1;
    }
    return styles;
}

}  // namespace

bool ControlTemplate::hasStyle(std::string_view style) const {
    for (const auto& s : styles) {
        if (s == style)
            return true;
    }
    return false;
}

const ControlTemplate* DialogTemplate::find(int id) const {
    for (const auto& c : controls) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

bool parseDialogTemplate(std::string_view text, DialogTemplate& out, std::string& error) {
    // On failure out keeps the controls read before the bad line, and error holds the line number
    // and what was expected.
    out = DialogTemplate();
    std::vector<std::string> words;
    int lineNumber = 0;
    bool haveHeader = false;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without '\n' is taken whole; the text left is then empty and the loop ends.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Every line is counted, blank and comment ones too, so error messages name the file's own
        // line numbers.
        ++lineNumber;
        auto fail = [&](const std::string& what) {
            error = "line " + std::to_string(lineNumber) + ": " + what;
            return false;
        };
        if (!splitWords(line, words))
            return fail("unclosed quotation mark");
        if (words.empty() || words[0].starts_with("#"))
            continue;
        if (words[0] == "dialog") {
            if (words.size() != 5 || !toInt(words[1], out.width) || !toInt(words[2], out.height) ||
                !toInt(words[4], out.fontPointSize)) {
                return fail("expected: dialog WIDTH HEIGHT \"FONT\" POINTS");
            }
            out.fontFamily = words[3];
            haveHeader = true;
            continue;
        }
        if (!haveHeader)
            return fail("the dialog line must come first");
        ControlTemplate control;
        if (words.size() != 8 || !toInt(words[0], control.id) || !toInt(words[2], control.x) ||
            !toInt(words[3], control.y) || !toInt(words[4], control.width) ||
            !toInt(words[5], control.height)) {
            return fail("expected: ID KIND X Y WIDTH HEIGHT STYLES \"TEXT\"");
        }
        control.kind = words[1];
        if (Kinds.find(control.kind) == Kinds.end())
            return fail("unknown kind " + control.kind);
        if (out.find(control.id) != nullptr)
            return fail("id used twice");
        control.styles = splitStyles(words[6]);
        control.text = words[7];
        out.controls.push_back(std::move(control));
    }
    if (!haveHeader) {
        error = "no dialog line";
        return false;
    }
    return true;
}

}  // namespace sorvel
