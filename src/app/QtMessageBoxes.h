#pragma once

#include <QPointer>
#include <QWidget>

#include "engine/MessageBoxes.h"

namespace sorvel {

// Message boxes shown with Qt, modally on the window thread.
class QtMessageBoxes : public MessageBoxes {
public:
    // The window owned boxes belong to; none until the main window exists.
    void setOwnerWindow(QWidget* window) { owner_ = window; }
    MessageAnswer show(const Message& message) override;

private:
    QPointer<QWidget> owner_;
};

}  // namespace sorvel
