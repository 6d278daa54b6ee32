#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/MessageBoxes.h"
#include "engine/Scheduler.h"
#include "engine/WarningPrompt.h"
#include "log/ActivityLog.h"
#include "platform/AutoStart.h"
#include "store/SetTable.h"
#include "store/Settings.h"
#include "store/SettingsFile.h"
#include "store/SettingsWriter.h"

namespace sorvel {

class QtEngineHost;
class FolderPickerService;
class DialogFolderPicker;

// Everything the window program keeps for its whole life: the store, the
// activity log, the schedule, and the services the pages share. Built on the
// window thread before the main window.
class Program {
public:
    using ExitFunction = std::function<void(int)>;

    // exitProcess ends the process at once ("Exit Sorvel"); tests record it instead.
    Program(std::string programFolder, MessageBoxes& messages, ExitFunction exitProcess);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    const std::string& programFolder() const { return programFolder_; }
    // Where the settings file and the log file live.
    const std::string& dataFolder() const { return dataFolder_; }
    Settings& settings() { return settings_; }
    SetTable& table() { return table_; }
    SettingsFile& settingsFile() { return settingsFile_; }
    AutoStart& autoStart() { return autoStart_; }
    ActivityLog& log() { return log_; }
    MessageBoxes& messages() { return messages_; }
    WarningPrompt& warnings() { return warnings_; }
    QtEngineHost& host() { return *host_; }
    Scheduler& scheduler() { return *scheduler_; }
    // Ends the process at once, once the settings waiting to be written are
    // on disk (waiting a few seconds at most).
    void exitProcess(int code);
    // Waits (a few seconds at most) until every save has reached the disk.
    bool flushSettings();
    SettingsWriter& settingsWriter() { return writer_; }
    // How the pages ask the user for a folder; tests put a script in.
    FolderPickerService& folderPicker();
    void setFolderPicker(FolderPickerService* picker) { picker_ = picker; }
    void save() { (void)settingsFile_.saveSettings(); }

private:
    std::string programFolder_;
    std::string dataFolder_;
    MessageBoxes& messages_;
    ExitFunction exitProcess_;
    Settings settings_;
    SetTable table_;
    AutoStart autoStart_;
    SettingsWriter writer_;
    SettingsFile settingsFile_;
    ActivityLog log_;
    WarningPrompt warnings_;
    std::unique_ptr<QtEngineHost> host_;
    std::unique_ptr<Scheduler> scheduler_;
    std::unique_ptr<DialogFolderPicker> dialogPicker_;
    FolderPickerService* picker_ = nullptr;
};

}  // namespace sorvel
