/*
 * Sets the palettes that give the pages' fields their fixed colours, and paints the schedule line
 * itself. Labels also switch background filling on or off, since without it their window colour is
 * not painted.
 */
#include "appearance/FieldColours.h"

#include <QPainter>
#include <QWidget>

namespace sorvel {

void setBlackField(QWidget* field, bool black) {
    if (field == nullptr)
        return;
    if (!black) {
        // Turning black off replaces the whole palette with a default QPalette, which drops any
        // other colour set on the field.
        field->setPalette(QPalette());
        if (qobject_cast<QLabel*>(field))
            field->setAutoFillBackground(false);
        return;
    }
    QPalette p = field->palette();
    const bool label = qobject_cast<QLabel*>(field) != nullptr;
    // Only Active and Inactive are set, so a disabled field keeps the colours of the Disabled
    // group.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Base, FieldBackColour);
        p.setColor(group, QPalette::Text, FieldTextColour);
        // A frame is drawn from the window colours: only a label, which has
        // no frame of its own, takes them, so lists and edits keep theirs.
        if (label) {
            p.setColor(group, QPalette::Window, FieldBackColour);
            p.setColor(group, QPalette::WindowText, FieldTextColour);
        }
    }
    field->setPalette(p);
    if (qobject_cast<QLabel*>(field))
        field->setAutoFillBackground(true);
}

void setStatusColours(QWidget* field) {
    QPalette p = field->palette();
    // Unlike setBlackField, this includes Disabled, so a disabled status line stays grey; field
    // must not be null.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Base, StatusBackColour);
    }
    field->setPalette(p);
}

ScheduleLine::ScheduleLine(const QString& text, QWidget* parent) : QLabel(text, parent) {}

QColor ScheduleLine::currentTextColour() const {
    // With no isOn function set, the text takes the off colour.
    return isOn_ && isOn_() ? ScheduleOnColour : ScheduleOffColour;
}

void ScheduleLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The whole label is filled black and its text drawn word-wrapped in the chosen colour, so the
    // label's palette plays no part.
    painter.fillRect(rect(), FieldBackColour);
    painter.setPen(currentTextColour());
    painter.setFont(font());
    painter.drawText(contentsRect(), static_cast<int>(alignment()) | Qt::TextWordWrap, text());
}

}  // namespace sorvel
