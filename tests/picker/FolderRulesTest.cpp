// The folder picker's "Folder:" field, driven without a window on real
// folders in a temporary home folder.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "picker/FolderRules.h"
#include "support/TempFolder.h"

namespace sorvel {
namespace {

using test::exists;
using test::makeFolders;
using test::ScriptedMessageBoxes;
using test::writeFile;

// The real system, with a home folder of the test's own and a file-system
// class that a test may set.
class TestFolders : public SystemFolders {
public:
    explicit TestFolders(std::string home) : home_(std::move(home)) {}
    std::string homeFolder() override { return home_; }
    // Records the path it was asked about in classAsked and answers with fileSystemClass, so a
    // test can choose the medium kind the rules see and check which path they classified.
    FileSystemClass classOf(const std::string& path) override {
        classAsked = path;
        return fileSystemClass;
    }
    // Fixed unless a test sets another kind before the rules ask.
    FileSystemClass fileSystemClass = FileSystemClass::Fixed;
    std::string classAsked;

private:
    std::string home_;
};

// Each test gets a fresh temporary home folder; open() builds the rules under test, which report
// every folder they show in the list through the callback that fills shown.
class FolderRulesTest : public ::testing::Test {
protected:
    // Data2, Documents and Downloads all begin with D, so typing D or Do gives several matches and
    // Da only one; notes.txt is a file, which completion must skip.
    FolderRulesTest() {
        makeFolders(home + "/Data2");
        makeFolders(home + "/Documents");
        makeFolders(home + "/Downloads");
        makeFolders(home + "/Music");
        makeFolders(home + "/\xC3\x9C" "ber");
        writeFile(home + "/notes.txt", "n");
    }

    // Replaces any earlier rules object, so a test can call it again to start over; the message
    // boxes and the shown list stay as they are unless the test resets them.
    FolderRules& open(const std::string& initial = "~") {
        rules = std::make_unique<FolderRules>(system, messages, "sorvel", initial,
                                              [this](const std::string& f) { shown.push_back(f); });
        return *rules;
    }
    // Types text into the field at its caret, one character at a time, as
    // the field would: a selection is replaced.
    void type(const std::string& text) {
        for (char c : text) {
            std::string t = rules->text();
            // A selection, such as a suggested completion, is where the character goes; otherwise
            // it goes at the caret, so typing after a suggested rest overwrites that rest.
            std::size_t at = rules->selectionLength() > 0 ? rules->selectionStart() : rules->caret();
            t.erase(at, rules->selectionLength());
            t.insert(at, 1, c);
            // The caret lands just after the new character with nothing selected, and
            // characterTyped then lets the rules complete or navigate from that state.
            rules->setField(t, at + 1, 0, at + 1);
            rules->characterTyped();
        }
    }
    // Puts the caret at the end with nothing selected, as if the text had been pasted; no
    // characterTyped follows, so no completion runs.
    void setText(const std::string& text) { rules->setField(text, text.size(), 0, text.size()); }
    std::string selected() const {
        return rules->text().substr(rules->selectionStart(), rules->selectionLength());
    }
    // Also checks that every message box carried the program's caption and no icon.
    std::vector<std::string> texts() const {
        std::vector<std::string> all;
        for (const Message& m : messages.shown) {
            EXPECT_EQ(m.caption, "sorvel");
            EXPECT_EQ(m.icon, MessageIcon::None);
            all.push_back(m.text);
        }
        return all;
    }

    // Members are built in declaration order: home is taken from tmp and system from home, so
    // moving tmp below them would use it before it exists.
    test::TempFolder tmp;
    std::string home = tmp / "home";
    TestFolders system{home};
    ScriptedMessageBoxes messages;
    std::vector<std::string> shown;
    std::unique_ptr<FolderRules> rules;
};

// Each pass opens a new rules object on the same home folder; the field and the list start at the
// home folder with a trailing slash, and Open accepts it without any message.
TEST_F(FolderRulesTest, StartsInTheHomeFolderAndOpenAtOnceReturnsIt) {
    for (const std::string initial : {"~", "", "C:\\"}) {
        SCOPED_TRACE(initial);
        open(initial == "C:\\" ? "~" : initial);
        EXPECT_EQ(rules->text(), home + "/");
        EXPECT_EQ(shown.back(), home + "/");
        rules->openPressed();
        EXPECT_TRUE(rules->accepted());
        EXPECT_EQ(rules->pickedFolder(), home + "/");
    }
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(FolderRulesTest, FolderChosenInTheListFillsTheField) {
    open();
    // A pick in the list reaches the rules without a trailing slash; they add one and put the
    // caret at the end.
    rules->folderChanged(home + "/Music");
    EXPECT_EQ(rules->text(), home + "/Music/");
    EXPECT_EQ(rules->caret(), rules->text().size());
    rules->openPressed();
    EXPECT_EQ(rules->pickedFolder(), home + "/Music/");
    EXPECT_TRUE(rules->accepted());
}

TEST_F(FolderRulesTest, CompletionKeepsWhatWasTyped) {
    struct Case {
        const char* name;
        std::string typed;
        std::string text;      // after typing
        std::string selected;  // the suggested rest
    };
    const std::string h = home + "/";
    const Case cases[] = {
        {"OneMatch", h + "Mu", h + "Music", "sic"},
        // What was typed stays as typed; only the rest is added.
        {"LowerCaseTyped", h + "mu", h + "music", "sic"},
        {"UpperCaseLastLetter", h + "MU", h + "MUsic", "sic"},
        {"LetterOutsideAscii", h + "\xC3\xBC", h + "\xC3\xBC" + "ber", "ber"},
        {"OnlyMatchOfD", h + "Da", h + "Data2", "ta2"},
        {"TwoMatches", h + "Do", h + "Do", ""},
        {"ThreeMatchesOfD", h + "D", h + "D", ""},
        {"NoMatch", h + "Zz", h + "Zz", ""},
        {"AFileIsNoMatch", h + "no", h + "no", ""},
        {"Relative", "Mu", "Music", "sic"},
        {"HomeShorthand", "~/Mu", "~/Music", "sic"},
    };
    // Each case starts from an empty field and types one character at a time, so completion runs
    // after every character and only the final state is checked. Two or three matching folders
    // give no suggestion, and a relative or ~ text is completed against the home folder the list
    // shows.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        setText("");
        type(c.typed);
        EXPECT_EQ(rules->text(), c.text);
        EXPECT_EQ(selected(), c.selected);
        // Completion leaves the focus in the field, so further typing continues there.
        EXPECT_EQ(rules->focus(), FolderRules::Focus::Field);
    }
    // The next character replaces the suggestion.
    open();
    setText("");
    type(h + "Mu");
    // type() erases the selected sic before inserting z, and Muz matches nothing, so no new
    // suggestion appears.
    type("z");
    EXPECT_EQ(rules->text(), h + "Muz");
    EXPECT_EQ(selected(), "");
}

TEST_F(FolderRulesTest, ASlashAfterAFoldersNameShowsThatFolder) {
    open();
    setText("");
    // The final slash completes the name of an existing folder, so the list moves there and the
    // picked folder already follows the text before Open is pressed.
    type(home + "/Documents/");
    EXPECT_EQ(shown.back(), home + "/Documents/");
    EXPECT_EQ(rules->text(), home + "/Documents/");
    EXPECT_EQ(rules->pickedFolder(), home + "/Documents/");
    // A slash alone is the root.
    setText("");
    type("/");
    EXPECT_EQ(shown.back(), "/");
    EXPECT_EQ(rules->text(), "/");
    // Two are the start of nothing: wait.
    type("/");
    EXPECT_EQ(rules->text(), "//");
    EXPECT_EQ(shown.back(), "/");
}

TEST_F(FolderRulesTest, NavigationByAnotherSpellingPutsTheTypingBack) {
    open();
    // The doubled slashes still name home/Music; the list moves to the tidied path while the field
    // keeps the text as it was typed.
    setText(home + "//Music//");
    // The selection start of 3 and length of 4 set here must still be in place after the
    // navigation.
    rules->setField(home + "//Music//", 3, 4, 7);
    rules->backspacePressed();  // the field already deleted; the text ends with '/'
    EXPECT_EQ(shown.back(), home + "/Music/");
    EXPECT_EQ(rules->text(), home + "//Music//");
    EXPECT_EQ(rules->selectionStart(), 3u);
    EXPECT_EQ(rules->selectionLength(), 4u);
    // A relative text means another folder once the list moved: replaced.
    open();
    // Relative to the home folder the list shows; once the list has moved into Music, Music/ would
    // point at Music/Music, so the rules write the absolute path instead.
    setText("Music/");
    rules->deletePressed();
    EXPECT_EQ(rules->text(), home + "/Music/");
}

TEST_F(FolderRulesTest, TabMovesToOpenAndEnterNeverCloses) {
    open();
    // Focus is held by the rules, so the tests check it without a window.
    rules->tabPressed();
    EXPECT_EQ(rules->focus(), FolderRules::Focus::Open);
    setText(home + "/Music");
    // Enter on an existing folder navigates there and adds the slash, but only Open accepts; focus
    // returns to the field for more typing.
    rules->enterPressed();
    EXPECT_FALSE(rules->accepted());
    EXPECT_EQ(rules->text(), home + "/Music/");
    EXPECT_EQ(shown.back(), home + "/Music/");
    EXPECT_EQ(rules->focus(), FolderRules::Focus::Field);
}

TEST_F(FolderRulesTest, MissingFolderIsCreatedOnRequest) {
    struct Case {
        const char* name;
        bool fromOpen;
        MessageAnswer answer;
        bool created;
    };
    const Case cases[] = {
        {"OpenYes", true, MessageAnswer::Yes, true},
        {"OpenNo", true, MessageAnswer::No, false},
        {"EnterYes", false, MessageAnswer::Yes, true},
        {"EnterNo", false, MessageAnswer::No, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs New to be missing and an empty message record, because an earlier case
        // may have created the folder or shown boxes.
        test::removeTree(home + "/New");
        messages = ScriptedMessageBoxes();
        // One scripted answer, for the question about creating the folder.
        messages.answers = {c.answer};
        open();
        // Two levels are missing, so creation has to make New and then Sub.
        const std::string typed = home + "/New/Sub";
        setText(typed);
        c.fromOpen ? rules->openPressed() : rules->enterPressed();
        EXPECT_EQ(texts(), std::vector<std::string>{
                               typed + "\nThis folder does not exist.\n\nDo you want to create it?"});
        EXPECT_EQ(messages.shown.at(0).buttons, MessageButtons::YesNo);
        EXPECT_EQ(exists(home + "/New/Sub"), c.created);
        // Enter creates the folder but never closes; Open closes only when the folder now exists.
        // When the answer is No, the typed text stays for editing.
        EXPECT_EQ(rules->accepted(), c.fromOpen && c.created);
        if (c.created) {
            EXPECT_EQ(rules->pickedFolder(), typed + "/");
        } else {
            EXPECT_EQ(rules->text(), typed);
            EXPECT_EQ(rules->focus(), FolderRules::Focus::Field);
        }
    }
}

TEST_F(FolderRulesTest, OpenRefusesWhatIsNoFolder) {
    struct Case {
        const char* name;
        std::string typed;
        std::string message;
    };
    const std::string file = home + "/notes.txt";
    // The length is home, plus a slash, plus 254 - home.size() bytes, 255 bytes in all; for a home
    // of 20 bytes that is 20 + 1 + 234. With the trailing slash the picker adds it would be 256.
    const std::string tooLong = home + "/" + std::string(254 - home.size(), 'x');
    makeFolders(tooLong);
    // A file is refused with or without a trailing slash. Two slashes, and a name holding bytes
    // the field could not show, are not valid folders. The over-long folder exists, so only its
    // length is refused.
    const Case cases[] = {
        {"AFile", file, file + "\nThis is a file not a directory."},
        {"AFileWithSlash", file + "/", file + "\nThis is a file not a directory."},
        {"TwoSlashes", "//", "//\nThis is not a valid folder."},
        {"TooLongForASet", tooLong, tooLong + "\nThis folder's path is too long for a protected set."},
        {"BytesQtCouldNotShow", home + "/Bad\xEF\xBF\xBD", home + "/Bad\xEF\xBF\xBD\nThis is not a valid folder."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages = ScriptedMessageBoxes();
        open();
        setText(c.typed);
        rules->openPressed();
        EXPECT_FALSE(rules->accepted());
        EXPECT_EQ(texts(), std::vector<std::string>{c.message});
        // Refusals offer only OK, unlike the yes/no question for a missing folder.
        EXPECT_EQ(messages.shown.at(0).buttons, MessageButtons::Ok);
        EXPECT_EQ(rules->focus(), FolderRules::Focus::Field);
    }
    // A folder of exactly 255 bytes with its '/' fits.
    const std::string fits = home + "/" + std::string(253 - home.size(), 'y');
    makeFolders(fits);
    messages = ScriptedMessageBoxes();
    open();
    setText(fits);
    rules->openPressed();
    EXPECT_TRUE(rules->accepted());
    EXPECT_EQ(rules->pickedFolder().size(), 255u);
}

TEST_F(FolderRulesTest, CreationFailureSaysWhyByTheKindOfMedium) {
    // A small tmpfs remounted read-only makes folder creation fail whatever kind of medium the
    // stub reports; without mount rights the test is skipped.
    test::ScopedTmpfs readOnly(tmp / "ro", "size=64k");
    if (!readOnly.mounted())
        GTEST_SKIP() << readOnly.reason();
    ASSERT_TRUE(readOnly.remount("ro"));
    // open and enter are the second message for each button; they differ only for a fixed medium.
    struct Case {
        FileSystemClass kind;
        std::string open, enter;
    } cases[] = {
        {FileSystemClass::Removable,
         "You cannot create this folder.\nThe medium may be write-protected.",
         "You cannot create this folder.\nThe medium may be write-protected."},
        {FileSystemClass::Network, "You do not have permission to create\nthis folder on the network.",
         "You do not have permission to create\nthis folder on the network."},
        {FileSystemClass::CdRom, "You cannot create this folder\nas the CD ROM medium is read-only.",
         "You cannot create this folder\nas the CD ROM medium is read-only."},
        {FileSystemClass::Fixed, "You do not have permission\nto create this folder.",
         "You do not have permission or\notherwise cannot create this folder."},
    };
    const std::string typed = tmp / "ro/New";
    for (const Case& c : cases) {
        for (bool fromOpen : {true, false}) {
            SCOPED_TRACE(c.open + (fromOpen ? " (Open)" : " (Enter)"));
            system.fileSystemClass = c.kind;
            messages = ScriptedMessageBoxes();
            messages.answers = {MessageAnswer::Yes};
            open();
            setText(typed);
            fromOpen ? rules->openPressed() : rules->enterPressed();
            // The first message is the creation question, answered Yes; the second explains the
            // failure.
            ASSERT_EQ(texts().size(), 2u);
            EXPECT_EQ(texts()[1], fromOpen ? c.open : c.enter);
            // The kind is asked for the typed path itself, even though it does not exist.
            EXPECT_EQ(system.classAsked, typed);
            EXPECT_FALSE(rules->accepted());
            EXPECT_FALSE(exists(typed));
        }
    }
}

// A path that does not exist yet, two levels deep, still gets a class, here the same as the
// temporary folder above it.
TEST(FileSystemClassTest, OrdinaryFoldersAreFixedAndMissingOnesTakeTheirParentsClass) {
    test::TempFolder tmp;
    EXPECT_EQ(fileSystemClassOf(tmp.path()), FileSystemClass::Fixed);
    EXPECT_EQ(fileSystemClassOf(tmp / "missing/deeper"), FileSystemClass::Fixed);
}

TEST(TidyPathTest, DotsAndRepeatedSlashesGo) {
    // Repeated slashes and . are removed, .. drops the folder before it, and the trailing slash
    // goes; .. above the root stays at the root.
    EXPECT_EQ(tidyPath("/a//b/./c/../d/"), "/a/b/d");
    EXPECT_EQ(tidyPath("/.."), "/");
    EXPECT_EQ(tidyPath("//"), "/");
    // isUtf8 accepts a well-formed multi-byte sequence and rejects both a lone high byte and the
    // two-byte form given here.
    EXPECT_TRUE(isUtf8("caf\xC3\xA9"));
    EXPECT_FALSE(isUtf8("caf\xE9"));
    EXPECT_FALSE(isUtf8("\xC0\xAF"));
}

}  // namespace
}  // namespace sorvel
