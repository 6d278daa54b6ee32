#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/LocalTime.h"
#include "store/Settings.h"

namespace sorvel {

// A stamped line holds at most this many bytes less one, like the fixed line
// buffer the lines have always been built in.
constexpr std::size_t LogLineCapacity = 1024;

// A text as a log line shows it: control characters (0x00 to 0x1F, 0x7F) are
// written as \n, \r, \t or \xHH, and a backslash that would read as the
// start of one of those forms (or of \\) as \\. Every line is then one
// line, and a file name can be read back from it exactly.
std::string escapeLogText(std::string_view text);
// "MM/DD hh:mm:ss - " followed by the escaped text, cut to fit LogLineCapacity.
std::string stampLine(const LocalTime& time, std::string_view text);
// The line every start of the program begins its log with.
std::string startupLine(const LocalTime& time);
// True for the lines that report a failure ("Error ...", "Copy error: ",
// "Update error: ", "Source folder is empty, nothing deleted: ", the hold's
// "Held: " and "Not mounted, skipped: ").
bool isErrorLine(std::string_view text);

// What one added line did to the list, so that a view can follow it.
struct LogChange {
    bool insertedAtTop = false;  // otherwise appended at the bottom
    int removedAt = -1;          // index of the trimmed line, or -1
    bool widened = false;        // widestLine grew
};

// The activity log: the list of stamped lines, capped by logMaxEntries. It
// belongs to one thread; other threads hand their lines to that thread.
class ActivityLog {
public:
    using Clock = std::function<LocalTime()>;
    using WidthFunction = std::function<int(std::string_view)>;

    explicit ActivityLog(const Settings& settings, Clock clock = localNow,
                         WidthFunction width = nullptr);

    // Stamps the text with the local time and adds it at the top (most recent
    // first) or the bottom, then trims one line from the oldest end when the
    // list is longer than logMaxEntries.
    LogChange addLogLine(std::string_view text);
    // The same for a line stamped already.
    LogChange addStampedLine(std::string line);
    // The two halves of adding a line, for a view that must be told of the
    // insertion and the removal separately: where the next line will go,
    // inserting it (measured), then the line trimming would remove, if any.
    bool insertsAtTop() const { return settings_.logMostRecentFirst.on(); }
    bool insertStampedLine(std::string line);
    int lineToTrim() const;
    void removeLine(int index);

    // The start-up line, added at the bottom, neither measured nor trimmed.
    void addStartupLine();
    // Removes every line; widestLine keeps its value.
    void clear() { lines_.clear(); }

    const std::deque<std::string>& lines() const { return lines_; }
    std::vector<std::string> snapshot() const { return {lines_.begin(), lines_.end()}; }
    int widestLine() const { return widestLine_; }
    const Settings& settings() const { return settings_; }

private:
    const Settings& settings_;
    Clock clock_;
    WidthFunction width_;
    std::deque<std::string> lines_;
    int widestLine_ = 0;
};

// Writes the lines, each ending in CR LF, to the log file at path, replacing
// the old file only once the new one is complete.
enum class LogFileResult { Written, CannotCreate, WriteFailed };
LogFileResult writeLogFile(const std::string& path, const std::vector<std::string>& lines);
// Reads the lines of a log file written by writeLogFile into a list, as they
// were added (the oldest first, whichever end the file has it at), so that
// the file written next keeps them, up to the list's "Max Entries". False
// when there is no file to read; only a regular file of at most 16 MiB is.
bool readLogFile(const std::string& path, ActivityLog& log);

// The log file's name in the program folder.
std::string logFilePath(const std::string& programFolder);

}  // namespace sorvel
