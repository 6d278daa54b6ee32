/*
 * Owns the window program's long-lived objects and wires them together. The engine host writes
 * into the activity log; the scheduler saves through save() and is ticked by the host's timer;
 * settings saves go through the background writer. Exiting flushes pending saves, ends remote
 * transfers, then calls the supplied exit function.
 */
#include "app/Program.h"

#include "app/QtEngineHost.h"
#include "platform/DataFolder.h"
#include "picker/FolderPicker.h"
#include "remote/RemoteDestination.h"
#include "store/ConfigFile.h"

namespace sorvel {

// Members are built in declaration order: settingsFile_ uses settings_, table_, dataFolder_ and
// autoStart_, all declared before it.
Program::Program(std::string programFolder, MessageBoxes& messages, ExitFunction exitProcess)
    : programFolder_(std::move(programFolder)),
      dataFolder_(sorvel::dataFolder(programFolder_)),
      messages_(messages),
      exitProcess_(std::move(exitProcess)),
      autoStart_(programFolder_),
      settingsFile_(settings_, table_, dataFolder_, &autoStart_),
      log_(settings_) {
    host_ = std::make_unique<QtEngineHost>(log_, messages_);
    scheduler_ = std::make_unique<Scheduler>(settings_, table_, *host_, messages_, warnings_,
                                             dataFolder_, [this] { save(); });
    host_->setTickHandler([this] { scheduler_->onScheduleTick(); });
    dialogPicker_ = std::make_unique<DialogFolderPicker>(messages_);
    // The config file is read again on each request, so edits to it apply without a restart.
    dialogPicker_->setSshConfig([this] { return readConfig(dataFolder_).sshConfig; });
    // Saves made on the window thread never wait for the disk.
    settingsFile_.setWriter(&writer_);
}

FolderPickerService& Program::folderPicker() {
    // A picker set with setFolderPicker is used in place of the dialog picker.
    if (picker_ != nullptr)
        return *picker_;
    return *dialogPicker_;
}

bool Program::flushSettings() {
    return writer_.flush(std::chrono::seconds(5));
}

void Program::exitProcess(int code) {
    (void)flushSettings();
    // A transfer to another machine ends cleanly, not cut off mid-file.
    endRemoteTransfers();
    exitProcess_(code);
}

Program::~Program() = default;

}  // namespace sorvel
