#pragma once

#include <QDialog>
#include <QLabel>
#include <QFileIconProvider>
#include <QLineEdit>
#include <QStringList>

#include <functional>
#include <memory>
#include <thread>
#include <optional>
#include <string>

#include "engine/MessageBoxes.h"
#include "picker/FolderRules.h"

class QComboBox;
class QFileSystemModel;
class QTreeView;
class QPushButton;
class QToolButton;

namespace sorvel {

// The "Folder:" field: it takes every key, Tab and Enter included, and tells
// the picker what the user did after the field has done it.
class FolderEdit : public QLineEdit {
    Q_OBJECT

public:
    using QLineEdit::QLineEdit;

signals:
    void characterTyped();
    void deletePressed();
    void backspacePressed();
    void tabPressed();
    void enterPressed();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
};

// The one dialog through which every folder is chosen: "Select Folder". It
// lists folders (and, with another file type chosen, files, which can never
// be chosen), and its "Folder:" field navigates, completes and, on request,
// creates folders. The result always ends with '/'.
class FolderPicker : public QDialog {
    Q_OBJECT

public:
    // extraFilter: description and pattern pairs, each part ended by '|',
    // the whole by one more '|' ("Executable files (*.exe;*.dll)|*.exe;*.dll|
    // All Files (*.*)|*.*||"), offered after "Show Folders Only".
    FolderPicker(QWidget* owner, MessageBoxes& messages, FolderSystem& system,
                 const std::string& initialFolder, const std::string& extraFilter,
                 const std::string& caption);
    ~FolderPicker() override;

    // The folder shown, ending with '/': the result after the dialog ended
    // with Accepted.
    std::string pickedFolder() const;
    // The ssh configuration for checking a remote folder typed as
    // host:/path (empty: ssh's own).
    void setSshConfig(std::string file) { sshConfig_ = std::move(file); }
    // True while a remote folder is being checked or made.
    bool checkingRemote() const { return remoteBusy_; }

    FolderEdit* folderEdit() const { return folderEdit_; }
    QPushButton* openButton() const { return openButton_; }
    QTreeView* folderView() const { return view_; }
    QComboBox* typeBox() const { return types_; }
    QComboBox* lookIn() const { return lookIn_; }
    // The line saying how many folders the list cannot show.
    QLabel* hiddenNamesLine() const { return hiddenNames_; }
    // The folder the list shows.
    QString shownFolder() const;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildFilters(const std::string& extraFilter);
    void applyFilter(int choice);
    void showFolder(const std::string& folder);
    void openFromList(const QModelIndex& index);
    void goUp();
    // Hands the field to the rules, runs one of their steps, and shows what
    // they left.
    template <typename Step>
    void run(Step step);
    void takeField();
    void showField();

    QFileIconProvider icons_;  // the style's folder and file pictures
    QFileSystemModel* model_;
    QTreeView* view_;
    QComboBox* lookIn_;
    QToolButton* up_;
    FolderEdit* folderEdit_;
    QPushButton* openButton_;
    QPushButton* cancelButton_;
    QComboBox* types_;
    QLabel* hiddenNames_;
    QList<QStringList> patterns_;
    std::unique_ptr<FolderRules> rules_;
    // A folder on another machine, checked with ssh on a worker thread.
    void openRemote(const std::string& typed);
    void remoteChecked(const std::string& typed, int result, const std::string& message);
    MessageBoxes* messages_ = nullptr;
    std::string caption_;
    std::string sshConfig_;
    std::string remotePicked_;
    bool remoteBusy_ = false;
    std::thread remoteWorker_;
    bool centred_ = false;
};

// How the pages ask for a folder, so that tests can answer with a script.
class FolderPickerService {
public:
    virtual ~FolderPickerService() = default;
    // A folder ending with '/', or nothing when the user cancelled.
    virtual std::optional<std::string> pickFolder(QWidget* owner,
                                                  const std::string& initialFolder) = 0;
};

// The real one: the dialog above, offering executables and all files too.
class DialogFolderPicker : public FolderPickerService {
public:
    explicit DialogFolderPicker(MessageBoxes& messages);
    std::optional<std::string> pickFolder(QWidget* owner,
                                          const std::string& initialFolder) override;
    // Where the ssh configuration for remote folders comes from.
    void setSshConfig(std::function<std::string()> file) { sshConfig_ = std::move(file); }

private:
    MessageBoxes& messages_;
    std::function<std::string()> sshConfig_;
    SystemFolders system_;
};

}  // namespace sorvel
