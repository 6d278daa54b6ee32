/*
 * Keeps track of which sets need attention and turns state changes into desktop notices. The
 * tracker is seeded from the saved states file and updated with the outcomes the host reports
 * after each run. Every minute it is checked against the states file, the current set names, the
 * clock and the schedule settings. Notices reach the notifier only while the config's notify flag
 * is on. Notification actions come back as review or log requests, and running_ follows the host's
 * start and finish signals.
 */
#include "app/ProtectionWatch.h"

#include "app/Program.h"
#include "app/QtEngineHost.h"
#include "store/ConfigFile.h"
#include "store/StateFile.h"

namespace sorvel {

ProtectionWatch::ProtectionWatch(Program& program, QObject* parent)
    : QObject(parent), program_(program), notifier_(this) {
    tracker_.seed(readStates(program_.dataFolder()));
    connect(&program_.host(), &QtEngineHost::protectionStarted, this, [this] {
        running_ = true;
        emit changed();
    });
    connect(&program_.host(), &QtEngineHost::protectionFinished, this,
            [this](const std::vector<SetState>& outcomes) {
                running_ = false;
                // The notices are told before changed is emitted, so the tray update sees the
                // tracker after this run.
                tell(tracker_.afterRun(outcomes));
                emit changed();
            });
    connect(&notifier_, &DesktopNotifier::actionInvoked, this,
            [this](const QString&, const QString& action) {
                if (action == ReviewAction)
                    emit reviewRequested();
                else if (action == OpenLogAction)
                    emit logRequested();
            });
    staleTimer_.setInterval(60 * 1000);
    connect(&staleTimer_, &QTimer::timeout, this, &ProtectionWatch::checkStale);
    staleTimer_.start();
}

std::vector<std::string> ProtectionWatch::setNames() const {
    std::vector<std::string> names;
    ProtectedSet set;
    // Sets that copySet cannot read are left out of the names.
    for (int s = 0; s < program_.table().setCount(); ++s) {
        if (program_.table().copySet(s, set))
            names.push_back(set.name.str());
    }
    return names;
}

void ProtectionWatch::checkStale() {
    const Settings& s = program_.settings();
    // The states file is read again on each check, so states written since the last check count.
    const auto notices = tracker_.checkStale(readStates(program_.dataFolder()), setNames(), now_(),
                                             s.intervalSeconds(), s.enabled.on());
    if (!notices.empty()) {
        tell(notices);
        emit changed();
    }
}

void ProtectionWatch::tell(const std::vector<Notice>& notices) {
    // The config is read at each call, so turning notify off or on applies from the next notice.
    if (notices.empty() || !readConfig(program_.dataFolder()).notify)
        return;
    for (const Notice& notice : notices)
        notifier_.send(notice);
}

QStringList ProtectionWatch::needingAttention() const {
    QStringList names;
    for (const std::string& name : tracker_.needingAttention())
        names << QString::fromStdString(name);
    return names;
}

}  // namespace sorvel
