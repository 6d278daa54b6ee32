#pragma once

// The rules of the folder picker's "Folder:" field, without any widget: what
// typing, Delete, Backspace, Tab, Enter and "Open" do to the field, to the
// folder shown and to the result. The dialog feeds it the field as the user
// edited it and shows what it leaves there; tests drive it directly.

#include <functional>
#include <string>
#include <vector>

#include "engine/MessageBoxes.h"
#include "platform/FileSystemClass.h"

namespace sorvel {

// What the field's rules need of the system.
class FolderSystem {
public:
    enum class Kind { Missing, Folder, Other };

    virtual ~FolderSystem() = default;
    // What is at an absolute path (a link is followed).
    virtual Kind kindOf(const std::string& path) = 0;
    // The names of the folders (links to folders included) in an absolute
    // folder whose names begin with prefix, letters compared without regard
    // to case (Unicode's simple case folding); at most limit of them.
    virtual std::vector<std::string> foldersStartingWith(const std::string& folder,
                                                         const std::string& prefix,
                                                         std::size_t limit) = 0;
    // Creates an absolute folder path with every missing level.
    virtual bool createPath(const std::string& path) = 0;
    virtual FileSystemClass classOf(const std::string& path) = 0;
    // The user's home folder.
    virtual std::string homeFolder() = 0;
};

// The real system.
class SystemFolders : public FolderSystem {
public:
    Kind kindOf(const std::string& path) override;
    std::vector<std::string> foldersStartingWith(const std::string& folder,
                                                 const std::string& prefix,
                                                 std::size_t limit) override;
    bool createPath(const std::string& path) override;
    FileSystemClass classOf(const std::string& path) override;
    std::string homeFolder() override;
};

// The longest folder a protected set can hold, its final '/' included.
constexpr std::size_t MaxPickedFolder = 255;

class FolderRules {
public:
    enum class Focus { Field, Open };
    // Tells the dialog to show another folder (absolute, ending with '/').
    using ShowFolder = std::function<void(const std::string&)>;

    // The picker starts in initialFolder (absolute; "" or "~" is the home
    // folder).
    FolderRules(FolderSystem& system, MessageBoxes& messages, std::string caption,
                std::string initialFolder, ShowFolder show);

    // The field as the dialog shows it.
    const std::string& text() const { return text_; }
    std::size_t selectionStart() const { return selectionStart_; }
    std::size_t selectionLength() const { return selectionLength_; }
    std::size_t caret() const { return caret_; }
    Focus focus() const { return focus_; }
    bool accepted() const { return accepted_; }
    // The folder shown, always ending with '/': the result once accepted.
    const std::string& pickedFolder() const { return pickedFolder_; }

    // The field as the user left it, before one of the calls below. Offsets
    // are bytes of the UTF-8 text.
    void setField(std::string text, std::size_t selectionStart, std::size_t selectionLength,
                  std::size_t caret);

    // The dialog shows another folder (a double-click, the up button).
    void folderChanged(const std::string& folder);
    // After the field inserted a typed character, deleted with Delete or
    // with Backspace.
    void characterTyped();
    void deletePressed();
    void backspacePressed();
    void tabPressed() { focus_ = Focus::Open; }
    void enterPressed();
    // "Open": checks the typed folder, may create it, and accepts.
    void openPressed();

    // Shows a folder if path names one; with the field's restore rule.
    void navigateTo(const std::string& path);

private:
    void autoNavigate(bool complete);
    void complete();
    // An absolute, tidied path for a typed text: "~" is the home folder, a
    // relative text lies in the folder shown.
    std::string resolve(const std::string& typed) const;
    void refuse(const std::string& text);
    bool ask(const std::string& text);
    void creationFailed(const std::string& path, bool fromOpen);
    void focusField();

    FolderSystem& system_;
    MessageBoxes& messages_;
    std::string caption_;
    ShowFolder show_;
    std::string pickedFolder_;
    std::string text_;
    std::size_t selectionStart_ = 0;
    std::size_t selectionLength_ = 0;
    std::size_t caret_ = 0;
    Focus focus_ = Focus::Field;
    bool accepted_ = false;
};

// A path with "." and ".." and repeated '/' taken out, as text alone.
std::string tidyPath(const std::string& absolute);
// True when the bytes are well-formed UTF-8.
bool isUtf8(const std::string& text);
// The number of folders in a folder whose names are not UTF-8.
std::size_t foldersNotInUtf8(const std::string& folder);

}  // namespace sorvel
