/*
 * Runs a modal folder chooser whose field behaviour lives in FolderRules. Each key signal from
 * FolderEdit and each Open press goes through run. run copies the field into the rules, applies
 * one rule step, writes the text, selection, caret and focus back, and closes the dialog once the
 * rules accept. The list, the Up button and the Look-in box change the folder through the rules
 * and redraw with showFolder. A typed remote destination skips the rules: a worker thread checks
 * it over ssh, and creates it on request, then posts the outcome back to the window thread. After
 * that, remotePicked_ takes precedence in pickedFolder.
 */
#include "picker/FolderPicker.h"

#include <QMetaObject>

#include "remote/RemoteDestination.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QHeaderView>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>

namespace sorvel {

namespace {

// Paths move between bytes and QString through QFile's file name codec, so the rules always see
// the stored bytes.
QString fromPath(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

std::string toPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// Offsets in the field: Qt counts UTF-16 units, the rules count UTF-8 bytes.
std::size_t bytesBefore(const QString& text, int position) {
    // In "é/x", position 1 ends after "é", which takes 2 UTF-8 bytes, so the result is 2.
    return static_cast<std::size_t>(text.left(position).toUtf8().size());
}

int unitsBefore(const std::string& text, std::size_t bytes) {
    // The reverse conversion: the first 2 bytes of "é/x" are 1 UTF-16 unit.
    return static_cast<int>(QString::fromUtf8(text.data(), static_cast<qsizetype>(bytes)).size());
}

}  // namespace

// Tab must be caught in event, because QWidget::event moves the focus on Tab before keyPressEvent
// would see it. Shift+Tab and any Tab with a modifier still move the focus.
bool FolderEdit::event(QEvent* event) {
    // Tab reaches the field instead of moving the focus on its own.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier) {
            emit tabPressed();
            return true;
        }
    }
    return QLineEdit::event(event);
}

void FolderEdit::focusInEvent(QFocusEvent* event) {
    // The base call runs first, and the caret is then moved on top of what it did.
    QLineEdit::focusInEvent(event);
    // The caret waits at the end of the folder, so that typing goes on from
    // it; only Tab selects the whole text, as everywhere.
    if (event->reason() != Qt::TabFocusReason && event->reason() != Qt::BacktabFocusReason &&
        event->reason() != Qt::MouseFocusReason) {
        deselect();
        setCursorPosition(static_cast<int>(text().size()));
    }
}

void FolderEdit::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Never the dialog's default button: Enter does not close it.
            emit enterPressed();
            event->accept();
            return;
        case Qt::Key_Delete:
            // The edit is made before the signal, so the rules read the field after the deletion.
            QLineEdit::keyPressEvent(event);
            emit deletePressed();
            return;
        case Qt::Key_Backspace:
            QLineEdit::keyPressEvent(event);
            emit backspacePressed();
            return;
        default:
            break;
    }
    const QString typed = event->text();
    // Only a printable key without Ctrl or Alt counts as typing, so shortcuts such as Ctrl+A do
    // not trigger the rule.
    const bool character = !typed.isEmpty() && typed.at(0).isPrint() &&
                           !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    // The key reaches the field first, and the signal follows once the character is in.
    QLineEdit::keyPressEvent(event);
    if (character)
        emit characterTyped();
}

FolderPicker::FolderPicker(QWidget* owner, MessageBoxes& messages, FolderSystem& system,
                           const std::string& initialFolder, const std::string& extraFilter,
                           const std::string& caption)
    : QDialog(owner), messages_(&messages), caption_(caption) {
    setWindowTitle("Select Folder");
    setModal(true);

    model_ = new QFileSystemModel(this);
    model_->setReadOnly(true);
    // With this off, files that match no pattern are hidden rather than shown disabled.
    model_->setNameFilterDisables(false);
    // The icon provider is the member icons_, which showFolder also uses for the Look-in entries.
    model_->setIconProvider(&icons_);

    auto* lookInLabel = new QLabel("Look &in:", this);
    lookIn_ = new QComboBox(this);
    lookIn_->setObjectName("lookIn");
    lookIn_->setMinimumContentsLength(40);
    lookIn_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    lookInLabel->setBuddy(lookIn_);
    up_ = new QToolButton(this);
    up_->setObjectName("upButton");
    up_->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
    up_->setToolTip("Up One Level");
    up_->setAccessibleName("Up One Level");

    // One level at a time, as a list with the details beside each name.
    view_ = new QTreeView(this);
    view_->setObjectName("folderView");
    view_->setAccessibleName("Folders");
    view_->setModel(model_);
    view_->setRootIsDecorated(false);
    view_->setItemsExpandable(false);
    view_->setUniformRowHeights(true);
    view_->setSortingEnabled(true);
    view_->sortByColumn(0, Qt::AscendingOrder);
    view_->setMinimumSize(520, 260);
    view_->header()->setStretchLastSection(false);
    view_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    view_->setColumnHidden(1, true);  // the size says nothing of a folder
    // Column 3, the modified time, is made wide enough for a sample date and time plus 16 pixels.
    view_->header()->resizeSection(
        3, view_->fontMetrics().horizontalAdvance("00 Mmm 0000 00:00:00") + 16);

    auto* folderLabel = new QLabel("Folder:", this);
    folderEdit_ = new FolderEdit(this);
    folderEdit_->setObjectName("folderEdit");
    folderEdit_->setProperty("controlId", 181);
    folderLabel->setBuddy(folderEdit_);
    openButton_ = new QPushButton("Open", this);
    openButton_->setObjectName("openButton");
    openButton_->setProperty("controlId", 182);
    // Open is the default button, yet Enter in the field and in the list is handled before it
    // could press it.
    openButton_->setDefault(true);
    openButton_->setAutoDefault(true);

    auto* typeLabel = new QLabel("Files of &type:", this);
    types_ = new QComboBox(this);
    types_->setObjectName("typeBox");
    typeLabel->setBuddy(types_);
    cancelButton_ = new QPushButton("Cancel", this);
    cancelButton_->setObjectName("cancelButton");
    cancelButton_->setAutoDefault(false);

    // The file model shows names as text: a name that is not UTF-8 cannot be
    // listed or handed back byte for byte, so the picker says it is missing.
    hiddenNames_ = new QLabel(this);
    hiddenNames_->setObjectName("hiddenNames");
    hiddenNames_->setWordWrap(true);
    hiddenNames_->hide();

    auto* grid = new QGridLayout(this);
    grid->addWidget(lookInLabel, 0, 0);
    grid->addWidget(lookIn_, 0, 1);
    grid->addWidget(up_, 0, 2);
    grid->addWidget(view_, 1, 0, 1, 3);
    // hiddenNames_ goes in row 4, below the type row, although it is added earlier.
    grid->addWidget(hiddenNames_, 4, 0, 1, 3);
    grid->addWidget(folderLabel, 2, 0);
    grid->addWidget(folderEdit_, 2, 1);
    grid->addWidget(openButton_, 2, 2);
    grid->addWidget(typeLabel, 3, 0);
    grid->addWidget(types_, 3, 1);
    grid->addWidget(cancelButton_, 3, 2);
    grid->setColumnStretch(1, 1);

    setTabOrder(folderEdit_, openButton_);
    setTabOrder(openButton_, cancelButton_);
    setTabOrder(cancelButton_, types_);
    setTabOrder(types_, view_);
    setTabOrder(view_, lookIn_);

    // Filters are built before the first is applied, so choice 0, folders only, is active at
    // start.
    buildFilters(extraFilter);
    applyFilter(0);

    connect(view_, &QTreeView::activated, this, &FolderPicker::openFromList);
    // Enter in the list opens a folder there, as a double click does, and is
    // never passed on to the dialog, whose default button would close it.
    view_->installEventFilter(this);
    connect(up_, &QToolButton::clicked, this, &FolderPicker::goUp);
    connect(lookIn_, &QComboBox::activated, this, [this](int index) {
        // Each Look-in entry carries its full path as item data, set in showFolder.
        run([&](FolderRules& r) { r.navigateTo(toPath(lookIn_->itemData(index).toString())); });
    });
    connect(types_, &QComboBox::activated, this, &FolderPicker::applyFilter);
    connect(folderEdit_, &FolderEdit::characterTyped, this,
            [this] { run([](FolderRules& r) { r.characterTyped(); }); });
    connect(folderEdit_, &FolderEdit::deletePressed, this,
            [this] { run([](FolderRules& r) { r.deletePressed(); }); });
    connect(folderEdit_, &FolderEdit::backspacePressed, this,
            [this] { run([](FolderRules& r) { r.backspacePressed(); }); });
    connect(folderEdit_, &FolderEdit::tabPressed, this,
            [this] { run([](FolderRules& r) { r.tabPressed(); }); });
    connect(folderEdit_, &FolderEdit::enterPressed, this,
            [this] { run([](FolderRules& r) { r.enterPressed(); }); });
    connect(openButton_, &QPushButton::clicked, this, [this] {
        // The text is tested for a remote form before the rules see it; a remote folder leaves the
        // rules untouched.
        const std::string typed = folderEdit_->text().toUtf8().toStdString();
        if (isRemoteDestination(typed)) {
            openRemote(typed);
            return;
        }
        run([](FolderRules& r) { r.openPressed(); });
    });
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);

    // Created last, after every widget, since its callback fills the list and the Look-in box.
    // showField then puts the rules' starting text and caret into the field.
    rules_ = std::make_unique<FolderRules>(system, messages, caption, initialFolder,
                                           [this](const std::string& f) { showFolder(f); });
    showField();
}

FolderPicker::~FolderPicker() {
    // Waits for a remote check or create still running, because its lambda uses this dialog.
    if (remoteWorker_.joinable())
        remoteWorker_.join();
}

std::string FolderPicker::pickedFolder() const {
    // A remote folder, once picked, wins over the rules' folder.
    return remotePicked_.empty() ? rules_->pickedFolder() : remotePicked_;
}

// ssh may take a while (up to its connection timeout): the dialog stays
// live, "Cancel" included, while a worker asks.
void FolderPicker::openRemote(const std::string& typed) {
    // A second Open during a check is ignored; the button also stays disabled until the result
    // arrives.
    if (remoteBusy_)
        return;
    remoteBusy_ = true;
    openButton_->setEnabled(false);
    setCursor(Qt::BusyCursor);
    // An earlier worker has already posted its result, so this join only ends that thread.
    // Assigning to a joinable std::thread would terminate the program.
    if (remoteWorker_.joinable())
        remoteWorker_.join();
    remoteWorker_ = std::thread([this, typed] {
        RemoteTarget target;
        (void)parseRemoteDestination(typed, target);
        // The result enum travels as an int through the queued call and is cast back in
        // remoteChecked.
        const RemoteFolderCheck check = checkRemoteFolder(target, sshConfig_);
        QMetaObject::invokeMethod(
            this, [this, typed, check] { remoteChecked(typed, static_cast<int>(check.result), check.message); },
            Qt::QueuedConnection);
    });
}

void FolderPicker::remoteChecked(const std::string& typed, int result, const std::string& message) {
    remoteBusy_ = false;
    openButton_->setEnabled(true);
    unsetCursor();
    // The picked folder always ends in '/', so a typed folder without a trailing slash is handed
    // back with one.
    std::string folder = typed;
    if (folder.back() != '/')
        folder.push_back('/');
    auto tell = [this](const std::string& text) {
        messages_->show(Message{text, caption_, MessageIcon::None, MessageButtons::Ok,
                                MessageOwner::FolderPicker});
    };
    switch (static_cast<RemoteFolderCheck::Result>(result)) {
        case RemoteFolderCheck::Result::Folder:
            remotePicked_ = folder;
            accept();
            return;
        case RemoteFolderCheck::Result::Failed:
            // On Failed, the typed text and the check's message are shown, and the dialog stays
            // open.
            tell(typed + "\n" + message);
            return;
        case RemoteFolderCheck::Result::Missing:
            break;
    }
    // On Missing, the user is asked whether to create the folder; any answer other than Yes leaves
    // the dialog open.
    if (messages_->show(Message{typed + "\nThis folder does not exist.\n\nDo you want to create it?",
                                caption_, MessageIcon::None, MessageButtons::YesNo,
                                MessageOwner::FolderPicker}) != MessageAnswer::Yes)
        return;
    // Made on the worker too: "Cancel" stays live.
    remoteBusy_ = true;
    openButton_->setEnabled(false);
    setCursor(Qt::BusyCursor);
    if (remoteWorker_.joinable())
        remoteWorker_.join();
    // tell is copied into both lambdas; it reaches messages_ and caption_ through this.
    remoteWorker_ = std::thread([this, typed, folder, tell] {
        RemoteTarget target;
        (void)parseRemoteDestination(typed, target);
        const std::string failed = createRemoteFolder(target, sshConfig_);
        QMetaObject::invokeMethod(
            this,
            [this, typed, folder, failed, tell] {
                remoteBusy_ = false;
                openButton_->setEnabled(true);
                unsetCursor();
                // A non-empty string from createRemoteFolder is shown as the error; an empty one
                // means success, and the folder is accepted.
                if (!failed.empty()) {
                    tell(typed + "\n" + failed);
                    return;
                }
                remotePicked_ = folder;
                accept();
            },
            Qt::QueuedConnection);
    });
}

QString FolderPicker::shownFolder() const {
    // The list's root index is the folder last passed to showFolder.
    return model_->filePath(view_->rootIndex());
}

void FolderPicker::buildFilters(const std::string& extraFilter) {
    // Entry 0 is always "Show Folders Only" with no patterns, so patterns_ stays aligned with the
    // combo box indices.
    types_->addItem("Show Folders Only");
    patterns_.append(QStringList());
    // Description and pattern pairs, each ended by '|'.
    const QStringList parts = QString::fromStdString(extraFilter).split('|');
    // With the string pickFolder passes, the parts are two description and pattern pairs followed
    // by two empty strings. At i = 4 the empty description ends the loop, giving three choices in
    // all.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty())
            break;
        types_->addItem(parts[i]);
        // Patterns are split on ';', so "*.exe;*.dll" becomes two filters.
        patterns_.append(parts[i + 1].split(';', Qt::SkipEmptyParts));
    }
}

void FolderPicker::applyFilter(int choice) {
    // value yields an empty list for an index out of range, which lists folders only.
    const QStringList patterns = patterns_.value(choice);
    // Folders are always listed ("AllDirs" keeps the name filters off them);
    // files only for a choice other than the first.
    QDir::Filters filters = QDir::AllDirs | QDir::NoDotAndDotDot;
    if (!patterns.isEmpty())
        filters |= QDir::Files;
    model_->setFilter(filters);
    model_->setNameFilters(patterns);
}

void FolderPicker::showFolder(const std::string& folder) {
    const QString path = fromPath(folder);
    // The model lists the folder on its own thread; the view fills as it goes.
    view_->setRootIndex(model_->setRootPath(path));
    // Look-in is rebuilt from the root down to the folder: "/a/b" gives "/", " a" and "  /a/b",
    // with one space of indent per level and the last entry showing the full path.
    lookIn_->clear();
    QDir dir(path);
    QList<QString> chain;
    do {
        chain.prepend(dir.absolutePath());
    } while (dir.cdUp());
    for (int i = 0; i < chain.size(); ++i) {
        const QString& level = chain[i];
        const QString name = level == "/" ? QString("/") : QDir(level).dirName();
        lookIn_->addItem(icons_.icon(QFileIconProvider::Folder),
                         QString(i, QChar(' ')) + (i + 1 == chain.size() ? level : name), level);
    }
    lookIn_->setCurrentIndex(static_cast<int>(chain.size()) - 1);
    // Up is disabled at the root, where the chain has a single entry.
    up_->setEnabled(chain.size() > 1);
    // The count comes from the folder's own bytes, since the model cannot show these names.
    const std::size_t hidden = foldersNotInUtf8(folder);
    hiddenNames_->setVisible(hidden > 0);
    hiddenNames_->setText(
        hidden == 1 ? QString("1 folder here is not shown: its name is not valid UTF-8. "
                              "Rename it to choose it.")
                    : QString("%1 folders here are not shown: their names are not valid "
                              "UTF-8. Rename them to choose them.")
                          .arg(hidden));
}

void FolderPicker::openFromList(const QModelIndex& index) {
    // A file is never accepted, however it is chosen.
    if (!model_->isDir(index))
        return;
    const std::string folder = toPath(model_->filePath(index));
    // The rules decide which folder to show, so the view follows rules_->pickedFolder rather than
    // the item chosen.
    rules_->folderChanged(folder);
    showFolder(rules_->pickedFolder());
    showField();
}

bool FolderPicker::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            const QModelIndex current = view_->currentIndex();
            if (current.isValid())
                openFromList(current);
            // Enter is consumed even when there is no current item, so it never reaches the
            // default button.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void FolderPicker::goUp() {
    QDir dir(shownFolder());
    // Nothing happens at the root.
    if (!dir.cdUp())
        return;
    rules_->folderChanged(toPath(dir.absolutePath()));
    showFolder(rules_->pickedFolder());
    showField();
}

template <typename Step>
void FolderPicker::run(Step step) {
    // The order matters: the rules must read the field as the user left it, and the field must
    // show what the step produced before the dialog may close.
    takeField();
    step(*rules_);
    showField();
    if (rules_->accepted())
        accept();
}

void FolderPicker::takeField() {
    const QString text = folderEdit_->text();
    // Without a selection, the start is the caret and the length is 0, since selectedText is then
    // empty.
    const int start = folderEdit_->hasSelectedText() ? folderEdit_->selectionStart()
                                                     : folderEdit_->cursorPosition();
    const int length = static_cast<int>(folderEdit_->selectedText().size());
    // All four offsets are converted to UTF-8 byte counts before the rules see them.
    rules_->setField(text.toUtf8().toStdString(), bytesBefore(text, start),
                     bytesBefore(text, start + length) - bytesBefore(text, start),
                     bytesBefore(text, folderEdit_->cursorPosition()));
}

void FolderPicker::showField() {
    const std::string& text = rules_->text();
    // Replacing the text resets the caret, so the selection or caret is set again afterwards from
    // the rules' byte offsets.
    folderEdit_->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    if (rules_->selectionLength() > 0) {
        const int start = unitsBefore(text, rules_->selectionStart());
        const int end = unitsBefore(text, rules_->selectionStart() + rules_->selectionLength());
        folderEdit_->setSelection(start, end - start);
    } else {
        folderEdit_->setCursorPosition(unitsBefore(text, rules_->caret()));
    }
    // The rules also choose where the focus goes: the Open button or the field.
    if (rules_->focus() == FolderRules::Focus::Open)
        openButton_->setFocus(Qt::TabFocusReason);
    else
        folderEdit_->setFocus(Qt::OtherFocusReason);
}

void FolderPicker::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The dialog is centred over the owner's window only on the first show; later shows leave it
    // where it is.
    if (!centred_ && parentWidget() != nullptr) {
        centred_ = true;
        const QRect owner = parentWidget()->window()->frameGeometry();
        move(owner.center() - QPoint(width() / 2, height() / 2));
    }
    // The field takes the focus on every show, with a reason that puts the caret at its end.
    folderEdit_->setFocus(Qt::OtherFocusReason);
}

DialogFolderPicker::DialogFolderPicker(MessageBoxes& messages) : messages_(messages) {}

std::optional<std::string> DialogFolderPicker::pickFolder(QWidget* owner,
                                                          const std::string& initialFolder) {
    // The filter string yields two file choices besides folders only; "sorvel" is the caption of
    // the messages the picker shows.
    FolderPicker picker(owner, messages_, system_, initialFolder,
                        "Executable files (*.exe;*.dll)|*.exe;*.dll|All Files (*.*)|*.*||",
                        "sorvel");
    // The ssh settings are fetched for each pick, and only when a provider was set.
    if (sshConfig_)
        picker.setSshConfig(sshConfig_());
    // A cancelled or closed dialog gives no folder.
    if (picker.exec() != QDialog::Accepted)
        return std::nullopt;
    return picker.pickedFolder();
}

}  // namespace sorvel
