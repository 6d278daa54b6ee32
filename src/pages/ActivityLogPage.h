#pragma once

#include <QCheckBox>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>

#include "pages/DialogPage.h"

namespace sorvel {

class Program;
class LogListModel;

// "Activity Log": the log's lines, and its four options, each stored and
// saved as soon as it changes. None of them acts on the lines already listed.
class ActivityLogPage : public DialogPage {
    Q_OBJECT
public:
    ActivityLogPage(Program& program, const SharedFonts& fonts, QWidget* parent = nullptr);

    QListView* logList() const { return control<QListView>(1026); }
    QLineEdit* maxEntriesEdit() const { return control<QLineEdit>(1000); }
    QCheckBox* mostRecentFirstBox() const { return control<QCheckBox>(1028); }
    QCheckBox* fileDetailBox() const { return control<QCheckBox>(1018); }
    QCheckBox* keepOnDiskBox() const { return control<QCheckBox>(1015); }
    QPushButton* clearLogButton() const { return control<QPushButton>(1003); }
    LogListModel* model() const { return model_; }

    void setUp();

protected:
    void refreshFieldColours() override;

private:
    Program& program_;
    LogListModel* model_;
    int blackShown_ = -1;
};

}  // namespace sorvel
