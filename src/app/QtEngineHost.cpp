/*
 * Carries engine output to the window thread. A call made on the window thread first flushes what
 * workers have queued, then acts at once. From another thread, log lines and the latest status are
 * queued under mutex_, with one delayed flush posted per batch; other calls block in
 * runOnWindowThread until the window thread has run them. Log lines go to the log page's model
 * once one is attached, otherwise straight to the activity log. A one-second timer drives the
 * scheduler's tick through onTick_.
 */
#include "app/QtEngineHost.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QThread>

#include "pages/LogListModel.h"
#include "platform/LocalTime.h"

namespace sorvel {

QtEngineHost::QtEngineHost(ActivityLog& log, MessageBoxes& messages)
    : log_(log), messages_(messages) {
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (onTick_)
            onTick_();
    });
}

void QtEngineHost::attach(QLineEdit* statusLine, QLabel* scheduleLine, LogListModel* logModel) {
    statusLine_ = statusLine;
    scheduleLine_ = scheduleLine;
    logModel_ = logModel;
}

bool QtEngineHost::onWindowThread() const {
    // The window thread is the thread this object lives in.
    return QThread::currentThread() == thread();
}

// Flushing first keeps queued lines ahead of whatever the call does. From a worker,
// BlockingQueuedConnection waits until the lambda has run, so the captured reference to the call
// is still valid while it is used.
void QtEngineHost::runOnWindowThread(const std::function<void()>& call) {
    if (onWindowThread()) {
        flush();
        call();
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, &call] {
            flush();
            call();
        },
        Qt::BlockingQueuedConnection);
}

void QtEngineHost::postFlush() {
    // Called with mutex_ held. What the worker queues is shown a few times a
    // second, in batches, rather than waking the window for every line.
    if (flushPosted_)
        return;
    flushPosted_ = true;
    // The delay timer is started on the window thread, where this object lives. Lines are then
    // shown FlushDelayMs after the first line of the batch.
    QMetaObject::invokeMethod(
        this, [this] { QTimer::singleShot(FlushDelayMs, this, &QtEngineHost::flush); },
        Qt::QueuedConnection);
}

void QtEngineHost::flush() {
    std::deque<std::string> lines;
    std::string status;
    bool statusPending = false;
    {
        std::lock_guard lock(mutex_);
        // Cleared under the same lock as the swap, so a line queued after it posts a new flush.
        flushPosted_ = false;
        lines.swap(pendingLines_);
        // Only the latest status is kept: each setStatus from a worker overwrites pendingStatus_.
        statusPending = std::exchange(statusPending_, false);
        if (statusPending)
            status.swap(pendingStatus_);
    }
    if (logModel_ != nullptr) {
        logModel_->addStampedLines(std::move(lines));
    } else {
        for (std::string& line : lines)
            log_.addStampedLine(std::move(line));
    }
    // Painted with the window's next paint rather than at once: the text is
    // the latest of many.
    if (statusPending && !statusLine_.isNull())
        statusLine_->setText(QString::fromStdString(status));
}

void QtEngineHost::addToList(std::string stampedLine) {
    if (logModel_ != nullptr) {
        logModel_->addStampedLine(std::move(stampedLine));
    } else {
        log_.addStampedLine(std::move(stampedLine));
    }
}

void QtEngineHost::showStatus(const std::string& text, bool repaint) {
    if (statusLine_.isNull())
        return;
    statusLine_->setText(QString::fromStdString(text));
    if (repaint)
        statusLine_->repaint();
}

void QtEngineHost::setStatus(const std::string& text, bool repaint) {
    if (onWindowThread()) {
        flush();
        showStatus(text, repaint);
        return;
    }
    std::lock_guard lock(mutex_);
    (void)repaint;  // shown with the next batch, painted with the window
    pendingStatus_ = text;
    statusPending_ = true;
    postFlush();
}

void QtEngineHost::addLogLine(const std::string& text) {
    // Stamped when it happens, not when it is shown.
    std::string line = stampLine(localNow(), text);
    if (onWindowThread()) {
        flush();
        addToList(std::move(line));
        return;
    }
    std::lock_guard lock(mutex_);
    pendingLines_.push_back(std::move(line));
    postFlush();
}

void QtEngineHost::askWarning(const std::string& message, std::function<void(bool)> answer) {
    // Asked on the window thread without holding up the run.
    QMetaObject::invokeMethod(
        this,
        [this, message, answer = std::move(answer)] {
            flush();
            MessageAnswer reply =
                messages_.show({message, warningCaption_, MessageIcon::Exclamation,
                                MessageButtons::YesNo, MessageOwner::None});
            // The answer is given on the window thread, once the user has replied.
            answer(reply == MessageAnswer::Yes);
        },
        Qt::QueuedConnection);
}

void QtEngineHost::startScheduleTick() {
    runOnWindowThread([this] {
        timer_.start();
        emit scheduleTickStarted();
    });
}

void QtEngineHost::runStarted() {
    runOnWindowThread([this] { emit protectionStarted(); });
}

void QtEngineHost::runFinished(const std::vector<SetState>& outcomes) {
    // Capturing outcomes by reference works only because the call blocks until the signal has been
    // emitted.
    runOnWindowThread([this, &outcomes] { emit protectionFinished(outcomes); });
}

void QtEngineHost::stopScheduleTick() {
    runOnWindowThread([this] { timer_.stop(); });
}

void QtEngineHost::setScheduleLine(const std::string& text) {
    runOnWindowThread([this, &text] {
        if (!scheduleLine_.isNull())
            scheduleLine_->setText(QString::fromStdString(text));
    });
}

std::vector<std::string> QtEngineHost::logLines() {
    std::vector<std::string> lines;
    // The snapshot is taken on the window thread after a flush, so it includes lines that were
    // still queued.
    runOnWindowThread([this, &lines] { lines = log_.snapshot(); });
    return lines;
}

}  // namespace sorvel
