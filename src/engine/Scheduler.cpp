#include "engine/Scheduler.h"

#include <cstdio>

#include "engine/PassContext.h"
#include "store/ConfigFile.h"
#include "engine/ProtectionRun.h"

namespace sorvel {

std::string countdownText(std::int32_t seconds) {
    char buffer[80];
    std::snprintf(buffer, sizeof buffer, "Next update in %d hr %d min %d sec", seconds / 3600,
                  (seconds % 3600) / 60, (seconds % 3600) % 60);
    return buffer;
}

Scheduler::Scheduler(Settings& settings, SetTable& table, EngineHost& host, MessageBoxes& messages,
                     WarningPrompt& warnings, std::string dataFolder, std::function<void()> save,
                     Launcher launcher)
    : settings_(settings),
      table_(table),
      host_(host),
      messages_(messages),
      warnings_(warnings),
      dataFolder_(std::move(dataFolder)),
      save_(std::move(save)),
      launcher_(std::move(launcher)) {}

Scheduler::~Scheduler() {
    if (worker_.joinable())
        worker_.join();
}

void Scheduler::startUp() {
    if (settings_.enabled.on()) {
        countdown_.store(settings_.intervalSeconds(), std::memory_order_release);
        host_.startScheduleTick();
    }
    host_.setStatus("Idle", true);
    if (table_.setCount() == 0) {
        host_.setScheduleLine(NoSetsText);
    } else if (!settings_.enabled.on()) {
        host_.setScheduleLine(DisabledText);
    }
}

void Scheduler::onScheduleTick() {
    if (table_.setCount() == 0) {
        host_.setScheduleLine(NoSetsText);
        return;
    }
    if (!settings_.enabled.on()) {
        host_.setScheduleLine(DisabledText);
        return;
    }
    if (settings_.intervalSeconds() <= 0) {
        host_.setScheduleLine(NoIntervalText);
        return;
    }
    std::int32_t left = countdown_.load(std::memory_order_acquire) - 1;
    // At or past zero: a countdown left below zero by an interval that was 0
    // or less counts as due rather than running on downwards for ever.
    if (left <= 0) {
        if (runInProgress()) {
            countdown_.store(settings_.intervalSeconds(), std::memory_order_release);
        } else {
            countdown_.store(0, std::memory_order_release);
            host_.setStatus("Protecting...", true);
            startRun();
        }
        return;
    }
    countdown_.store(left, std::memory_order_release);
    host_.setScheduleLine(countdownText(left));
}

void Scheduler::protectNow() {
    if (table_.setCount() == 0) {
        messages_.show(
            {"You have not defined any protected sets.\nProtecting NOW will have no effect",
             "Warning", MessageIcon::Exclamation, MessageButtons::Ok, MessageOwner::None});
        return;
    }
    if (runInProgress()) {
        messages_.show({"There is already a protection operation running! ", "",
                        MessageIcon::Exclamation, MessageButtons::Ok, MessageOwner::None});
        return;
    }
    host_.stopScheduleTick();
    host_.setStatus("Protecting NOW...", true);
    host_.addLogLine("===========> Protecting NOW...");
    startRun();
}

void Scheduler::setEnabled(bool on) {
    settings_.enabled = on ? 1 : 0;
    if (on && table_.setCount() == 0) {
        messages_.show({"You have not defined any protected sets.\nEnabling will have no effect",
                        "Warning", MessageIcon::Exclamation, MessageButtons::Ok,
                        MessageOwner::OptionsPage});
    }
    if (on) {
        host_.addLogLine("===========> Enabled Sorvel");
        if (!runInProgress())
            startRun();
    } else {
        host_.addLogLine("===========> Disabled Sorvel");
    }
    if (save_)
        save_();
}

void Scheduler::intervalChanged() {
    if (settings_.enabled.on()) {
        countdown_.store(settings_.intervalSeconds(), std::memory_order_release);
    }
    if (save_)
        save_();
}

bool Scheduler::releaseHold(const std::string& setName) {
    if (runInProgress())
        return false;
    startRun(setName);
    return true;
}

void Scheduler::startRun(std::string releaseHoldFor) {
    // Set before the worker exists, so that no second trigger starts another.
    runInProgress_.store(true, std::memory_order_release);
    host_.runStarted();
    auto body = [this, releaseHoldFor = std::move(releaseHoldFor)] { runProtection(releaseHoldFor); };
    if (launcher_) {
        launcher_(body);
        return;
    }
    // The previous worker has cleared the flag as its last step; all that is
    // left of it is returning.
    if (worker_.joinable())
        worker_.join();
    worker_ = std::thread(body);
}

void Scheduler::runProtection(const std::string& releaseHoldFor) {
    PassContext context{host_, settings_, warnings_};
    // sorvel.conf is read for every run, so that a change made anywhere
    // counts from the next run on; a bad value is named once, not every run.
    std::vector<std::string> bad;
    const Config config = readConfig(dataFolder_, &bad);
    if (bad != reportedBadKeys_) {
        for (const std::string& key : bad)
            host_.addLogLine(badConfigValueMessage(key));
        reportedBadKeys_ = bad;
    }
    applyConfig(context, config);
    // A released hold runs that set alone.
    context.releaseHoldFor = releaseHoldFor;
    context.onlySet = releaseHoldFor;
    std::vector<SetState> outcomes;
    sorvel::runProtection(context, table_, dataFolder_, &outcomes);
    // The countdown is set before the tick can run again, so that no tick
    // sees the old one.
    countdown_.store(settings_.intervalSeconds(), std::memory_order_release);
    host_.startScheduleTick();
    host_.runFinished(outcomes);
    runInProgress_.store(false, std::memory_order_release);
}

}  // namespace sorvel
