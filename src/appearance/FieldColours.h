#pragma once

#include <QColor>
#include <QLabel>

#include <functional>

class QWidget;

namespace sorvel {

// The fixed colours of the pages' fields.
inline const QColor FieldBackColour{0, 0, 0};
inline const QColor FieldTextColour{255, 255, 255};
inline const QColor StatusBackColour{192, 192, 192};
inline const QColor ScheduleOnColour{0, 255, 0};
inline const QColor ScheduleOffColour{255, 0, 0};

// A black field (white on black), or back to the usual colours.
void setBlackField(QWidget* field, bool black);
// The status line's light grey.
void setStatusColours(QWidget* field);

// The schedule line: black, its text green while sets exist and protection
// is on and red otherwise, decided afresh each time it is painted.
class ScheduleLine : public QLabel {
    Q_OBJECT
public:
    explicit ScheduleLine(const QString& text, QWidget* parent = nullptr);
    void setIsOn(std::function<bool()> isOn) { isOn_ = std::move(isOn); }
    QColor currentTextColour() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<bool()> isOn_;
};

}  // namespace sorvel
