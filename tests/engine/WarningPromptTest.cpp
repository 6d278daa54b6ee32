#include <gtest/gtest.h>

#include <thread>

#include "engine/WarningPrompt.h"
#include "support/TempFolder.h"

namespace sorvel {
namespace {

// The question is answered on another thread while the worker goes on
// raising warnings; under ThreadSanitizer this shows the flags are shared
// without a race.
TEST(WarningPromptTest, AnswerFromAnotherThreadWhileWarningsAreRaised) {
    class ThreadedHost : public test::RecordingHost {
    public:
        void askWarning(const std::string& message, std::function<void(bool)> answer) override {
            ++asked;
            last = message;
            std::thread([answer] { answer(true); }).detach();
        }
        std::atomic<int> asked{0};
        std::string last;
    } host;
    WarningPrompt prompt;
    for (int i = 0; i < 2000; ++i)
        prompt.raiseWarning(host, "Copy error: ", "a-->b");
    while (prompt.showing())
        std::this_thread::yield();
    EXPECT_GE(host.asked.load(), 1);
    EXPECT_EQ(host.last, "Copy error: a-->b\nDo you want to continue these warnings?");
    EXPECT_FALSE(prompt.suppressed());
}

}  // namespace
}  // namespace sorvel
