/*
 * Drives a Scheduler by hand in a fixture that records what the scheduler shows, the messages it
 * raises, how often it saves settings and how often it launches a run. The launcher either runs a
 * body at once or holds it in pending, so a test can act while a run is in progress and then
 * finish it with release(). Tests call startUp() before ticking, and tick() stands in for the
 * timer. Settings and the set table are changed directly, followed by intervalChanged() or
 * setEnabled() where the scheduler must react.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/Scheduler.h"
#include "support/TempFolder.h"

namespace sorvel {
namespace {

using test::RecordingHost;
using test::ScriptedMessageBoxes;
using test::TempFolder;
using test::writeFile;

// Ticks the schedule by hand. Runs are held back until release() unless
// runInline is set, so a test can look at a run in progress.
class SchedulerTest : public ::testing::Test {
protected:
    // Builds one set named A that copies tmp/src/ to tmp/dst. It is kept in oneSet rather than
    // added, so each test chooses whether the table has a set when it starts up.
    SchedulerTest() {
        ProtectedSet set;
        EXPECT_TRUE(set.name.assign("A"));
        EXPECT_TRUE(set.sourceFolder.assign(tmp / "src/"));
        EXPECT_TRUE(set.addDestination(tmp / "dst"));
        oneSet = set;
    }
    void addSet() { ASSERT_TRUE(table.append(oneSet)); }
    void tick(int times = 1) {
        for (int i = 0; i < times; ++i)
            scheduler.onScheduleTick();
    }
    // Moves the held run out and clears pending before calling it, so pending stays empty
    // afterwards unless the run launches another. A release with nothing held fails the test.
    void release() {
        auto body = std::move(pending);
        pending = nullptr;
        ASSERT_TRUE(body);
        body();
    }
    // Returns the host events recorded from index from onward, so a test can mark the count before
    // an action and read only what that action added.
    std::vector<std::string> after(std::size_t from) const {
        return {host.events.begin() + static_cast<std::ptrdiff_t>(from), host.events.end()};
    }

    TempFolder tmp;
    ProtectedSet oneSet;
    Settings settings;
    SetTable table;
    RecordingHost host;
    ScriptedMessageBoxes messages;
    WarningPrompt warnings;
    int saves = 0;
    int launches = 0;
    // When false, launched bodies wait in pending. Tests that set it false call release() at their
    // end, so the held run finishes before the fixture is torn down.
    bool runInline = true;
    std::function<void()> pending;
    // Declared after every object it is given, because members are built in declaration order. The
    // second-to-last argument counts saves and the last one is the launcher.
    Scheduler scheduler{settings,
                        table,
                        host,
                        messages,
                        warnings,
                        tmp.path(),
                        [this] { ++saves; },
                        [this](std::function<void()> body) {
                            ++launches;
                            if (runInline) {
                                body();
                            } else {
                                pending = std::move(body);
                            }
                        }};
};

// The text splits seconds into hours, minutes and seconds, so 3661 is 1 hr, 1 min and 1 sec. A
// negative count follows C++ truncating division: -61 gives 0 hours, -61/60 = -1 minute and -61%60
// = -1 second.
TEST(CountdownTextTest, HoursMinutesSeconds) {
    EXPECT_EQ(countdownText(29), "Next update in 0 hr 0 min 29 sec");
    EXPECT_EQ(countdownText(3661), "Next update in 1 hr 1 min 1 sec");
    EXPECT_EQ(countdownText(7199), "Next update in 1 hr 59 min 59 sec");
    EXPECT_EQ(countdownText(-61), "Next update in 0 hr -1 min -1 sec");
}

TEST_F(SchedulerTest, StartUpTexts) {
    scheduler.startUp();
    EXPECT_EQ(host.events,
              (std::vector<std::string>{"tick start", "status: Idle",
                                        "schedule: No sets defined - use \"Add\" button"}));
    EXPECT_EQ(scheduler.countdown(), 30);

    // A second scheduler with its own host keeps its events apart. With protection off it starts
    // no tick and its countdown stays at 0, even though the shared table now has a set.
    RecordingHost other;
    Settings off;
    off.enabled = 0;
    ASSERT_TRUE(table.append(oneSet));
    Scheduler disabled(off, table, other, messages, warnings, tmp.path(), nullptr);
    disabled.startUp();
    EXPECT_EQ(other.events,
              (std::vector<std::string>{"status: Idle",
                                        "schedule: Protection disabled - see \"Options\""}));
    EXPECT_EQ(disabled.countdown(), 0);
}

TEST_F(SchedulerTest, CountsDownRunsAtZeroAndStartsAgainFromTheInterval) {
    addSet();
    scheduler.startUp();
    tick();
    EXPECT_EQ(host.scheduleLines.back(), "Next update in 0 hr 0 min 29 sec");
    // Twenty-nine ticks from 30 leave the text at 1 sec with nothing launched, and the thirtieth
    // tick starts the run.
    tick(28);
    EXPECT_EQ(host.scheduleLines.back(), "Next update in 0 hr 0 min 1 sec");
    EXPECT_EQ(launches, 0);
    std::size_t mark = host.events.size();
    tick();
    EXPECT_EQ(launches, 1);
    std::vector<std::string> run = after(mark);
    ASSERT_GE(run.size(), 4u);
    EXPECT_EQ(run[0], "status: Protecting...");
    EXPECT_EQ(run[1], "tick stop");
    EXPECT_EQ(run[2], "log: ===========> Synchronizing: " + tmp / "src/" + " and " + tmp / "dst");
    EXPECT_EQ(run[run.size() - 2], "status: Idle");
    EXPECT_EQ(run.back(), "tick start");
    // The tick that launches the run writes no new schedule line. The countdown is back at the
    // interval of 30, so the next tick shows 29.
    EXPECT_EQ(host.scheduleLines.back(), "Next update in 0 hr 0 min 1 sec");  // unchanged that tick
    EXPECT_EQ(scheduler.countdown(), 30);
    EXPECT_FALSE(scheduler.runInProgress());
    tick();
    EXPECT_EQ(host.scheduleLines.back(), "Next update in 0 hr 0 min 29 sec");
}

TEST_F(SchedulerTest, FirstTextsOfLongIntervals) {
    addSet();
    // With the default unit 3662 counts as seconds, so the first tick shows 3661.
    settings.intervalValue = 3662;
    scheduler.startUp();
    tick();
    EXPECT_EQ(host.scheduleLines.back(), "Next update in 1 hr 1 min 1 sec");
    // Two hours is 7200 seconds, and intervalChanged() restarts from that value, so one tick later
    // the text shows 7199.
    settings.intervalValue = 2;
    settings.intervalUnit = Hours;
    scheduler.intervalChanged();
    tick();
    EXPECT_EQ(host.scheduleLines.back(), "Next update in 1 hr 59 min 59 sec");
}

TEST_F(SchedulerTest, IntervalEndingDuringARunIsSkipped) {
    addSet();
    runInline = false;
    settings.intervalValue = 3;
    scheduler.startUp();
    scheduler.protectNow();
    ASSERT_TRUE(scheduler.runInProgress());
    const std::size_t lines = host.scheduleLines.size();
    tick(3);  // the tick was stopped by the run, but a late one changes nothing
    EXPECT_EQ(launches, 1);
    // Ticks during the held run launch nothing more and leave the countdown at the interval of 3.
    EXPECT_EQ(scheduler.countdown(), 3);
    EXPECT_EQ(host.scheduleLines.size(), lines + 2);
    release();
    EXPECT_FALSE(scheduler.runInProgress());
}

TEST_F(SchedulerTest, ProtectNowRefusesWithoutSetsAndDuringARun) {
    scheduler.protectNow();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(
        messages.shown[0],
        (Message{"You have not defined any protected sets.\nProtecting NOW will have no effect",
                 "Warning", MessageIcon::Exclamation, MessageButtons::Ok, MessageOwner::None}));
    EXPECT_TRUE(host.lines.empty());
    EXPECT_EQ(launches, 0);

    addSet();
    runInline = false;
    scheduler.protectNow();
    EXPECT_EQ(host.events, (std::vector<std::string>{"tick stop", "status: Protecting NOW...",
                                                     "log: ===========> Protecting NOW..."}));
    // A second request while the first run is held is refused with its own message, and nothing is
    // launched.
    scheduler.protectNow();
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[1],
              (Message{"There is already a protection operation running! ", "",
                       MessageIcon::Exclamation, MessageButtons::Ok, MessageOwner::None}));
    EXPECT_EQ(launches, 1);
    release();
}

TEST_F(SchedulerTest, ProtectNowWorksWhileProtectionIsOff) {
    addSet();
    // Protection is off before startUp(), yet protectNow() still launches, and the run ends by
    // starting the tick. Later ticks show the disabled text and do not move the countdown.
    settings.enabled = 0;
    scheduler.startUp();
    scheduler.protectNow();
    EXPECT_EQ(launches, 1);
    EXPECT_EQ(host.events.back(), "tick start");
    tick();
    EXPECT_EQ(host.scheduleLines.back(), "Protection disabled - see \"Options\"");
    EXPECT_EQ(scheduler.countdown(), 30);  // frozen
}

TEST_F(SchedulerTest, SwitchingProtectionOnAndOff) {
    scheduler.setEnabled(true);  // no sets: warned, switched on, and an empty run
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0],
              (Message{"You have not defined any protected sets.\nEnabling will have no effect",
                       "Warning", MessageIcon::Exclamation, MessageButtons::Ok,
                       MessageOwner::OptionsPage}));
    // Switching on saves settings once and starts a run at once, even with no sets.
    EXPECT_EQ(launches, 1);
    EXPECT_EQ(saves, 1);

    addSet();
    host.events.clear();
    scheduler.setEnabled(false);
    EXPECT_EQ(settings.enabled.get(), 0);
    scheduler.setEnabled(true);
    EXPECT_EQ(settings.enabled.get(), 1);
    ASSERT_GE(host.events.size(), 3u);
    EXPECT_EQ(host.events[0], "log: ===========> Disabled Sorvel");
    EXPECT_EQ(host.events[1], "log: ===========> Enabled Sorvel");
    EXPECT_EQ(host.events[2], "tick stop");  // the immediate run
    EXPECT_EQ(launches, 2);
    // Each setEnabled() call saves once: one earlier, one for off and one for on make three. The
    // off-and-on pair raises no new warning now that a set exists.
    EXPECT_EQ(saves, 3);
    EXPECT_EQ(messages.shown.size(), 1u);

    runInline = false;
    scheduler.protectNow();
    scheduler.setEnabled(true);  // during a run: only the line
    EXPECT_EQ(host.lines.back(), "===========> Enabled Sorvel");
    EXPECT_EQ(launches, 3);
    release();
}

TEST_F(SchedulerTest, TypingTheIntervalRestartsTheCountdown) {
    addSet();
    settings.intervalUnit = Minutes;
    scheduler.startUp();
    settings.intervalValue = 4;
    scheduler.intervalChanged();
    // Minutes are counted in seconds, so 4 minutes gives 240 and 45 minutes gives 2700. Each
    // change saves once.
    EXPECT_EQ(scheduler.countdown(), 240);
    settings.intervalValue = 45;
    scheduler.intervalChanged();
    EXPECT_EQ(scheduler.countdown(), 2700);
    EXPECT_EQ(saves, 2);
    settings.enabled = 0;
    settings.intervalValue = 1;
    scheduler.intervalChanged();
    EXPECT_EQ(scheduler.countdown(), 2700);  // only saved while protection is off
    EXPECT_EQ(saves, 3);
}

TEST_F(SchedulerTest, IntervalOfZeroOrLessSchedulesNothing) {
    addSet();
    // Each value is tried after a fresh startUp(), and five ticks show NoIntervalText without
    // launching.
    for (std::int32_t value : {0, -5}) {
        settings.intervalValue = value;
        scheduler.startUp();
        tick(5);
        EXPECT_EQ(host.scheduleLines.back(), NoIntervalText);
        EXPECT_EQ(launches, 0);
    }
    // A positive interval restarts the countdown again, so two ticks reach zero and launch one
    // run.
    settings.intervalValue = 2;
    scheduler.intervalChanged();
    tick(2);
    EXPECT_EQ(launches, 1);
}

}  // namespace
}  // namespace sorvel
