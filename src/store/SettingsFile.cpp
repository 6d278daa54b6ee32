#include "store/SettingsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/AutoStart.h"
#include "platform/FileSystem.h"
#include "store/SettingsWriter.h"

namespace sorvel {

namespace {

void putInt(std::string& out, std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    const char bytes[4] = {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff),
                           static_cast<char>((v >> 16) & 0xff), static_cast<char>(v >> 24)};
    out.append(bytes, 4);
}

void putText(std::string& out, const Text& text) {
    out.append(text.bytes().data(), TextLength);
}

// Reads fields one after another; a field the bytes do not hold in full is
// left as it was, like a read at the end of a file.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    void readInt(std::int32_t& value) {
        if (remaining() < 4) {
            position_ = bytes_.size();
            ranShort_ = true;
            return;
        }
        const auto* p = reinterpret_cast<const unsigned char*>(bytes_.data() + position_);
        value = static_cast<std::int32_t>(
            static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
            (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
        position_ += 4;
    }
    void readOption(Option& option) {
        std::int32_t value = option.get();
        readInt(value);
        option.set(value);
    }
    void readBytes(std::uint8_t* to, std::size_t size) {
        std::size_t n = std::min(size, remaining());
        if (n > 0)
            std::memcpy(to, bytes_.data() + position_, n);
        position_ += n;
        ranShort_ = ranShort_ || n < size;
    }
    void readText(Text& text) {
        std::size_t n = std::min<std::size_t>(TextLength, remaining());
        ranShort_ = ranShort_ || n < TextLength;
        if (n == 0)
            return;
        text.fromBytes(bytes_.data() + position_, n);
        position_ += n;
    }
    std::size_t remaining() const { return bytes_.size() - position_; }
    // True once a field was not held in full by the bytes.
    bool ranShort() const { return ranShort_; }

private:
    std::string_view bytes_;
    std::size_t position_ = 0;
    bool ranShort_ = false;
};

bool readList(Reader& in, std::int32_t& count, std::array<Text, MaxDestinations>& list) {
    in.readInt(count);
    if (count < 0 || count > MaxDestinations) {
        count = 0;
        return false;
    }
    for (int i = 0; i < count; ++i)
        in.readText(list[static_cast<std::size_t>(i)]);
    return true;
}


}  // namespace

std::string encodeSettings(const Settings& settings, const SetTable& table) {
    std::string out;
    putInt(out, settings.enabled);
    putInt(out, settings.intervalValue);
    putInt(out, settings.intervalUnit);
    putInt(out, settings.logKeepOnDisk);
    putInt(out, settings.logFileDetail);
    putInt(out, settings.logMaxEntries);
    out.append(reinterpret_cast<const char*>(settings.reservedBytes.data()),
               settings.reservedBytes.size());
    putInt(out, settings.trayIcon);
    putInt(out, settings.autoStartUser);
    putInt(out, settings.autoStartAllUsers);
    const std::int32_t count = std::clamp(table.setCount(), 0, MaxSets);
    putInt(out, count);
    putInt(out, settings.logMostRecentFirst);
    putInt(out, settings.backgroundImage);
    putInt(out, settings.blackFields);
    for (int i = 0; i < 3; ++i)
        putInt(out, settings.reservedWord);
    for (int s = 0; s < count; ++s) {
        const ProtectedSet& set = table.at(s);
        putText(out, set.name);
        putText(out, set.sourceFolder);
        putInt(out, set.includeSubfolders);
        putInt(out, set.deleteOrphans);
        out.append(reinterpret_cast<const char*>(set.reserved.data()), set.reserved.size());
        const std::int32_t destinations = std::clamp(set.destinationCount, 0, MaxDestinations);
        putInt(out, destinations);
        for (int d = 0; d < destinations; ++d)
            putText(out, set.destinations[static_cast<std::size_t>(d)]);
        const std::int32_t exclusions = std::clamp(set.exclusionCount, 0, MaxExclusions);
        putInt(out, exclusions);
        for (int e = 0; e < exclusions; ++e)
            putText(out, set.exclusions[static_cast<std::size_t>(e)]);
    }
    return out;
}

bool decodeSettings(std::string_view bytes, SettingsLayout layout, Settings& settings,
                    std::vector<ProtectedSet>& records, std::int32_t& setCount) {
    records.resize(MaxSets);
    Reader in(bytes);
    in.readOption(settings.enabled);
    in.readOption(settings.intervalValue);
    in.readOption(settings.intervalUnit);
    in.readOption(settings.logKeepOnDisk);
    in.readOption(settings.logFileDetail);
    in.readOption(settings.logMaxEntries);
    in.readBytes(settings.reservedBytes.data(), settings.reservedBytes.size());
    in.readOption(settings.trayIcon);
    in.readOption(settings.autoStartUser);
    in.readOption(settings.autoStartAllUsers);
    in.readInt(setCount);
    if (layout != SettingsLayout::Oldest) {
        in.readOption(settings.logMostRecentFirst);
        in.readOption(settings.backgroundImage);
        in.readOption(settings.blackFields);
        // Three words, one value: the last one read wins.
        for (int i = 0; i < 3; ++i)
            in.readInt(settings.reservedWord);
    }
    bool intact = setCount >= 0 && setCount <= MaxSets;
    setCount = std::clamp(setCount, 0, MaxSets);
    for (int s = 0; s < setCount; ++s) {
        ProtectedSet& set = records[static_cast<std::size_t>(s)];
        in.readText(set.name);
        in.readText(set.sourceFolder);
        in.readInt(set.includeSubfolders);
        if (layout == SettingsLayout::Current) {
            in.readInt(set.deleteOrphans);
            in.readBytes(set.reserved.data(), set.reserved.size());
        }
        if (!readList(in, set.destinationCount, set.destinations) ||
            !readList(in, set.exclusionCount, set.exclusions)) {
            // The rest of the file cannot be placed: keep the sets before this one.
            setCount = s;
            return false;
        }
        if (in.ranShort()) {
            // A cut file, or a count larger than the records present: only
            // the complete records are sets.
            set = ProtectedSet{};
            setCount = s;
            return false;
        }
    }
    return intact;
}

SettingsFile::SettingsFile(Settings& settings, SetTable& table, std::string programFolder,
                           AutoStart* autoStart)
    : settings_(settings),
      table_(table),
      programFolder_(std::move(programFolder)),
      autoStart_(autoStart) {}

std::string SettingsFile::pathOf(const char* name) const {
    return programFolder_ + "/" + name;
}

void SettingsFile::fillTable() {
    table_.clear();
    for (int i = 0; i < setCount_; ++i)
        (void)table_.append(records_[static_cast<std::size_t>(i)]);
}

bool SettingsFile::readFile(const char* name, SettingsLayout layout, LoadResult& result) {
    if (layout != SettingsLayout::Current && alreadyConverted(name))
        return false;
    int error = 0;
    std::string bytes = readRegularFile(pathOf(name), MaxSettingsFileSize, error);
    if (error != 0 && bytes.empty()) {
        // A file that cannot be opened counts as absent; the current one is
        // reported as unreadable unless it simply is not there.
        if (error != ENOENT)
            result = LoadResult::Unreadable;
        return false;
    }
    if (error != 0)
        result = LoadResult::Unreadable;
    if (!decodeSettings(bytes, layout, settings_, records_, setCount_))
        damaged_ = true;
    fillTable();
    return true;
}

void SettingsFile::setAside(const char* name) {
    const std::string path = pathOf(name);
    if (::unlink(path.c_str()) == 0)
        return;
    // The old file stays (it is locked against changes): a marker beside it
    // keeps it from being converted again over newer settings at the next
    // start. Where not even the marker can be written, no newer settings can
    // be saved either.
    (void)replaceFileContents(path + ".converted", "");
}

bool SettingsFile::alreadyConverted(const char* name) const {
    return ::access((pathOf(name) + ".converted").c_str(), F_OK) == 0;
}

SettingsFile::LoadResult SettingsFile::loadSettings() {
    records_.assign(MaxSets, ProtectedSet{});
    setCount_ = 0;
    damaged_ = false;
    table_.clear();
    LoadResult result = LoadResult::NoFile;
    LoadResult ignored = LoadResult::NoFile;
    bool olderFound = false;
    // An older file goes only once its settings are safely in the current
    // file; otherwise the next start converts it again.
    if (readFile(OldestSettingsName, SettingsLayout::Oldest, ignored)) {
        olderFound = true;
        if (writeCurrent())
            setAside(OldestSettingsName);
    }
    if (readFile(OlderSettingsName, SettingsLayout::Older, ignored)) {
        olderFound = true;
        if (writeCurrent())
            setAside(OlderSettingsName);
    }
    if (olderFound) {
        result = LoadResult::Loaded;
    } else if (readFile(CurrentSettingsName, SettingsLayout::Current, result) &&
               result != LoadResult::Unreadable) {
        result = LoadResult::Loaded;
    }
    loaded_ = true;
    noteOwnImage(encodeSettings(settings_, table_));
    if (autoStart_ != nullptr) {
        if (settings_.autoStartUser.on()) {
            (void)autoStart_->writeValue(AutoStartScope::User);
        } else if (settings_.autoStartAllUsers.on()) {
            (void)autoStart_->writeValue(AutoStartScope::AllUsers);
        }
    }
    return result;
}

bool SettingsFile::writeCurrent() {
    return replaceFileContents(pathOf(CurrentSettingsName), encodeSettings(settings_, table_)) ==
           ReplaceResult::Written;
}

void SettingsFile::keepDamaged() {
    if (!damaged_ || damagedKept_)
        return;
    // Through a link, the file it names is the one kept.
    const std::string from = regularFileBehind(pathOf(CurrentSettingsName));
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0) {
        damagedKept_ = errno == ENOENT;  // gone meanwhile: nothing to keep
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        damagedKept_ = true;  // no longer the file that was read
        return;
    }
    damagedKept_ = ::rename(from.c_str(), (from + ".damaged").c_str()) == 0;
}

bool SettingsFile::saveSettings() {
    if (!loaded_)
        return false;
    // The damaged file may still hold sets that could not be read: it is
    // kept, never written over. Where it cannot be kept, nothing is saved.
    keepDamaged();
    if (damaged_ && !damagedKept_)
        return false;
    std::string image = encodeSettings(settings_, table_);
    noteOwnImage(image);
    if (writer_ != nullptr) {
        writer_->submit(pathOf(CurrentSettingsName), std::move(image));
        return true;
    }
    return writeCurrent();
}

void SettingsFile::noteOwnImage(std::string image) {
    // Saves queued for the writer land one after another: each is ours.
    ownImages_.push_back(std::move(image));
    if (ownImages_.size() > 16)
        ownImages_.pop_front();
}

bool SettingsFile::reloadIfChangedElsewhere() {
    if (!loaded_)
        return false;
    int error = 0;
    const std::string bytes = readRegularFile(pathOf(CurrentSettingsName), MaxSettingsFileSize, error);
    if (error != 0 || bytes.empty())
        return false;
    for (const std::string& own : ownImages_) {
        if (own == bytes)
            return false;
    }
    // Decoded apart first: a file caught damaged changes nothing.
    Settings decoded = settings_;
    std::vector<ProtectedSet> records(MaxSets, ProtectedSet{});
    std::int32_t count = 0;
    if (!decodeSettings(bytes, SettingsLayout::Current, decoded, records, count))
        return false;
    (void)decodeSettings(bytes, SettingsLayout::Current, settings_, records_, setCount_);
    fillTable();
    noteOwnImage(bytes);
    return true;
}

}  // namespace sorvel
