#pragma once

#include <QListView>

namespace sorvel {

// The activity log's list: its horizontal extent is the widest line it has
// ever shown, and never shrinks, not even when the log is cleared, so that
// the scroll bar stays where the user found it.
class LogListView : public QListView {
public:
    explicit LogListView(QWidget* parent);

    void setModel(QAbstractItemModel* model) override;
    // The widest line shown so far, in pixels.
    int extent() const { return extent_; }

protected:
    void updateGeometries() override;

private:
    void measure(int first, int last);
    int extent_ = 0;
    int widest_ = 0;  // the contents' width, margins included
    bool updating_ = false;
};

}  // namespace sorvel
