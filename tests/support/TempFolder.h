#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/EngineHost.h"
#include "engine/MessageBoxes.h"

namespace sorvel::test {

// A fresh folder under the system's temporary folder, removed with everything
// in it (read-only entries included) when the test ends.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

private:
    std::string path_;
};

void removeTree(const std::string& path);
// Writes a file, creating missing folders on the way.
void writeFile(const std::string& path, const std::string& contents);
std::string readFile(const std::string& path);
bool exists(const std::string& path);
void makeFolders(const std::string& path);
void setWriteTime(const std::string& path, std::int64_t seconds, long nanoseconds = 0);
std::int64_t writeTimeOf(const std::string& path);
mode_t modeOf(const std::string& path);
// Names in a folder, sorted, without "." and "..".
std::vector<std::string> namesIn(const std::string& folder);
// Every entry below a folder: files with their contents, folders with "/".
std::map<std::string, std::string> snapshot(const std::string& folder);
// The lines that report a failure, in order.
std::vector<std::string> errorLines(const std::vector<std::string>& lines);

// A small tmpfs mounted on a folder for the test's life; mounted() is false
// (with reason()) where the test may not mount.
class ScopedTmpfs {
public:
    ScopedTmpfs(const std::string& where, const std::string& options);
    ~ScopedTmpfs();
    ScopedTmpfs(const ScopedTmpfs&) = delete;
    ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& reason() const { return reason_; }
    // Remounts read-only or read-write.
    bool remount(const std::string& options);

private:
    std::string where_;
    bool mounted_ = false;
    std::string reason_;
};

// A folder bind-mounted on another for the test's life: a second path to the
// same folder that no link shows. mounted() is false (with reason()) where
// the test may not mount.
class ScopedBindMount {
public:
    ScopedBindMount(const std::string& folder, const std::string& where);
    ~ScopedBindMount();
    ScopedBindMount(const ScopedBindMount&) = delete;
    ScopedBindMount& operator=(const ScopedBindMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& reason() const { return reason_; }

private:
    std::string where_;
    bool mounted_ = false;
    std::string reason_;
};

// Makes a file undeletable (the immutable flag) until the guard ends;
// applied() is false where the file system or the user cannot set it.
class ScopedImmutable {
public:
    explicit ScopedImmutable(const std::string& path);
    ~ScopedImmutable();
    ScopedImmutable(const ScopedImmutable&) = delete;
    ScopedImmutable& operator=(const ScopedImmutable&) = delete;
    bool applied() const { return applied_; }

private:
    bool set(bool on);
    std::string path_;
    bool applied_ = false;
};

// Lets permission bits apply to the calling thread even when it runs as root,
// by dropping the capabilities that override them until the guard ends.
class ScopedNoPermissionOverride {
public:
    ScopedNoPermissionOverride();
    ~ScopedNoPermissionOverride();
    ScopedNoPermissionOverride(const ScopedNoPermissionOverride&) = delete;
    ScopedNoPermissionOverride& operator=(const ScopedNoPermissionOverride&) = delete;
    bool active() const { return active_; }

private:
    bool active_ = false;
    bool changed_ = false;
    unsigned saved_[2] = {0, 0};
};

// An engine host that records what the engine did, and answers the warning
// question from a script (Yes when the script runs out), or leaves it open.
class RecordingHost : public EngineHost {
public:
    void setStatus(const std::string& text, bool repaint) override;
    void addLogLine(const std::string& text) override;
    void askWarning(const std::string& message, std::function<void(bool)> answer) override;

    void startScheduleTick() override { note("tick start"); }
    void stopScheduleTick() override { note("tick stop"); }
    void setScheduleLine(const std::string& text) override;
    std::vector<std::string> logLines() override;

    // Answers the open question; false when none is open.
    bool answerOpenQuestion(bool yes);

    std::vector<std::string> scheduleLines;
    // Everything above in the order it happened: "log: ...", "status: ...",
    // "schedule: ...", "tick start", "tick stop".
    std::vector<std::string> events;

    std::vector<std::string> lines;
    std::vector<std::string> statuses;
    std::vector<bool> repaints;
    std::vector<std::string> questions;
    bool leaveQuestionsOpen = false;
    std::vector<bool> answers;  // used front first

private:
    void note(const std::string& event) { events.push_back(event); }
    std::function<void(bool)> open_;
};

// A message-box service answering from a script and recording what was asked.
class ScriptedMessageBoxes : public MessageBoxes {
public:
    MessageAnswer show(const Message& message) override;

    std::vector<Message> shown;
    std::vector<MessageAnswer> answers;  // used front first; Ok or Yes when empty
};

}  // namespace sorvel::test
