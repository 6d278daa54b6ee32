#pragma once

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/MessageBoxes.h"
#include "pages/DialogPage.h"
#include "pages/PreviewDialog.h"
#include "pages/VersionsTree.h"

namespace sorvel {

class Program;

// "Safety": how long deleted and replaced files are kept at their
// destinations and how much they may take (saved to sorvel.conf at once),
// what is kept there, set by set, and the ways back: restoring into the
// source or elsewhere, opening a run's folder, and a preview of what the
// next run would do. Reading, restoring and previewing go on a worker
// thread; the window never waits for them.
class SafetyPage : public DialogPage {
    Q_OBJECT
public:
    SafetyPage(Program& program, const SharedFonts& fonts, QWidget* parent = nullptr);
    ~SafetyPage() override;

    QLineEdit* daysEdit() const { return control<QLineEdit>(2003); }
    QLineEdit* capEdit() const { return control<QLineEdit>(2006); }
    QTreeWidget* treeWidget() const { return control<QTreeWidget>(2011); }
    QCheckBox* notifyBox() const { return control<QCheckBox>(2008); }
    QListWidget* heldList() const { return control<QListWidget>(2021); }
    QPushButton* releaseHoldButton() const { return control<QPushButton>(2022); }
    QPushButton* restoreButton() const { return control<QPushButton>(2012); }
    QPushButton* restoreToButton() const { return control<QPushButton>(2013); }
    QPushButton* openFolderButton() const { return control<QPushButton>(2014); }
    QPushButton* previewButton() const { return control<QPushButton>(2015); }
    VersionsTree& tree() { return *tree_; }
    PreviewDialog* previewDialog() const { return preview_; }
    // True while a restore or a preview is being worked out.
    bool busy() const { return busy_; }

    void setUp();
    // Shows sorvel.conf's options again after another program changed them.
    void showConfig();
    // How a folder is shown in the desktop's file manager; tests record it.
    void setFolderOpener(std::function<void(const std::string&)> open) {
        openFolder_ = std::move(open);
    }

signals:
    // A restore or a preview has ended and said so.
    void workDone();

protected:
    void showEvent(QShowEvent* event) override;
    void refreshFieldColours() override;

private:
    void saveNumber(QLineEdit* edit, const char* key, std::int64_t high);
    // The sets whose last run was held, from sorvel.state.
    void showHeldSets();
    void releaseSelectedHold();
    void restoreInto(const std::string& target);
    void openSelectedFolder();
    void previewNextRun();
    void tell(const std::string& text, MessageIcon icon);
    // Runs work on the worker thread, then done on the window thread.
    void startWork(std::function<std::function<void()>()> work);
    void setBusy(bool busy);

    Program& program_;
    VersionsTree* tree_;
    QPointer<PreviewDialog> preview_;
    std::thread worker_;
    bool busy_ = false;
    int blackShown_ = -1;
    std::function<void(const std::string&)> openFolder_;
};

}  // namespace sorvel
