/*
 * Implements the picker field's rules over a FolderSystem, plus the real system built on stat,
 * fstatat and the folder reader. The dialog first hands over the user's edit with setField, then
 * calls one key or button handler. That handler turns the typed text into an absolute path with
 * resolve and tidyPath, asks the system what is there, and moves the shown folder through
 * navigateTo and folderChanged. The dialog then reads back text_, the selection, the caret, focus_
 * and accepted_. Refusals and questions go through MessageBoxes under the caption.
 */
#include "picker/FolderRules.h"

#include <sys/stat.h>

#include <utility>

#include "platform/DataFolder.h"
#include "platform/FileSystem.h"
#include "store/SetRules.h"

namespace sorvel {

namespace {

// Only ASCII A–Z are lowered, so any byte of 0x80 or above, such as each byte of a multibyte UTF-8
// letter, compares exactly.
char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    }
    return true;
}

// A folder (absolute, tidied) whose path with its final '/' would not fit
// into a protected set.
bool tooLongForASet(const std::string& folder) {
    // The missing '/' counts as one byte: a 255-byte "/x…" without a slash needs 256 and is too
    // long, while the same folder already ending with '/' fits.
    return folder.size() + (folder.ends_with('/') ? 0 : 1) > MaxPickedFolder;
}

bool endsWithSlash(const std::string& text) {
    return !text.empty() && text.back() == '/';
}

// A typed text whose meaning does not depend on the folder shown.
bool isAbsoluteText(const std::string& text) {
    return !text.empty() && (text[0] == '/' || text[0] == '~');
}

// Qt shows bytes that are not UTF-8 as U+FFFD; a path holding one is not the
// folder on disk.
bool holdsReplacementCharacter(const std::string& text) {
    return text.find("\xEF\xBF\xBD") != std::string::npos;
}

}  // namespace

// Keeps a stack of names: "." and empty names are dropped, and ".." pops one name but never climbs
// above the root. For example, "/a//b/./../c/" keeps a, b, drops b, keeps c, and gives "/a/c". A
// relative "a/b" comes out as "/a/b". The result never ends with '/' unless it is "/".
std::string tidyPath(const std::string& absolute) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The loop runs with start equal to the size, so the name after the last '/' is handled; start
    // then passes the size and the loop ends.
    while (start <= absolute.size()) {
        std::size_t slash = absolute.find('/', start);
        if (slash == std::string::npos)
            slash = absolute.size();
        const std::string part = absolute.substr(start, slash - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = slash + 1;
    }
    std::string path;
    for (const std::string& part : parts)
        path += "/" + part;
    return path.empty() ? "/" : path;
}

// Works out the sequence length from the lead byte: below 0x80 gives 1, 110xxxxx gives 2, 1110xxxx
// gives 3, 11110xxx gives 4. Any other lead, such as a stray continuation byte, fails. A two-byte
// lead below 0xC2 fails as overlong, and every following byte must be 10xxxxxx.
bool isUtf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3
                                         : (c >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size() || (length == 2 && c < 0xC2))
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += length;
    }
    return true;
}

// --- The real system ---------------------------------------------------------

FolderSystem::Kind SystemFolders::kindOf(const std::string& path) {
    // stat follows links, so a link to a folder is a Folder. Any stat failure, for example a
    // denied permission, reports Missing.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return Kind::Missing;
    return S_ISDIR(st.st_mode) ? Kind::Folder : Kind::Other;
}

// A folder that cannot be opened yields an empty list. Reading stops as soon as limit names are
// held. A link is a folder only when fstatat, relative to the open folder and following the link,
// succeeds on a directory, so a broken link is skipped.
std::vector<std::string> SystemFolders::foldersStartingWith(const std::string& folder,
                                                            const std::string& prefix,
                                                            std::size_t limit) {
    std::vector<std::string> names;
    Folder open;
    if (!Folder::open(folder, open))
        return names;
    FolderReader reader(open, false);
    EntryInfo entry;
    while (names.size() < limit && reader.next(entry) == FolderReader::Result::Entry) {
        if (entry.name == "." || entry.name == ".." ||
            sameNamePrefix(entry.name, prefix) == std::string_view::npos)
            continue;
        bool isFolder = entry.kind == EntryKind::Folder;
        struct stat st;
        if (entry.kind == EntryKind::Link)
            isFolder = ::fstatat(open.fd(), entry.name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
        if (isFolder)
            names.push_back(entry.name);
    }
    return names;
}

bool SystemFolders::createPath(const std::string& path) {
    return makeSurePathExists(path).ok();
}

FileSystemClass SystemFolders::classOf(const std::string& path) {
    return fileSystemClassOf(path);
}

std::string SystemFolders::homeFolder() {
    return sorvel::homeFolder();
}

// --- The field's rules -------------------------------------------------------

FolderRules::FolderRules(FolderSystem& system, MessageBoxes& messages, std::string caption,
                         std::string initialFolder, ShowFolder show)
    : system_(system), messages_(messages), caption_(std::move(caption)), show_(std::move(show)) {
    // Set before resolve so that a relative initialFolder resolves under the root. An empty
    // initialFolder becomes "~", and a start that is not a folder falls back to "/".
    pickedFolder_ = "/";
    const std::string start = initialFolder.empty() ? "~" : initialFolder;
    std::string folder = resolve(start);
    if (system_.kindOf(folder) != FolderSystem::Kind::Folder)
        folder = "/";
    folderChanged(folder);
    show_(pickedFolder_);
}

// Clamps the offsets to the text: for "abc" with selection start 5, the start becomes 3, the
// length at most 0 and the caret at most 3.
void FolderRules::setField(std::string text, std::size_t selectionStart,
                           std::size_t selectionLength, std::size_t caret) {
    text_ = std::move(text);
    selectionStart_ = std::min(selectionStart, text_.size());
    selectionLength_ = std::min(selectionLength, text_.size() - selectionStart_);
    caret_ = std::min(caret, text_.size());
    focus_ = Focus::Field;
}

// The field becomes the folder with its '/', caret at the end and nothing selected. An empty
// folder is left empty, without a '/'.
void FolderRules::folderChanged(const std::string& folder) {
    pickedFolder_ = folder;
    if (!pickedFolder_.empty() && !endsWithSlash(pickedFolder_))
        pickedFolder_.push_back('/');
    text_ = pickedFolder_;
    selectionStart_ = text_.size();
    selectionLength_ = 0;
    caret_ = text_.size();
    focus_ = Focus::Field;
}

// Only "~" and "~/…" mean home; "~x" is relative, so with "/a/" shown it resolves to "/a/~x".
std::string FolderRules::resolve(const std::string& typed) const {
    if (typed.empty())
        return tidyPath(pickedFolder_);
    if (typed == "~" || typed.starts_with("~/"))
        return tidyPath(system_.homeFolder() + "/" + typed.substr(1));
    if (typed[0] == '/')
        return tidyPath(typed);
    return tidyPath(pickedFolder_ + "/" + typed);
}

// Saves the field before moving. An empty path or one that is not a folder moves nothing, but the
// field rule below still applies.
void FolderRules::navigateTo(const std::string& path) {
    const std::string typed = text_;
    const std::size_t start = selectionStart_, length = selectionLength_, caret = caret_;
    if (!path.empty()) {
        const std::string folder = resolve(path);
        if (system_.kindOf(folder) == FolderSystem::Kind::Folder) {
            folderChanged(folder);
            show_(pickedFolder_);
        }
    }
    // A navigation that shows the folder by another spelling leaves the
    // user's typing as it was. A relative text is replaced: its meaning
    // changes with the folder shown.
    if (isAbsoluteText(typed) && !equalsIgnoringCase(typed, text_) &&
        !equalsIgnoringCase(typed + "/", text_)) {
        text_ = typed;
        selectionStart_ = start;
        selectionLength_ = length;
        caret_ = caret;
    } else {
        // The field is either the new folder or, when nothing moved, the text as typed; in both
        // cases the caret goes to the end and nothing is selected.
        selectionStart_ = caret_ = text_.size();
        selectionLength_ = 0;
    }
}

void FolderRules::characterTyped() {
    autoNavigate(true);
}

void FolderRules::deletePressed() {
    autoNavigate(false);
}

void FolderRules::backspacePressed() {
    autoNavigate(false);
}

// Deletion never completes, because completing after Backspace would at once re-add the name part
// the user just removed.
void FolderRules::autoNavigate(bool withCompletion) {
    focus_ = Focus::Field;
    const std::string h = text_;
    if (h == "//")
        return;  // the start of a path with an empty first name: wait for more
    if (h == "/") {
        navigateTo(h);
        return;
    }
    if (endsWithSlash(h)) {
        if (system_.kindOf(resolve(h)) == FolderSystem::Kind::Folder)
            navigateTo(h);
        return;
    }
    // Completion runs only with nothing selected and the caret at the end.
    if (withCompletion && selectionLength_ == 0 && caret_ == h.size())
        complete();
}

// Completes the last name after the final '/' within the folder before it, or within the shown
// folder when there is no '/'. Asking for two matches is enough to tell one from many; zero or two
// matches change nothing. With "/usr/lo" and only "local" present, if sameNamePrefix reports 2
// matched bytes, "cal" is added and selected from offset 7 for 3 bytes.
void FolderRules::complete() {
    const std::string h = text_;
    const std::size_t slash = h.rfind('/');
    const std::string partial = slash == std::string::npos ? h : h.substr(slash + 1);
    if (partial.empty())
        return;
    const std::string folder = resolve(slash == std::string::npos ? "" : h.substr(0, slash + 1));
    const std::vector<std::string> matches = system_.foldersStartingWith(folder, partial, 2);
    if (matches.size() != 1)
        return;
    // What the user typed stays as typed; only the rest of the name is
    // added (and selected, so that typing on replaces it).
    const std::string& name = matches.front();
    const std::size_t matched = sameNamePrefix(name, partial);
    if (matched == std::string::npos)
        return;
    text_ = h + name.substr(matched);
    selectionStart_ = h.size();
    selectionLength_ = text_.size() - h.size();
    caret_ = text_.size();
}

void FolderRules::focusField() {
    focus_ = Focus::Field;
}

void FolderRules::refuse(const std::string& text) {
    messages_.show(Message{text, caption_, MessageIcon::None, MessageButtons::Ok,
                           MessageOwner::FolderPicker});
    focusField();
}

bool FolderRules::ask(const std::string& text) {
    return messages_.show(Message{text, caption_, MessageIcon::None, MessageButtons::YesNo,
                                  MessageOwner::FolderPicker}) == MessageAnswer::Yes;
}

// The message depends on the kind of file system; fromOpen changes only the wording for a fixed
// disk.
void FolderRules::creationFailed(const std::string& path, bool fromOpen) {
    switch (system_.classOf(path)) {
        case FileSystemClass::Removable:
            refuse("You cannot create this folder.\nThe medium may be write-protected.");
            break;
        case FileSystemClass::Network:
            refuse("You do not have permission to create\nthis folder on the network.");
            break;
        case FileSystemClass::CdRom:
            refuse("You cannot create this folder\nas the CD ROM medium is read-only.");
            break;
        case FileSystemClass::Fixed:
            refuse(fromOpen ? "You do not have permission\nto create this folder."
                            : "You do not have permission or\notherwise cannot create this folder.");
            break;
    }
}

// Drops one trailing '/' except from "/" and "//". Empty text stays in place, and "//" tidies to
// the root. A missing folder holding U+FFFD is left silently, and one too long is refused. After
// asking, a missing folder is created. For a typed file name such as "notes.txt", nothing moves
// and the field becomes "notes.txt/".
void FolderRules::enterPressed() {
    std::string t = text_;
    if (t != "/" && t != "//" && endsWithSlash(t))
        t.pop_back();
    if (t.empty() || t == "/" || t == "//") {
        navigateTo(t);
        focusField();
        return;
    }
    const std::string folder = resolve(t);
    if (system_.kindOf(folder) == FolderSystem::Kind::Missing) {
        if (holdsReplacementCharacter(t))
            return;
        // Nothing is made that a protected set could not hold.
        if (tooLongForASet(folder)) {
            refuse(t + "\nThis folder's path is too long for a protected set.");
            return;
        }
        if (!ask(t + "\nThis folder does not exist.\n\nDo you want to create it?"))
            return;
        if (!system_.createPath(folder)) {
            creationFailed(folder, false);
            return;
        }
    }
    navigateTo(t);
    if (!endsWithSlash(text_))
        text_.push_back('/');
    selectionStart_ = caret_ = text_.size();
    selectionLength_ = 0;
    focusField();
}

// "//" is refused outright. An empty field or "/" skips the checks, so Open then accepts the
// folder already shown. Otherwise a missing folder is offered for creation and a file is refused.
void FolderRules::openPressed() {
    std::string e = text_;
    if (e == "//") {
        refuse(e + "\nThis is not a valid folder.");
        return;
    }
    if (!e.empty() && e != "/") {
        if (endsWithSlash(e))
            e.pop_back();
        if (holdsReplacementCharacter(e)) {
            refuse(e + "\nThis is not a valid folder.");
            return;
        }
        const std::string folder = resolve(e);
        switch (system_.kindOf(folder)) {
            case FolderSystem::Kind::Missing:
                if (tooLongForASet(folder)) {
                    refuse(e + "\nThis folder's path is too long for a protected set.");
                    return;
                }
                if (!ask(e + "\nThis folder does not exist.\n\nDo you want to create it?")) {
                    focusField();
                    return;
                }
                if (!system_.createPath(folder)) {
                    creationFailed(folder, true);
                    return;
                }
                break;
            case FolderSystem::Kind::Other:
                refuse(e + "\nThis is a file not a directory.");
                return;
            case FolderSystem::Kind::Folder:
                break;
        }
    }
    navigateTo(e);
    // What a protected set can hold: the folder itself, whole.
    if (!isUtf8(pickedFolder_) ||
        system_.kindOf(tidyPath(pickedFolder_)) != FolderSystem::Kind::Folder) {
        refuse(e + "\nThis is not a valid folder.");
        return;
    }
    if (pickedFolder_.size() > MaxPickedFolder) {
        refuse(e + "\nThis folder's path is too long for a protected set.");
        return;
    }
    // The only place accepted_ becomes true.
    accepted_ = true;
}

// Counts only entries the reader reports as folders, so links are not followed. A folder that
// cannot be opened gives 0, and the whole folder is read with no limit.
std::size_t foldersNotInUtf8(const std::string& folder) {
    std::size_t count = 0;
    Folder open;
    if (!Folder::open(folder, open))
        return 0;
    FolderReader reader(open, false);
    EntryInfo entry;
    while (reader.next(entry) == FolderReader::Result::Entry) {
        if (entry.kind == EntryKind::Folder && !isUtf8(entry.name))
            ++count;
    }
    return count;
}

}  // namespace sorvel
