/*
 * Turns file system notices about the settings file and the config file into one changed signal.
 * Every notice, whether for one of the files or for the data folder, adds back whichever of the
 * two files now exists and restarts a single-shot timer, so only that timer's timeout emits
 * changed.
 */
#include "app/SettingsWatch.h"

#include <QFileInfo>

#include "platform/FileSystem.h"
#include "store/ConfigFile.h"
#include "store/SettingsFile.h"

namespace sorvel {

SettingsWatch::SettingsWatch(const std::string& dataFolder, QObject* parent)
    : QObject(parent),
      settingsPath_(QString::fromStdString(joinPath(dataFolder, CurrentSettingsName))),
      configPath_(QString::fromStdString(joinPath(dataFolder, ConfigFileName))) {
    settle_.setSingleShot(true);
    // Each notice restarts the 200 ms wait: notices at 0, 50 and 120 ms give a single changed at
    // about 320 ms.
    settle_.setInterval(200);
    connect(&settle_, &QTimer::timeout, this, &SettingsWatch::changed);
    auto touched = [this] {
        watchFiles();
        settle_.start();
    };
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, touched);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, touched);
    // A data folder missing at start-up is not watched, so files created in it later are not seen.
    if (QFileInfo(QString::fromStdString(dataFolder)).isDir())
        watcher_.addPath(QString::fromStdString(dataFolder));
    watchFiles();
}

void SettingsWatch::watchFiles() {
    // A file replaced by a rename is a new file: it is watched afresh.
    for (const QString& path : {settingsPath_, configPath_}) {
        if (QFileInfo::exists(path) && !watcher_.files().contains(path))
            watcher_.addPath(path);
    }
}

}  // namespace sorvel
