#include "pages/DialogPage.h"

#include "appearance/FieldColours.h"
#include "appearance/FramedGroupBox.h"
#include "pages/LogListView.h"

#include <climits>
#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QAbstractItemView>
#include <QApplication>
#include <QProxyStyle>
#include <QStyle>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QTreeWidget>

#include <algorithm>

namespace sorvel {

SharedFonts SharedFonts::make() {
    // "System" in the program's tradition: a narrow bold sans-serif, so that
    // the texts fit the controls the dialog units give them.
    QFont::insertSubstitutions("System", {"DejaVu Sans Condensed", "Liberation Sans Narrow",
                                          "Nimbus Sans Narrow", "Sans Serif"});
    SharedFonts fonts;
    // In points, like the template font the dialog units come from, so that
    // the layout and the texts grow together at any resolution and scale
    // (12 and 14 pixels at 96 dots an inch).
    fonts.control = QFont("System");
    fonts.control.setPointSizeF(9);
    fonts.control.setBold(true);
    fonts.list = fonts.control;
    fonts.large = QFont("System");
    fonts.large.setPointSizeF(10.5);
    fonts.large.setBold(true);
    return fonts;
}

namespace {

// A list whose contents never cover its frame: at a fractional scale the
// contents, rounded to whole device pixels, could take the frame's last line.
template <class View>
class FramedList : public View {
public:
    explicit FramedList(QWidget* parent) : View(parent) {
        const qreal scale = this->devicePixelRatioF();
        if (scale != std::floor(scale))
            this->setViewportMargins(0, 0, 1, 1);
    }
};

// Check boxes with the box close to its text, as the pages were drawn for.
class CompactCheckBoxStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        if (metric == PM_CheckBoxLabelSpacing)
            return 3;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

}  // namespace

QStyle* compactCheckBoxStyle() {
    // Made once, after the application's style, and kept for the process.
    static QStyle* style = [] {
        auto* proxy = new CompactCheckBoxStyle;
        proxy->setParent(qApp);
        return proxy;
    }();
    return style;
}

DialogUnits::DialogUnits(const QFont& font) {
    QFontMetrics metrics(font);
    static const QString letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // Rounded the way dialog base units always have been.
    baseWidth_ = (metrics.horizontalAdvance(letters) / 26 + 1) / 2;
    baseHeight_ = metrics.height();
}

QRect DialogUnits::toPixels(int x, int y, int width, int height) const {
    auto h = [this](int v) { return (v * baseWidth_ + 2) / 4; };
    auto v = [this](int u) { return (u * baseHeight_ + 4) / 8; };
    return QRect(h(x), v(y), h(width), v(height));
}

DialogTemplate loadDialogTemplate(const QString& resource) {
    QFile file(resource);
    DialogTemplate dialog;
    std::string error;
    if (!file.open(QIODevice::ReadOnly) ||
        !parseDialogTemplate(file.readAll().toStdString(), dialog, error)) {
        qFatal("dialog template %s: %s", qPrintable(resource),
               error.empty() ? "cannot be read" : error.c_str());
    }
    return dialog;
}

namespace {

QFont templateFont(const DialogTemplate& t) {
    QFont font(QString::fromStdString(t.fontFamily));
    font.setPointSize(t.fontPointSize);
    return font;
}

}  // namespace

DialogPage::DialogPage(const QString& resource, const SharedFonts& fonts, QWidget* parent)
    : BackgroundDialog(parent),
      template_(loadDialogTemplate(resource)),
      units_(templateFont(template_)) {
    setFont(templateFont(template_));
    for (const ControlTemplate& c : template_.controls) {
        QWidget* widget = build(c, fonts);
        widget->setProperty("controlId", c.id);
        widget->setObjectName(QStringLiteral("control%1").arg(c.id));
        QRect place = units_.toPixels(c.x, c.y, c.width, c.height);
        // A one-line label or check box whose text came out wider than its
        // place in this font grows to the right rather than cut its text.
        if ((c.kind == "label" && c.height <= 12) || c.kind == "check") {
            place.setWidth(std::max(place.width(), widget->sizeHint().width()));
        }
        widget->setGeometry(place);
        if (c.hasStyle("hidden"))
            widget->hide();
        controls_.insert(c.id, widget);
    }
    // Group boxes stay behind the controls they frame.
    for (QWidget* widget : controls_) {
        if (qobject_cast<QGroupBox*>(widget))
            widget->lower();
    }
    for (QWidget* widget : controls_) {
        if (auto* list = qobject_cast<QListWidget*>(widget))
            fitListHeight(list);
        if (auto* box = qobject_cast<QCheckBox*>(widget))
            keepApartFromTheRight(box);
    }
    if (auto* b = protectInBackgroundButton()) {
        connect(b, &QPushButton::clicked, this, &DialogPage::protectInBackground);
    }
    if (auto* b = protectNowButton())
        connect(b, &QPushButton::clicked, this, &DialogPage::protectNow);
    if (auto* b = exitSorvelButton())
        connect(b, &QPushButton::clicked, this, &DialogPage::exitSorvel);
}

void DialogPage::keepApartFromTheRight(QCheckBox* box) {
    // A check box that grew to show its text moves its neighbour on the row
    // to the right, as far as the frame around them allows, and then itself
    // to the left: the two never run into each other.
    constexpr int Gap = 6;
    QRect place = box->geometry();
    QWidget* neighbour = nullptr;
    for (QWidget* other : controls_) {
        const QRect o = other->geometry();
        if (other != box && qobject_cast<QGroupBox*>(other) == nullptr && o.left() > place.left() &&
            o.top() <= place.bottom() && o.bottom() >= place.top() &&
            (neighbour == nullptr || o.left() < neighbour->geometry().left())) {
            neighbour = other;
        }
    }
    const int overlap = place.left() + box->sizeHint().width() + Gap - (neighbour ? neighbour->geometry().left() : INT_MAX);
    if (neighbour == nullptr || overlap <= 0)
        return;
    // The frame the two stand in, or the page.
    QRect frame = rect();
    for (QWidget* other : controls_) {
        if (qobject_cast<QGroupBox*>(other) != nullptr && other->geometry().contains(place) &&
            other->geometry().width() < frame.width()) {
            frame = other->geometry().adjusted(3, 0, -3, 0);
        }
    }
    QRect next = neighbour->geometry();
    next.setWidth(std::min(next.width(), std::max(neighbour->sizeHint().width(), 1)));
    const int right = std::min(overlap, std::max(0, frame.right() - next.right()));
    next.translate(right, 0);
    neighbour->setGeometry(next);
    const int left = std::min(overlap - right, std::max(0, place.left() - frame.left()));
    place.translate(-left, 0);
    place.setWidth(std::min(place.width(), next.left() - Gap - place.left()));
    box->setGeometry(place);
}

void DialogPage::fitListHeight(QListWidget* list) {
    // A list box shows a whole number of lines, as list boxes do unless told
    // otherwise, and ends above the row of buttons that stands where its last
    // lines would be: its scroll bar never lies under a button. Buttons higher
    // up in its place share it with the list in turn (the set editor's "Done"
    // and "Cancel" show only while the list is hidden), so the lowest row
    // decides.
    QRect place = list->geometry();
    int bottom = place.bottom();
    int lowestTop = -1;
    for (QWidget* other : controls_) {
        const QRect o = other->geometry();
        if (other != list && qobject_cast<QAbstractButton*>(other) != nullptr &&
            o.left() <= place.right() && o.right() >= place.left() && o.top() > place.top() &&
            o.top() <= place.bottom()) {
            lowestTop = std::max(lowestTop, o.top());
        }
    }
    if (lowestTop >= 0)
        bottom = lowestTop - 2;
    list->addItem(QStringLiteral("Xy"));
    const int row = std::max(1, list->sizeHintForRow(0));
    delete list->takeItem(0);
    const int frame = 2 * list->frameWidth();
    const int bar = list->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff
                        ? 0
                        : list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
    const int rows = std::max(1, (bottom - place.top() + 1 - frame - bar) / row);
    place.setHeight(rows * row + frame + bar);
    list->setGeometry(place);
}

QSize DialogPage::templateSize() const {
    return units_.toPixels(0, 0, template_.width, template_.height).size();
}

QPushButton* DialogPage::protectInBackgroundButton() const {
    return control<QPushButton>(ProtectInBackgroundId);
}
QPushButton* DialogPage::protectNowButton() const {
    return control<QPushButton>(ProtectNowId);
}
QPushButton* DialogPage::exitSorvelButton() const {
    return control<QPushButton>(ExitSorvelId);
}

QWidget* DialogPage::build(const ControlTemplate& c, const SharedFonts& fonts) {
    const QString text = QString::fromStdString(c.text);
    const Qt::ScrollBarPolicy vertical =
        c.hasStyle("vscroll") ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    const Qt::ScrollBarPolicy horizontal =
        c.hasStyle("hscroll") ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    QWidget* widget = nullptr;
    if (c.kind == "group") {
        widget = new FramedGroupBox(text, this);
        widget->setFont(fonts.control);
    } else if (c.kind == "list") {
        auto* list = new FramedList<QListWidget>(this);
        list->setVerticalScrollBarPolicy(vertical);
        list->setHorizontalScrollBarPolicy(horizontal);
        list->setFont(fonts.list);
        widget = list;
    } else if (c.kind == "loglist") {
        auto* list = new FramedList<LogListView>(this);
        list->setUniformItemSizes(true);
        list->setVerticalScrollBarPolicy(vertical);
        list->setHorizontalScrollBarPolicy(horizontal);
        list->setFont(fonts.list);
        widget = list;
    } else if (c.kind == "tree") {
        auto* tree = new FramedList<QTreeWidget>(this);
        tree->setVerticalScrollBarPolicy(vertical);
        tree->setHorizontalScrollBarPolicy(horizontal);
        tree->setFont(fonts.list);
        widget = tree;
    } else if (c.kind == "edit") {
        auto* edit = new QLineEdit(text, this);
        edit->setReadOnly(c.hasStyle("readonly"));
        edit->setFont(fonts.list);
        widget = edit;
    } else if (c.kind == "multiedit") {
        auto* edit = new QPlainTextEdit(text, this);
        edit->setReadOnly(c.hasStyle("readonly"));
        edit->setFont(fonts.large);
        widget = edit;
    } else if (c.kind == "button") {
        auto* button = new QPushButton(text, this);
        button->setDefault(c.hasStyle("default"));
        button->setAutoDefault(false);
        button->setFont(fonts.control);
        widget = button;
    } else if (c.kind == "check") {
        widget = new QCheckBox(text, this);
        widget->setStyle(compactCheckBoxStyle());
        widget->setFont(fonts.control);
    } else if (c.kind == "label") {
        auto* label =
            c.hasStyle("schedule") ? new ScheduleLine(text, this) : new QLabel(text, this);
        label->setFont(fonts.control);
        if (c.hasStyle("centre"))
            label->setAlignment(Qt::AlignCenter);
        if (c.hasStyle("sunken"))
            label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setWordWrap(c.height > 12);
        widget = label;
    } else if (c.kind == "droplist") {
        auto* combo = new QComboBox(this);
        combo->addItems(text.split('|', Qt::SkipEmptyParts));
        combo->setFont(fonts.control);
        widget = combo;
    } else if (c.kind == "richtext") {
        auto* viewer = new QTextBrowser(this);
        viewer->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        viewer->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        widget = viewer;
    } else {
        widget = new QWidget(this);
    }
    // A drop-down list is as tall as its closed field; the template's height
    // includes the open list.
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        combo->setMaximumHeight(combo->sizeHint().height());
    return widget;
}

void DialogPage::nameAccessibly(
    std::initializer_list<std::pair<QWidget*, const char*>> names) {
    for (const auto& [widget, name] : names) {
        if (widget != nullptr)
            widget->setAccessibleName(QString::fromUtf8(name));
    }
}

void DialogPage::describeAccessibly(
    std::initializer_list<std::pair<QWidget*, const char*>> captions) {
    for (const auto& [widget, caption] : captions) {
        if (widget != nullptr)
            widget->setAccessibleDescription(QString::fromUtf8(caption));
    }
}

}  // namespace sorvel
