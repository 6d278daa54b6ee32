#pragma once

#include <string>
#include <deque>
#include <string_view>
#include <vector>

#include "store/ProtectedSet.h"
#include "store/SetTable.h"
#include "store/Settings.h"

namespace sorvel {

class AutoStart;
class SettingsWriter;

// The three layouts of the settings file, each known by its file name alone.
enum class SettingsLayout {
    Oldest,   // "sorvel12.dat": 56-byte header, short set records
    Older,    // "sorvel20.dat": 80-byte header, short set records
    Current,  // "sorvel21.dat": 80-byte header, full set records
};

constexpr const char* CurrentSettingsName = "sorvel21.dat";
constexpr const char* OlderSettingsName = "sorvel20.dat";
constexpr const char* OldestSettingsName = "sorvel12.dat";
// Where a damaged settings file is kept before the window writes a new one.
constexpr const char* DamagedSettingsName = "sorvel21.dat.damaged";
// Taken around every load-change-save of the settings file and every write
// of it, by every process, so that two changes at once never lose each other.
constexpr const char* SettingsLockName = "sorvel-settings.lock";

// The largest valid settings file: the header and 32 sets with full lists.
constexpr std::size_t MaxSettingsFileSize =
    80 + MaxSets * (608 + TextLength * (MaxDestinations + MaxExclusions));

// The file image of the options and sets in the current layout: an 80-byte
// header, then one record of 608 + 256 x (destinations + exclusions) bytes per
// set; little-endian 32-bit integers, 256-byte texts.
std::string encodeSettings(const Settings& settings, const SetTable& table);

// Reads a file image in the given layout over the options and sets given.
// Whatever the bytes hold, nothing is read or written past a buffer: a file
// that ends early leaves the fields it lacks as they were; a set count outside
// 0 to 32 is clamped; a text without a terminator ends at 255 characters; a
// record whose list count is outside 0 to 32, or that the bytes do not hold
// in full, ends the reading there, and the sets from that record on are
// dropped. Gives false when the image was
// damaged in one of these ways.
// records holds MaxSets records; setCount receives the number in use.
bool decodeSettings(std::string_view bytes, SettingsLayout layout, Settings& settings,
                    std::vector<ProtectedSet>& records, std::int32_t& setCount);

// The settings file in the program folder, with its older layouts.
class SettingsFile {
public:
    enum class LoadResult { Loaded, NoFile, Unreadable };

    // autoStart may be null: then start-up never touches the autostart entries.
    SettingsFile(Settings& settings, SetTable& table, std::string programFolder,
                 AutoStart* autoStart);

    // Reads the settings once at start-up. An older layout, when present, is
    // read instead of the current file, converted and saved in the current
    // layout, and deleted once that file is safely written (otherwise it stays
    // to be converted again); one that cannot be deleted gets a
    // "<name>.converted" marker beside it and is never converted again. Only a
    // regular file is read, never more than MaxSettingsFileSize bytes.
    // Then the selected autostart entry is written again, silently.
    LoadResult loadSettings();
    // Rewrites the whole file from memory; nothing before loadSettings() ran.
    // The new file replaces the old one only once it is complete. With a
    // writer, true means handed over.
    bool saveSettings();

    bool settingsLoaded() const { return loaded_; }
    // Reads the current file again when another program changed it (its
    // bytes are none this program loaded or saved lately): true when the
    // options and sets in memory were replaced. A file that is missing or
    // does not load completely changes nothing.
    bool reloadIfChangedElsewhere();
    // True when the file was there but did not load completely (a count out
    // of range, a cut record): what was read is only part of what it holds.
    bool damaged() const { return damaged_; }
    // From now on saves hand the new image to the writer's thread instead
    // of writing it here (null: write here, as before).
    void setWriter(SettingsWriter* writer) { writer_ = writer; }
    std::string pathOf(const char* name) const;

private:
    bool writeCurrent();
    // Keeps a damaged file under its own name before the first save.
    void keepDamaged();
    // Reads one layout's file if there is one; false when there is none.
    bool readFile(const char* name, SettingsLayout layout, LoadResult& result);
    void fillTable();
    void setAside(const char* name);
    bool alreadyConverted(const char* name) const;

    Settings& settings_;
    SetTable& table_;
    std::string programFolder_;
    AutoStart* autoStart_;
    SettingsWriter* writer_ = nullptr;
    bool loaded_ = false;
    bool damaged_ = false;
    bool damagedKept_ = false;
    std::vector<ProtectedSet> records_;
    std::int32_t setCount_ = 0;
    // The images this program loaded or saved lately, to tell its own saves
    // from changes made by others.
    std::deque<std::string> ownImages_;
    void noteOwnImage(std::string image);
};

}  // namespace sorvel
