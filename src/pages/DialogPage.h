#pragma once

#include <QFont>
#include <QHash>
#include <QRect>
#include <QString>
#include <QWidget>

#include <initializer_list>
#include <utility>

#include "appearance/BackgroundDialog.h"
#include "pages/DialogTemplate.h"

class QCheckBox;
class QListWidget;
class QStyle;
class QPushButton;

namespace sorvel {

// The fonts every page shares, made once.
struct SharedFonts {
    QFont control;  // buttons, check boxes, labels, schedule line
    QFont list;     // lists and edits
    QFont large;    // the hint text
    static SharedFonts make();
};

// Converts dialog units with a font's metrics: a horizontal unit is a quarter
// of the font's average character width, a vertical unit an eighth of its height.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);
    QRect toPixels(int x, int y, int width, int height) const;
    int baseWidth() const { return baseWidth_; }
    int baseHeight() const { return baseHeight_; }

private:
    int baseWidth_;
    int baseHeight_;
};

// The style of the pages' check boxes: the box close to its text.
QStyle* compactCheckBoxStyle();

// Reads a template from the program's resources (":/dialogs/131.dlg").
DialogTemplate loadDialogTemplate(const QString& resource);

// A page built from its dialog template: every control at its place, reached
// by id, over the page's background picture. The three buttons at the foot
// of every page emit their signals.
class DialogPage : public BackgroundDialog {
    Q_OBJECT
public:
    DialogPage(const QString& resource, const SharedFonts& fonts, QWidget* parent = nullptr);

    QWidget* control(int id) const { return controls_.value(id, nullptr); }
    template <class T>
    T* control(int id) const {
        return qobject_cast<T*>(control(id));
    }
    const DialogTemplate& dialogTemplate() const { return template_; }
    const DialogUnits& units() const { return units_; }
    QSize templateSize() const;

    static constexpr int ProtectInBackgroundId = 1052;
    static constexpr int ProtectNowId = 1046;
    static constexpr int ExitSorvelId = 1051;
    QPushButton* protectInBackgroundButton() const;
    QPushButton* protectNowButton() const;
    QPushButton* exitSorvelButton() const;

protected:
    // Gives fields the names a screen reader says for them.
    static void nameAccessibly(std::initializer_list<std::pair<QWidget*, const char*>> names);
    // For labels that show a value: the value (the label's text) stays what
    // a screen reader speaks as the name, and the caption is the description.
    static void describeAccessibly(
        std::initializer_list<std::pair<QWidget*, const char*>> captions);

signals:
    void protectInBackground();
    void protectNow();
    void exitSorvel();

private:
    QWidget* build(const ControlTemplate& c, const SharedFonts& fonts);
    void fitListHeight(QListWidget* list);
    void keepApartFromTheRight(QCheckBox* box);

    DialogTemplate template_;
    DialogUnits units_;
    QHash<int, QWidget*> controls_;
};

}  // namespace sorvel
