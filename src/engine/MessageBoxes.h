#pragma once

#include <string>

namespace sorvel {

enum class MessageIcon { None, Exclamation, Question, Error, Information };
enum class MessageButtons { Ok, YesNo };
// The window a message box belongs to; None is a box of its own.
enum class MessageOwner {
    None,
    MainWindow,
    ProtectedSetsPage,
    ActivityLogPage,
    OptionsPage,
    HelpPage,
    SafetyPage,
    FolderPicker  // the folder picker dialog that is open
};
enum class MessageAnswer { Ok, Yes, No };

struct Message {
    std::string text;
    std::string caption;
    MessageIcon icon = MessageIcon::None;
    MessageButtons buttons = MessageButtons::Ok;
    MessageOwner owner = MessageOwner::None;
    friend bool operator==(const Message&, const Message&) = default;
};

// Every message box of the program goes through this one service, shown
// modally on the window thread; tests answer it from a script.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    virtual MessageAnswer show(const Message& message) = 0;
};

}  // namespace sorvel
