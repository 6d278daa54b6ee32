#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "pages/DialogPage.h"
#include "platform/AutoStart.h"

namespace sorvel {

class Program;

// "Options": protection on or off, the interval, the tray icon, starting at
// log-on for this user or for everyone, black fields and the background
// picture of all pages. Every change applies at once and is saved.
class OptionsPage : public DialogPage {
    Q_OBJECT
public:
    OptionsPage(Program& program, const SharedFonts& fonts, QWidget* parent = nullptr);

    QCheckBox* enabledBox() const { return control<QCheckBox>(1028); }
    QCheckBox* trayIconBox() const { return control<QCheckBox>(1018); }
    QCheckBox* autoStartAllUsersBox() const { return control<QCheckBox>(1015); }
    QCheckBox* autoStartUserBox() const { return control<QCheckBox>(1043); }
    QCheckBox* blackFieldsBox() const { return control<QCheckBox>(1061); }
    QLineEdit* intervalEdit() const { return control<QLineEdit>(1040); }
    QComboBox* unitList() const { return control<QComboBox>(1039); }
    QLabel* backgroundNumber() const { return control<QLabel>(1055); }
    QPushButton* previousButton() const { return control<QPushButton>(1054); }
    QPushButton* nextButton() const { return control<QPushButton>(1047); }

    void setUp();
    // Shows the options again after another program changed them; saves
    // nothing.
    void showChangedOptions();

signals:
    // The tray icon is to be shown or removed.
    void trayIconWanted(bool shown);
    // Every page is to take background picture id from its next paint on.
    void backgroundChanged(int id);

protected:
    void refreshFieldColours() override;

private:
    void stepBackground(int step);
    void switchAutoStart(AutoStartScope scope, bool ticked);

    Program& program_;
    int blackShown_ = -1;
};

}  // namespace sorvel
