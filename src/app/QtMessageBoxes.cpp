/*
 * Turns an engine Message into a modal QMessageBox and maps the pressed button back to a
 * MessageAnswer. The caption, text and icon are copied over, and the box's parent decides which
 * window it stays over.
 */
#include "app/QtMessageBoxes.h"

#include <QApplication>
#include <QMessageBox>

namespace sorvel {

MessageAnswer QtMessageBoxes::show(const Message& message) {
    // MessageOwner::None gives a box with no parent; any other owner starts with the main window,
    // which stays null until setOwnerWindow is called.
    QWidget* owner = message.owner == MessageOwner::None ? nullptr : owner_.data();
    // A box of the folder picker belongs to the picker, modal over the window.
    if (message.owner == MessageOwner::FolderPicker && QApplication::activeModalWidget() != nullptr)
        owner = QApplication::activeModalWidget();
    QMessageBox box(owner);
    box.setWindowTitle(QString::fromStdString(message.caption));
    box.setText(QString::fromStdString(message.text));
    switch (message.icon) {
        case MessageIcon::Exclamation:
            box.setIcon(QMessageBox::Warning);
            break;
        case MessageIcon::Question:
            box.setIcon(QMessageBox::Question);
            break;
        case MessageIcon::Error:
            box.setIcon(QMessageBox::Critical);
            break;
        case MessageIcon::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case MessageIcon::None:
            break;
    }
    // Only YesNo asks a question, with Yes as the default button, and any result of exec other
    // than Yes counts as No; every other button set shows a lone Ok and answers Ok.
    if (message.buttons == MessageButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        return box.exec() == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return MessageAnswer::Ok;
}

}  // namespace sorvel
