/*
 * Drives the Options page. The constructor connects each control to a handler that writes the
 * setting and either tells the scheduler or the other pages, saves, or does both. setUp fills the
 * controls from the settings, and showChangedOptions fills them again without writing anything
 * back. switchAutoStart handles the two auto-start scopes, removing the other scope's entry when
 * one is set. The background picture steps round a fixed range, and every step is announced
 * through backgroundChanged.
 */
#include "pages/OptionsPage.h"

#include <QSignalBlocker>

#include "app/Program.h"
#include "appearance/FieldColours.h"
#include "appearance/FramedGroupBox.h"
#include "pages/PageSettings.h"
#include "store/NumberText.h"

namespace sorvel {

namespace {

// Shown when writing the auto-start entry fails; the box is then unticked again.
constexpr const char* SetError = "Error setting auto start.  You may need to log on as Administrator";
// Shown only when removing the all-users entry fails.
constexpr const char* DeleteError = "Error deleting Sorvel key value";
// The number of pictures that Next and Previous cycle through, both ends included.
constexpr int PictureCount = LastBackgroundId - FirstBackgroundId + 1;

}  // namespace

OptionsPage::OptionsPage(Program& program, const SharedFonts& fonts, QWidget* parent)
    : DialogPage(":/dialogs/167.dlg", fonts, parent), program_(program) {
    // The label's mnemonic moves focus to the interval field.
    control<QLabel>(1058)->setBuddy(intervalEdit());
    nameAccessibly({{intervalEdit(), "Protect every"}, {unitList(), "Interval unit"}});
    describeAccessibly({{backgroundNumber(), "Background Image"}});
    Settings& s = program_.settings();
    connect(enabledBox(), &QCheckBox::clicked, this,
            [this](bool checked) { program_.scheduler().setEnabled(checked); });
    // Every change of the text, typed or set by the page itself.
    connect(intervalEdit(), &QLineEdit::textChanged, this, [this, &s](const QString& text) {
        // Starts from the stored value, so text that does not begin with a number leaves it
        // unchanged; the scheduler is told in either case.
        std::int32_t value = s.intervalValue.get();
        if (parseLeadingNumber(text.toStdString(), value))
            s.intervalValue = value;
        program_.scheduler().intervalChanged();
    });
    // activated fires only when the user chooses an entry, not on setCurrentIndex, so filling the
    // page does not run this handler.
    connect(unitList(), &QComboBox::activated, this, [this, &s](int index) {
        s.intervalUnit = index;
        program_.scheduler().intervalChanged();
    });
    connect(trayIconBox(), &QCheckBox::clicked, this, [this, &s](bool checked) {
        s.trayIcon = checked ? 1 : 0;
        emit trayIconWanted(checked);
        program_.save();
    });
    connect(blackFieldsBox(), &QCheckBox::clicked, this, [this, &s](bool checked) {
        s.blackFields = checked ? 1 : 0;
        repaint();  // this page at once; the others when next painted
        program_.save();
    });
    connect(autoStartAllUsersBox(), &QCheckBox::clicked, this,
            [this](bool checked) { switchAutoStart(AutoStartScope::AllUsers, checked); });
    connect(autoStartUserBox(), &QCheckBox::clicked, this,
            [this](bool checked) { switchAutoStart(AutoStartScope::User, checked); });
    connect(nextButton(), &QPushButton::clicked, this, [this] { stepBackground(1); });
    connect(previousButton(), &QPushButton::clicked, this, [this] { stepBackground(-1); });
}

void OptionsPage::refreshFieldColours() {
    // Recolours only when the option differs from what this page last showed; blackShown_ starts
    // at -1, so the first call always recolours.
    if (!blackFieldsChanged(program_.settings(), blackShown_))
        return;
    setBlackField(intervalEdit(), blackShown_ == 1);
    setBlackField(backgroundNumber(), blackShown_ == 1);
}

void OptionsPage::setUp() {
    const Settings& s = program_.settings();
    styleProgramGroupBox(control<FramedGroupBox>(1063), FramedGroupBox::FrameEtched);
    // Setting the text counts as an edit: the countdown starts from it.
    intervalEdit()->setText(QString::number(s.intervalValue.get()));
    // A unit outside 0 to 2, as a damaged file could give, shows as the first entry.
    unitList()->setCurrentIndex(
        s.intervalUnit.get() >= 0 && s.intervalUnit.get() <= 2 ? s.intervalUnit.get() : 0);
    enabledBox()->setChecked(s.enabled.on());
    blackFieldsBox()->setChecked(s.blackFields.on());
    trayIconBox()->setChecked(s.trayIcon.on());
    // When both options are stored, all-users is shown ticked and the per-user box is disabled, as
    // switchAutoStart leaves them after all-users is ticked.
    if (s.autoStartAllUsers.on()) {
        autoStartAllUsersBox()->setChecked(true);
        autoStartUserBox()->setEnabled(false);
    } else if (s.autoStartUser.on()) {
        autoStartUserBox()->setChecked(true);
        autoStartAllUsersBox()->setEnabled(false);
    }
    backgroundNumber()->setText(QString::number(backgroundNumberShown(s)));
    setBackgroundImage(backgroundId(s));
}

void OptionsPage::showChangedOptions() {
    const Settings& s = program_.settings();
    {
        // The blockers keep these two fields from running their handlers, which would store the
        // value again and tell the scheduler the interval changed.
        const QSignalBlocker quietInterval(intervalEdit());
        const QSignalBlocker quietUnit(unitList());
        intervalEdit()->setText(QString::number(s.intervalValue.get()));
        unitList()->setCurrentIndex(
            s.intervalUnit.get() >= 0 && s.intervalUnit.get() <= 2 ? s.intervalUnit.get() : 0);
    }
    // Check boxes emit clicked only when the user clicks, not on setChecked, so they need no
    // blocker.
    enabledBox()->setChecked(s.enabled.on());
    blackFieldsBox()->setChecked(s.blackFields.on());
    trayIconBox()->setChecked(s.trayIcon.on());
    autoStartAllUsersBox()->setChecked(s.autoStartAllUsers.on());
    autoStartUserBox()->setChecked(s.autoStartUser.on());
    backgroundNumber()->setText(QString::number(backgroundNumberShown(s)));
    setBackgroundImage(backgroundId(s));
    // The other pages are told here, since no handler ran to tell them.
    emit backgroundChanged(backgroundId(s));
    emit trayIconWanted(s.trayIcon.on());
    repaint();
}

void OptionsPage::stepBackground(int step) {
    Settings& s = program_.settings();
    // In 64 bits: a damaged file's number must not overflow.
    long long index = static_cast<long long>(s.backgroundImage.get()) + step;
    // The index wraps both ways. Example: were PictureCount 10, index 9 plus 1 gives 0 and index 0
    // minus 1 gives 9; a damaged negative number also ends on the last picture.
    if (index >= PictureCount)
        index = 0;
    if (index < 0)
        index = PictureCount - 1;
    s.backgroundImage = static_cast<std::int32_t>(index);
    // Shown one-based, and the index is now in range.
    backgroundNumber()->setText(QString::number(index + 1));
    setBackgroundImage(backgroundId(s));
    repaint();
    emit backgroundChanged(backgroundId(s));
    program_.save();
}

void OptionsPage::switchAutoStart(AutoStartScope scope, bool ticked) {
    Settings& s = program_.settings();
    const bool allUsers = scope == AutoStartScope::AllUsers;
    // own refers into the settings, so assigning to it changes the stored option.
    Option& own = allUsers ? s.autoStartAllUsers : s.autoStartUser;
    QCheckBox* box = allUsers ? autoStartAllUsersBox() : autoStartUserBox();
    QCheckBox* other = allUsers ? autoStartUserBox() : autoStartAllUsersBox();
    const AutoStartScope otherScope = allUsers ? AutoStartScope::User : AutoStartScope::AllUsers;
    const AutoStart& autoStart = program_.autoStart();
    auto tell = [this](const char* text) {
        program_.messages().show(Message{text, "sorvel", MessageIcon::None, MessageButtons::Ok,
                                         MessageOwner::OptionsPage});
    };
    own = ticked ? 1 : 0;
    if (ticked) {
        // On failure both the option and the box go back to unticked, and the other box keeps its
        // state.
        if (!autoStart.writeValue(scope)) {
            tell(SetError);
            box->setChecked(false);
            own = 0;
        } else {
            // One entry at a time: the other scope's goes.
            other->setChecked(false);
            other->setEnabled(false);
            (void)autoStart.deleteValue(otherScope);
        }
    } else {
        const Status deleted = autoStart.deleteValue(scope);
        // Only the system-wide entry reports a folder it cannot change.
        if (!deleted && allUsers)
            tell(DeleteError);
        // Unticking frees the other scope, so its box can be ticked again.
        other->setEnabled(true);
    }
    repaint();
    // Saved in every case, a failed write included.
    program_.save();
}

}  // namespace sorvel
