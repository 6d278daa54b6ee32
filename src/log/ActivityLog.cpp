/*
 * Builds timestamped, escaped log lines and keeps them in a list capped by logMaxEntries, with new
 * lines at the top or the bottom as insertsAtTop says. addLogLine stamps text, while
 * addStampedLine inserts a finished line, tracks the widest and trims one old line. readLogFile
 * and writeLogFile move those lines to and from a CRLF text file.
 */
#include "log/ActivityLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/FileSystem.h"

namespace sorvel {

namespace {

// Cuts a text to at most max bytes without splitting a UTF-8 sequence.
std::string_view cutToFit(std::string_view text, std::size_t max) {
    // text[end] is the first byte cut off; stepping back over continuation bytes moves the cut to
    // a character's start. With a three-byte character at offsets 2 to 4 and max 4, end goes 4, 3,
    // 2 and two bytes remain.
    if (text.size() <= max)
        return text;
    std::size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

// Gives 'MM/DD hh:mm:ss - ', 17 characters: month 3, day 7, 14:05:09 reads '03/07 14:05:09 - '.
std::string stamp(const LocalTime& t) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%02d/%02d %02d:%02d:%02d - ", t.month, t.day, t.hour,
                  t.minute, t.second);
    return buffer;
}

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// True when a backslash at this place would read as the start of an escape.
bool looksLikeEscape(std::string_view text, std::size_t at) {
    if (at >= text.size())
        return false;
    const auto c = static_cast<unsigned char>(text[at]);
    // A control character after it becomes an escape itself.
    return c < 0x20 || c == 0x7F || c == '\\' || c == 'n' || c == 'r' || c == 't' ||
           (c == 'x' && at + 2 < text.size() && isHex(text[at + 1]) && isHex(text[at + 2]));
}

}  // namespace

// Line ends, tabs and other control bytes become escapes, so each entry stays on one line of the
// file; byte 0x01 becomes \x01, and bytes from 0x80 up pass unchanged.
std::string escapeLogText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            static constexpr char digits[] = "0123456789ABCDEF";
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 0xF];
        } else if (c == '\\' && looksLikeEscape(text, i + 1)) {
            out += "\\\\";
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Escaping comes before the cut, so the stamped line, escapes included, is at most LogLineCapacity
// - 1 bytes.
std::string stampLine(const LocalTime& time, std::string_view text) {
    std::string line = stamp(time);
    line.append(cutToFit(escapeLogText(text), LogLineCapacity - 1 - line.size()));
    return line;
}

std::string startupLine(const LocalTime& time) {
    return stamp(time) + "===========> Sorvel Started...";
}

bool isErrorLine(std::string_view text) {
    return text.starts_with("Error") || text.starts_with("Copy error: ") ||
           text.starts_with("Update error: ") ||
           text.starts_with("Source file changed while copied: ") ||
           text.starts_with("Source folder is empty, nothing deleted: ") ||
           text.starts_with("Held: ") || text.starts_with("Not mounted, skipped: ") ||
           text.starts_with("Remote destination needs rsync: ") ||
           text.starts_with("Remote error: ") || text.starts_with("rsync ended with status ");
}

ActivityLog::ActivityLog(const Settings& settings, Clock clock, WidthFunction width)
    : settings_(settings), clock_(std::move(clock)), width_(std::move(width)) {}

LogChange ActivityLog::addLogLine(std::string_view text) {
    return addStampedLine(stampLine(clock_(), text));
}

// insertedAtTop is read before the insert; removedAt indexes the list after insertion, or is -1
// when nothing went.
LogChange ActivityLog::addStampedLine(std::string line) {
    LogChange change;
    change.insertedAtTop = insertsAtTop();
    change.widened = insertStampedLine(std::move(line));
    change.removedAt = lineToTrim();
    if (change.removedAt >= 0)
        removeLine(change.removedAt);
    return change;
}

// widestLine_ only grows: removing lines never lowers it. The result is true only for a line wider
// than any before, and without a width function every width is 0.
bool ActivityLog::insertStampedLine(std::string line) {
    int width = width_ ? width_(line) : 0;
    if (insertsAtTop()) {
        lines_.push_front(std::move(line));
    } else {
        lines_.push_back(std::move(line));
    }
    if (width <= widestLine_)
        return false;
    widestLine_ = width;
    return true;
}

// A negative cap means no limit. The oldest line goes: the last when new lines go to the top, the
// first otherwise; with cap 3 and a fourth line added at the bottom, index 0 goes.
int ActivityLog::lineToTrim() const {
    // One line in, at most one line out: a list longer than a lowered cap
    // keeps its length.
    std::int32_t cap = settings_.logMaxEntries.get();
    if (lines_.empty() || (cap >= 0 && lines_.size() <= static_cast<std::size_t>(cap)))
        return -1;
    return insertsAtTop() ? static_cast<int>(lines_.size()) - 1 : 0;
}

void ActivityLog::removeLine(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= lines_.size())
        return;
    lines_.erase(lines_.begin() + index);
}

// Appended at the end whatever the order setting, and without trimming.
void ActivityLog::addStartupLine() {
    lines_.push_back(startupLine(clock_()));
}

// Lines are split at LF with a trailing CR removed and empty ones dropped. They are added oldest
// first, so the cap keeps the newest, and are not escaped again. A read error leaves the log
// untouched and returns false.
bool readLogFile(const std::string& path, ActivityLog& log) {
    int error = 0;
    const std::string bytes = readRegularFile(path, 16 << 20, error);
    if (error != 0)
        return false;
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
            end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            lines.push_back(std::move(line));
        start = end + 1;
    }
    // With "Most recent first" the file starts with the newest line.
    if (log.insertsAtTop())
        std::reverse(lines.begin(), lines.end());
    for (std::string& line : lines)
        (void)log.addStampedLine(std::move(line));
    return true;
}

// Each line is cut to LogLineCapacity - 1 bytes at a character boundary and ended with CR LF; the
// reserve assumes no cut. Any result other than Written or CannotCreate reports WriteFailed.
LogFileResult writeLogFile(const std::string& path, const std::vector<std::string>& lines) {
    std::string contents;
    std::size_t size = 0;
    for (const std::string& line : lines)
        size += line.size() + 2;
    contents.reserve(size);
    for (const std::string& line : lines) {
        contents.append(cutToFit(line, LogLineCapacity - 1));
        contents.append("\r\n");
    }
    switch (replaceFileContents(path, contents)) {
        case ReplaceResult::Written:
            return LogFileResult::Written;
        case ReplaceResult::CannotCreate:
            return LogFileResult::CannotCreate;
        case ReplaceResult::WriteFailed:
            break;
    }
    return LogFileResult::WriteFailed;
}

std::string logFilePath(const std::string& programFolder) {
    return programFolder + "/sorvel.log";
}

}  // namespace sorvel
