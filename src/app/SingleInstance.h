#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

#include <functional>
#include <string>

namespace sorvel {

// One copy of Sorvel per user. The first copy holds a lock named after
// "Pigmwi044067" in the user's runtime folder for as long as it runs; once its
// main window exists it also listens on a local socket, only the user may
// reach, whose name comes from the executable's path. A later copy asks that
// socket to show the window and ends; when nobody answers (the first copy is
// still starting, or is another executable file) it ends silently.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(std::string executablePath);
    ~SingleInstance() override;

    // True for the first copy (the lock is now held, or could not be made at all).
    bool acquire();
    // First copy: answers later copies once the window exists. show is asked
    // to show the window; visible tells whether it is on screen.
    bool listen(std::function<void()> show, std::function<bool()> visible);
    // Later copy: asks the first to show its window. False when nobody answered.
    bool askFirstToShow(int timeoutMs = 2000) const;
    // Asks the first copy whether its window is visible: "visible", "hidden", or "" for no answer.
    std::string askState(int timeoutMs = 2000) const;

    static std::string runtimeFolder();
    static std::string lockPath();
    std::string socketPath() const;

private:
    std::string request(const std::string& what, int timeoutMs) const;

    std::string executablePath_;
    int lockFd_ = -1;
    QLocalServer server_;
};

// True when the command line, taken as one text, is "/min" or "-min" in any case.
bool startsHidden(const QStringList& arguments);

}  // namespace sorvel
