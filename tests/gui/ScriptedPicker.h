#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "picker/FolderPicker.h"

namespace sorvel::test {

// Answers the folder picker from a script: a folder, or nothing for Cancel.
class ScriptedPicker : public FolderPickerService {
public:
    std::optional<std::string> pickFolder(QWidget*, const std::string& initial) override {
        initialFolders.push_back(initial);
        if (answers.empty())
            return std::nullopt;
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::deque<std::optional<std::string>> answers;
    std::vector<std::string> initialFolders;
};

}  // namespace sorvel::test
