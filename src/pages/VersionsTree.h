#pragma once

#include <QObject>
#include <QPointer>
#include <QTreeWidget>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/KeptVersions.h"
#include "store/SetTable.h"

namespace sorvel {

// What is kept at the destinations of every set, read on a worker thread.
struct KeptCatalog {
    struct Destination {
        int set = 0;
        std::string setName;
        std::string source;
        std::string destination;
        std::vector<KeptRun> runs;
        std::vector<std::vector<KeptEntry>> entries;  // per run, at most MaxEntries
    };
    // A run holding more is shown with its first entries and a count.
    static constexpr std::size_t MaxEntries = 20000;
    std::vector<Destination> destinations;

    static KeptCatalog read(const SetTable& table);
};

// The "Kept versions" tree: set > destination > run (stamp, files, size) >
// the folders and files it kept (names, sizes, times). It is read on a worker
// thread, never holding up the window; a reading asked for while one goes
// on is made again once that one ends.
class VersionsTree : public QObject {
    Q_OBJECT
public:
    VersionsTree(QTreeWidget* tree, const SetTable& table);
    ~VersionsTree() override;

    QTreeWidget* widget() const { return tree_; }
    void reload();
    bool loading() const { return loading_; }

    // What the selection asks to restore: per run, the whole run or paths
    // below it, and the source of its set.
    struct Restore {
        std::string runFolder;
        std::string source;
        std::vector<std::string> paths;  // empty: everything the run kept
    };
    std::vector<Restore> selectedRestores() const;
    // The run folder of the selected item (or of its destination's versions
    // folder, above the runs); "" when nothing is selected.
    std::string selectedFolder() const;

signals:
    void loaded();

private:
    enum Role { KindRole = Qt::UserRole, FolderRole, PathRole, SourceRole };
    enum Kind { SetItem, DestinationItem, RunItem, EntryItem };
    void show(const KeptCatalog& catalog);
    void startReading();

    QPointer<QTreeWidget> tree_;
    const SetTable& table_;
    std::thread reader_;
    bool loading_ = false;
    bool again_ = false;
};

// "12.3 MiB" and the like, for sizes in the tree and in messages.
QString sizeText(std::uint64_t bytes);

}  // namespace sorvel
