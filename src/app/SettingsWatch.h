#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

#include <string>

namespace sorvel {

// Watches the settings file and sorvel.conf for changes made by another
// program (sorvel-cli, an editor). Both are replaced by renames, so the
// folder is watched too and the files are watched again after each change.
// Changes coming close together are told once.
class SettingsWatch : public QObject {
    Q_OBJECT
public:
    SettingsWatch(const std::string& dataFolder, QObject* parent = nullptr);

signals:
    // One of the files may have changed; whether it was this program's own
    // save is for the reader to tell.
    void changed();

private:
    void watchFiles();

    QFileSystemWatcher watcher_;
    QTimer settle_;
    QString settingsPath_;
    QString configPath_;
};

}  // namespace sorvel
