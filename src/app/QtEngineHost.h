#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "engine/EngineHost.h"
#include "engine/MessageBoxes.h"
#include "log/ActivityLog.h"

class QLabel;
class QLineEdit;

namespace sorvel {

class LogListModel;

// The engine's way into the window. Everything is carried out on the window
// thread. From the worker, log lines and the status text are queued and
// shown in batches, so that a run with a line per file is not held up by
// repainting; their order is kept, and anything the window thread does
// itself first takes in what is queued. The schedule tick and the log file's
// copy of the list are blocking calls; a call made on the window thread
// runs directly.
class QtEngineHost : public QObject, public EngineHost {
    Q_OBJECT
public:
    QtEngineHost(ActivityLog& log, MessageBoxes& messages);

    // The widgets the engine writes to, once the pages exist.
    void attach(QLineEdit* statusLine, QLabel* scheduleLine, LogListModel* logModel);
    void setTickHandler(std::function<void()> onTick) { onTick_ = std::move(onTick); }
    // The caption of the warning question (the program's title).
    void setWarningCaption(std::string caption) { warningCaption_ = std::move(caption); }
    QTimer& scheduleTimer() { return timer_; }

    void setStatus(const std::string& text, bool repaint) override;
    void addLogLine(const std::string& text) override;
    void askWarning(const std::string& message, std::function<void(bool)> answer) override;
    void startScheduleTick() override;
    void stopScheduleTick() override;
    void setScheduleLine(const std::string& text) override;
    std::vector<std::string> logLines() override;
    void runStarted() override;
    void runFinished(const std::vector<SetState>& outcomes) override;

    // Shows what the worker has queued (window thread).
    void flush();

signals:
    // The schedule goes on: at start-up, and at the end of every run.
    void scheduleTickStarted();
    // A run starts, and has ended with each set's outcome.
    void protectionStarted();
    void protectionFinished(const std::vector<sorvel::SetState>& outcomes);

public:
    static constexpr int FlushDelayMs = 40;

private:
    bool onWindowThread() const;
    void runOnWindowThread(const std::function<void()>& call);
    void postFlush();
    void addToList(std::string stampedLine);
    void showStatus(const std::string& text, bool repaint);

    ActivityLog& log_;
    MessageBoxes& messages_;
    std::string warningCaption_ = "sorvel";
    QPointer<QLineEdit> statusLine_;
    QPointer<QLabel> scheduleLine_;
    LogListModel* logModel_ = nullptr;
    QTimer timer_;
    std::function<void()> onTick_;

    std::mutex mutex_;  // guards what the worker queues
    std::deque<std::string> pendingLines_;
    std::string pendingStatus_;
    bool statusPending_ = false;
    bool flushPosted_ = false;
};

}  // namespace sorvel
