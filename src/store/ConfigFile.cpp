/*
 * Reads and rewrites the "key = value" config file as a list of its lines, so that every line a
 * change does not touch is written back as it was. ConfigText answers lookups by parsing each line
 * on demand with splitLine, and its setters edit lines in place; parseConfig turns the lookups
 * into a Config with range checks. changeConfig is the one writer: it locks, reads the text,
 * applies the change and replaces the file only when the text differs.
 */
#include "store/ConfigFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>

#include "platform/FileSystem.h"
#include "platform/RunLock.h"
#include "store/SettingsFile.h"

namespace sorvel {

namespace {

constexpr std::size_t MaxConfigSize = 1024 * 1024;

std::string_view trimmed(std::string_view text) {
    // Carriage returns count as blanks, so lines ending in CRLF parse like any others.
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The key and value of a "key = value" line; false for comments, blank lines
// and anything else.
bool splitLine(std::string_view line, std::string_view& key, std::string_view& value) {
    const std::string_view body = trimmed(line);
    if (body.empty() || body.front() == '#')
        return false;
    const auto equals = body.find('=');
    if (equals == std::string_view::npos)
        return false;
    key = trimmed(body.substr(0, equals));
    value = trimmed(body.substr(equals + 1));
    // A line with a blank key, such as "= x", is not a setting; an empty value is.
    return !key.empty();
}

}  // namespace

ConfigText::ConfigText(std::string_view text) {
    // Splits on '\n' alone; a final newline adds no empty line, so "a\nb\n" and "a\nb" both give
    // two lines, written back by text() as "a\nb\n". Blank and comment lines keep their places.
    while (!text.empty()) {
        const auto end = text.find('\n');
        lines_.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
}

std::optional<std::string> ConfigText::value(std::string_view key) const {
    std::optional<std::string> found;
    // Every line is read so that the last setting of the key wins.
    for (const std::string& line : lines_) {
        std::string_view k, v;
        if (splitLine(line, k, v) && k == key)
            found = std::string(v);
    }
    return found;
}

std::vector<std::string> ConfigText::values(std::string_view key) const {
    std::vector<std::string> found;
    for (const std::string& line : lines_) {
        std::string_view k, v;
        if (splitLine(line, k, v) && k == key)
            found.emplace_back(v);
    }
    return found;
}

void ConfigText::addValue(std::string_view key, std::string_view value) {
    // Compared with trimmed values, so "x" is not added again when "key =  x " is there.
    for (const std::string& existing : values(key)) {
        if (existing == value)
            return;
    }
    lines_.push_back(std::string(key) + " = " + std::string(value));
}

void ConfigText::removeValue(std::string_view key, std::string_view value) {
    std::erase_if(lines_, [&](const std::string& line) {
        std::string_view k, v;
        // Matching trimmed key and value removes every copy of the value, however it is spaced.
        return splitLine(line, k, v) && k == key && v == value;
    });
}

void ConfigText::set(std::string_view key, std::string_view value) {
    std::string line = std::string(key) + " = " + std::string(value);
    // From the end, so the line rewritten is the one value() reads; earlier lines with the key
    // stay and are still shadowed.
    for (auto it = lines_.rbegin(); it != lines_.rend(); ++it) {
        std::string_view k, v;
        if (splitLine(*it, k, v) && k == key) {
            *it = std::move(line);
            return;
        }
    }
    lines_.push_back(std::move(line));
}

std::string ConfigText::text() const {
    std::string out;
    for (const std::string& line : lines_) {
        out += line;
        out += '\n';
    }
    return out;
}

std::optional<std::int64_t> parseConfigNumber(std::string_view text, std::int64_t low,
                                              std::int64_t high) {
    text = trimmed(text);
    std::int64_t number = 0;
    // from_chars takes a '-' but no '+', so "+5" is refused, and the whole trimmed text must be
    // used, so "12 days" is refused too; " 42 " with [0, 100] gives 42, "101" gives nullopt.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || number < low ||
        number > high)
        return std::nullopt;
    return number;
}

Config parseConfig(const ConfigText& text, std::vector<std::string>* badKeys) {
    Config config;
    auto number = [&](const char* key, std::int64_t low, std::int64_t high, auto& field) {
        const auto value = text.value(key);
        if (!value)
            return;
        if (const auto parsed = parseConfigNumber(*value, low, high)) {
            // The cast keeps the value, as each range passed below fits the type of its field.
            field = static_cast<std::remove_reference_t<decltype(field)>>(*parsed);
        } else if (badKeys != nullptr) {
            badKeys->emplace_back(key);
        }
    };
    number(KeepVersionsDaysKey, 0, MaxKeepVersionsDays, config.keepVersionsDays);
    number(KeepVersionsMaxMiBKey, 0, MaxKeepVersionsMiB, config.keepVersionsMaxMiB);
    number(HoldPercentKey, 0, 100, config.holdPercent);
    number(HoldMinFilesKey, 0, INT64_MAX, config.holdMinFiles);
    if (const auto notify = text.value(NotifyKey)) {
        // Only the exact words yes and no are accepted; "Yes" is a bad value.
        if (*notify == "yes" || *notify == "no")
            config.notify = *notify == "yes";
        else if (badKeys != nullptr)
            badKeys->emplace_back(NotifyKey);
    }
    config.mountPoints = text.values(MountPointKey);
    config.sshConfig = text.value(SshConfigKey).value_or(std::string());
    return config;
}

std::string badConfigValueMessage(const std::string& key) {
    return "Bad value for " + key + " in " + ConfigFileName + ", the default is used";
}

std::string configFilePath(const std::string& dataFolder) {
    return joinPath(dataFolder, ConfigFileName);
}

ConfigText readConfigText(const std::string& dataFolder) {
    int error = 0;
    // The error code is not examined: whatever readRegularFile gives, with MaxConfigSize (1 MiB)
    // as its limit, is parsed as the file's text.
    return ConfigText(readRegularFile(configFilePath(dataFolder), MaxConfigSize, error));
}

Config readConfig(const std::string& dataFolder, std::vector<std::string>* badKeys) {
    return parseConfig(readConfigText(dataFolder), badKeys);
}

bool changeConfig(const std::string& dataFolder, const std::function<void(ConfigText&)>& change) {
    // The lock is held from the read to the write, so two changes made at once cannot lose each
    // other's lines.
    RunLock lock(joinPath(dataFolder, SettingsLockName));
    lock.lock();
    ConfigText text = readConfigText(dataFolder);
    const std::string before = text.text();
    change(text);
    // An unchanged text is not written at all and counts as success.
    if (text.text() == before)
        return true;
    return replaceFileContents(configFilePath(dataFolder), text.text()) == ReplaceResult::Written;
}

bool writeConfigValue(const std::string& dataFolder, std::string_view key, std::string_view value) {
    return changeConfig(dataFolder, [&](ConfigText& text) { text.set(key, value); });
}

}  // namespace sorvel
