/*
 * Presents the ActivityLog as a flat list model, reading its lines in place. Every change goes
 * through Qt's begin/end insert, remove or reset calls, so attached views stay in step with the
 * log. Whether new lines go at the top or the bottom, and which line is trimmed, is the log's
 * decision; the model asks first and then brackets the change.
 */
#include "pages/LogListModel.h"

#include "platform/LocalTime.h"

namespace sorvel {

LogListModel::LogListModel(ActivityLog& log, QObject* parent)
    : QAbstractListModel(parent), log_(log) {}

int LogListModel::rowCount(const QModelIndex& parent) const {
    // A list has no children, so any valid parent has zero rows.
    return parent.isValid() ? 0 : static_cast<int>(log_.lines().size());
}

QVariant LogListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 ||
        static_cast<std::size_t>(index.row()) >= log_.lines().size()) {
        return QVariant();
    }
    // The tooltip carries the whole line for rows wider than the view.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        return QString::fromStdString(log_.lines()[static_cast<std::size_t>(index.row())]);
    }
    return QVariant();
}

void LogListModel::addStampedLine(std::string line) {
    // The row must be known before the insertion, because beginInsertRows has to come before the
    // log changes.
    const int row = log_.insertsAtTop() ? 0 : rowCount();
    beginInsertRows(QModelIndex(), row, row);
    log_.insertStampedLine(std::move(line));
    endInsertRows();
    // Asked after the insertion; a negative answer means nothing is to be trimmed.
    const int trim = log_.lineToTrim();
    if (trim >= 0) {
        beginRemoveRows(QModelIndex(), trim, trim);
        log_.removeLine(trim);
        endRemoveRows();
    }
}

void LogListModel::addStampedLines(std::deque<std::string> lines) {
    if (lines.empty())
        return;
    if (lines.size() == 1) {
        addStampedLine(std::move(lines.front()));
        return;
    }
    const int count = static_cast<int>(lines.size());
    const bool atTop = log_.insertsAtTop();
    const int first = atTop ? 0 : rowCount();
    // Each line added one by one trims at most one line from the oldest end;
    // count how many that would be.
    const std::int64_t cap = log_.settings().logMaxEntries.get();
    std::int64_t size = rowCount();
    int trimmed = 0;
    for (int i = 0; i < count; ++i) {
        ++size;
        // A negative cap trims one line for every line added. Example: cap 100 with 98 rows and 5
        // new lines: sizes reach 99 and 100, then the last three each exceed the cap, so trimmed
        // is 3 and 100 rows remain.
        if (cap < 0 || size > cap) {
            --size;
            ++trimmed;
        }
    }
    // One insertion covers the whole block, from first to first + count - 1.
    beginInsertRows(QModelIndex(), first, first + count - 1);
    // Inserted at the top one by one, the last line ends up first.
    for (std::string& line : lines)
        log_.insertStampedLine(std::move(line));
    endInsertRows();
    if (trimmed > 0) {
        const int total = rowCount();
        // Trimmed rows come off the oldest end: the bottom when lines go in at the top, otherwise
        // the top. Example: adding at the top, 103 rows with 3 trimmed removes rows 100 to 102.
        const int from = atTop ? total - trimmed : 0;
        beginRemoveRows(QModelIndex(), from, from + trimmed - 1);
        for (int i = 0; i < trimmed; ++i)
            log_.removeLine(atTop ? total - 1 - i : 0);
        endRemoveRows();
    }
}

void LogListModel::addLogLine(std::string_view text) {
    // Stamped with the local time now, then added like any other stamped line.
    addStampedLine(stampLine(localNow(), text));
}

void LogListModel::clear() {
    // A reset lets the views drop every row at once.
    beginResetModel();
    log_.clear();
    endResetModel();
}

}  // namespace sorvel
