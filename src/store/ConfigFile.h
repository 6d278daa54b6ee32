#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvel {

// sorvel.conf, beside the settings file: the options the settings file has no
// room for, as "key = value" lines with "#" comments. Read by the window
// program and by every sorvel-cli command; rewritten whole (a new file renamed
// into place) under the settings lock, keeping every line it does not change,
// unknown keys and comments included.
constexpr const char* ConfigFileName = "sorvel.conf";

// The options, with their defaults.
struct Config {
    // Days that deleted and replaced files are kept at their destination;
    // 0 deletes and replaces them for good.
    std::int32_t keepVersionsDays = 30;
    // The most that kept versions take per destination, in MiB; 0: no cap.
    std::int64_t keepVersionsMaxMiB = 0;
    // A run holds a destination where it would delete or replace more than
    // this percentage of its files (0: never), and at least holdMinFiles.
    std::int32_t holdPercent = 50;
    std::int64_t holdMinFiles = 100;
    // Whether the window program tells the desktop when protection fails,
    // holds, recovers or goes stale.
    bool notify = true;
    // Folders that were mount points when their set was stored: a run that
    // finds one no longer mounted leaves it alone.
    std::vector<std::string> mountPoints = {};
    // An ssh configuration file for remote destinations (empty: ssh's own).
    std::string sshConfig = {};
};

constexpr const char* KeepVersionsDaysKey = "keep-versions-days";
constexpr const char* KeepVersionsMaxMiBKey = "keep-versions-max-mib";
constexpr const char* HoldPercentKey = "hold-percent";
constexpr const char* HoldMinFilesKey = "hold-min-files";
constexpr const char* NotifyKey = "notify";
constexpr const char* MountPointKey = "mount-point";  // one line per folder
constexpr const char* SshConfigKey = "ssh-config";
constexpr std::int32_t MaxKeepVersionsDays = 36500;
constexpr std::int64_t MaxKeepVersionsMiB = std::int64_t{1} << 40;

// The lines of a config file, as they are.
class ConfigText {
public:
    explicit ConfigText(std::string_view text = {});

    // The value of the last line that sets key (blanks around it dropped).
    std::optional<std::string> value(std::string_view key) const;
    // Every value of a key that may be given on several lines, in order.
    std::vector<std::string> values(std::string_view key) const;
    // Sets key: the last line that sets it is rewritten, or a line is added.
    void set(std::string_view key, std::string_view value);
    // For keys given on several lines: adds a line unless one holds that
    // value, or removes every line that does.
    void addValue(std::string_view key, std::string_view value);
    void removeValue(std::string_view key, std::string_view value);
    std::string text() const;

private:
    std::vector<std::string> lines_;
};

// A whole decimal number in [low, high], with nothing else but blanks.
std::optional<std::int64_t> parseConfigNumber(std::string_view text, std::int64_t low,
                                              std::int64_t high);

// Reads the options from text. A key that is missing keeps its default; a
// value that is not valid keeps it too, and the key is added to badKeys.
Config parseConfig(const ConfigText& text, std::vector<std::string>* badKeys = nullptr);

// The line that reports a bad value, naming the key.
std::string badConfigValueMessage(const std::string& key);

std::string configFilePath(const std::string& dataFolder);
// Reads the file in a data folder; a missing or unreadable file gives the
// defaults.
Config readConfig(const std::string& dataFolder, std::vector<std::string>* badKeys = nullptr);
ConfigText readConfigText(const std::string& dataFolder);
// Sets one key in the file, under the settings lock, keeping every other
// line; false when the file could not be written (it is then as it was).
bool writeConfigValue(const std::string& dataFolder, std::string_view key, std::string_view value);
// Changes the file under the settings lock with change, keeping the rest.
bool changeConfig(const std::string& dataFolder, const std::function<void(ConfigText&)>& change);

}  // namespace sorvel
