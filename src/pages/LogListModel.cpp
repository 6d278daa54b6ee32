#include "pages/LogListModel.h"

#include "platform/LocalTime.h"

namespace sorvel {

LogListModel::LogListModel(ActivityLog& log, QObject* parent)
    : QAbstractListModel(parent), log_(log) {}

int LogListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(log_.lines().size());
}

QVariant LogListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 ||
        static_cast<std::size_t>(index.row()) >= log_.lines().size()) {
        return QVariant();
    }
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        return QString::fromStdString(log_.lines()[static_cast<std::size_t>(index.row())]);
    }
    return QVariant();
}

void LogListModel::addStampedLine(std::string line) {
    const int row = log_.insertsAtTop() ? 0 : rowCount();
    beginInsertRows(QModelIndex(), row, row);
    log_.insertStampedLine(std::move(line));
    endInsertRows();
    const int trim = log_.lineToTrim();
    if (trim >= 0) {
        beginRemoveRows(QModelIndex(), trim, trim);
        log_.removeLine(trim);
        endRemoveRows();
    }
}

void LogListModel::addLogLine(std::string_view text) {
    addStampedLine(stampLine(localNow(), text));
}

void LogListModel::clear() {
    beginResetModel();
    log_.clear();
    endResetModel();
}

}  // namespace sorvel
