#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <ctime>
#include <functional>
#include <vector>

#include "app/DesktopNotifier.h"
#include "engine/Attention.h"

namespace sorvel {

class Program;

// Watches every run for the window program: which sets need attention
// (failed, held, or not protected for too long), the desktop notification
// when a set's state changes (while "notify" is on in sorvel.conf), and
// whether a run is working, for the tray icon.
class ProtectionWatch : public QObject {
    Q_OBJECT
public:
    explicit ProtectionWatch(Program& program, QObject* parent = nullptr);

    QStringList needingAttention() const;
    bool running() const { return running_; }
    // Looks for sets gone stale now (also every minute by itself).
    void checkStale();
    // The clock, for tests.
    void setClock(std::function<std::int64_t()> now) { now_ = std::move(now); }
    DesktopNotifier& notifier() { return notifier_; }

signals:
    void changed();
    void reviewRequested();
    void logRequested();

private:
    void tell(const std::vector<Notice>& notices);
    std::vector<std::string> setNames() const;

    Program& program_;
    AttentionTracker tracker_;
    DesktopNotifier notifier_;
    QTimer staleTimer_;
    bool running_ = false;
    std::function<std::int64_t()> now_ = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
};

}  // namespace sorvel
