#pragma once

#include <QAbstractListModel>

#include <deque>
#include <string>

#include "log/ActivityLog.h"

namespace sorvel {

// The Activity Log list's view of the activity log itself (no copy): one row
// per line, top first.
class LogListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit LogListModel(ActivityLog& log, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Adds a stamped line to the log, telling the views of the insertion and
    // of the line trimmed, if any.
    void addStampedLine(std::string line);
    // The same for many lines at once, with one insertion and at most one
    // removal for the views: the list ends exactly as if they had come one
    // by one.
    void addStampedLines(std::deque<std::string> lines);
    void addLogLine(std::string_view text);
    void clear();

private:
    ActivityLog& log_;
};

}  // namespace sorvel
