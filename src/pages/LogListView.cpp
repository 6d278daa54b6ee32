#include "pages/LogListView.h"

#include <QFontMetrics>
#include <QScrollBar>

#include <algorithm>

namespace sorvel {

LogListView::LogListView(QWidget* parent) : QListView(parent) {}

void LogListView::setModel(QAbstractItemModel* model) {
    QListView::setModel(model);
    if (model == nullptr)
        return;
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { measure(first, last); });
    measure(0, model->rowCount() - 1);
}

void LogListView::measure(int first, int last) {
    const QFontMetrics metrics(font());
    const int before = extent_;
    for (int row = first; row <= last; ++row) {
        const QString text = model()->index(row, 0).data(Qt::DisplayRole).toString();
        extent_ = std::max(extent_, metrics.horizontalAdvance(text));
    }
    if (extent_ != before)
        updateGeometries();
}

void LogListView::updateGeometries() {
    // Widening the range below makes the view lay itself out again.
    if (updating_)
        return;
    updating_ = true;
    QListView::updateGeometries();
    QScrollBar* bar = horizontalScrollBar();
    const int page = viewport()->width();
    // The widest the view itself ever made its contents, and the widest line
    // measured with the lines' margins (the view measures only the first
    // line of a list of uniform lines).
    const int margin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
    widest_ = std::max({widest_, bar->maximum() + page, extent_ + margin});
    if (widest_ > page) {
        // Once needed, the scroll bar stays: shown and hidden as the
        // contents change, it would change the view's size, and with it the
        // layout, back and forth.
        if (horizontalScrollBarPolicy() == Qt::ScrollBarAsNeeded)
            setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        if (widest_ - page > bar->maximum()) {
            bar->setRange(0, widest_ - page);
            bar->setPageStep(page);
        }
    }
    updating_ = false;
}

}  // namespace sorvel
