/*
 * Keeps each set's run history as tab-separated text. encodeStates writes a header line, then one
 * line per state with its text fields escaped, and decodeStates reads it back line by line.
 * recordStates reads, merges and rewrites the file under the settings lock file, so writers in
 * separate processes merge their updates rather than overwrite each other. A field that does not
 * parse as a number reads as 0, and an unknown result name reads as Ok.
 */
#include "store/StateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "platform/FileSystem.h"
#include "platform/RunLock.h"
#include "store/SettingsFile.h"

namespace sorvel {

namespace {

constexpr const char* Header =
    "# sorvel.state: NAME, LAST-RUN, RESULT, ERRORS, LAST-OK, HELD-FILES, HELD-DESTINATION, "
    "FIRST-ERROR (tab-separated)";
constexpr std::size_t MaxStateSize = 4 * 1024 * 1024;

// The backslash is doubled, so unescaped can tell a written backslash followed by t from an
// escaped tab.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

std::string unescaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash as the last character has nothing after it and is kept as is. An unknown
        // escape such as backslash-x gives just the x.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        out += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return out;
}

template <typename T>
T number(std::string_view text) {
    // from_chars leaves value untouched when it fails, so an empty or non-numeric field reads as
    // 0. Characters after the digits are ignored.
    T value = 0;
    (void)std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

}  // namespace

const char* resultName(SetState::Result result) {
    switch (result) {
        case SetState::Result::Ok: return "ok";
        case SetState::Result::Errors: return "errors";
        case SetState::Result::Held: return "held";
        case SetState::Result::NotMounted: return "not-mounted";
    }
    // This is reached only for a value outside the four enumerators.
    return "ok";
}

std::string encodeStates(const std::vector<SetState>& states) {
    std::string out = std::string(Header) + "\n";
    for (const SetState& s : states) {
        out += escaped(s.name) + '\t' + std::to_string(s.lastRun) + '\t' + resultName(s.result) +
               '\t' + std::to_string(s.errors) + '\t' + std::to_string(s.lastOk) + '\t' +
               std::to_string(s.heldFiles) + '\t' + escaped(s.heldDestination) + '\t' +
               escaped(s.firstError) + '\n';
    }
    return out;
}

std::vector<SetState> decodeStates(const std::string& text) {
    std::vector<SetState> states;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view line(text.data() + start, end - start);
        // For a last line without a newline, start becomes text.size() + 1 and the loop ends.
        start = end + 1;
        if (line.empty() || line.front() == '#')
            continue;
        std::vector<std::string_view> fields;
        std::size_t from = 0;
        for (;;) {
            const std::size_t tab = line.find('\t', from);
            // With no tab left, npos as the length takes the rest of the line as the last field.
            fields.push_back(line.substr(from, tab == std::string_view::npos ? tab : tab - from));
            if (tab == std::string_view::npos)
                break;
            from = tab + 1;
        }
        if (fields.size() < 8)
            continue;  // not a line of ours
        // A line with more than eight fields still loads, and its extra fields are dropped.
        SetState s;
        s.name = unescaped(fields[0]);
        s.lastRun = number<std::int64_t>(fields[1]);
        // A result name that matches none of the four leaves the default Ok.
        for (auto r : {SetState::Result::Ok, SetState::Result::Errors, SetState::Result::Held,
                       SetState::Result::NotMounted}) {
            if (fields[2] == resultName(r))
                s.result = r;
        }
        s.errors = number<std::uint64_t>(fields[3]);
        s.lastOk = number<std::int64_t>(fields[4]);
        s.heldFiles = number<std::uint64_t>(fields[5]);
        s.heldDestination = unescaped(fields[6]);
        s.firstError = unescaped(fields[7]);
        states.push_back(std::move(s));
    }
    return states;
}

std::string stateFilePath(const std::string& dataFolder) {
    return joinPath(dataFolder, StateFileName);
}

std::vector<SetState> readStates(const std::string& dataFolder) {
    int error = 0;
    return decodeStates(readRegularFile(stateFilePath(dataFolder), MaxStateSize, error));
}

bool recordStates(const std::string& dataFolder, const std::vector<SetState>& updates) {
    RunLock lock(joinPath(dataFolder, SettingsLockName));
    lock.lock();
    // A missing file reads as no states, so then only the updates are written.
    std::vector<SetState> states = readStates(dataFolder);
    for (const SetState& update : updates) {
        bool replaced = false;
        for (SetState& s : states) {
            // Every entry of that name is replaced, not just the first, so duplicates in the file
            // all take the update.
            if (s.name == update.name) {
                s = update;
                replaced = true;
            }
        }
        if (!replaced)
            states.push_back(update);
    }
    return replaceFileContents(stateFilePath(dataFolder), encodeStates(states)) ==
           ReplaceResult::Written;
}

SetState stateOf(const std::vector<SetState>& states, const std::string& name) {
    for (const SetState& s : states) {
        if (s.name == name)
            return s;
    }
    // A lastRun of 0 is what marks a set that never ran.
    SetState never;
    never.name = name;
    return never;
}

}  // namespace sorvel
