/*
 * Builds the "Kept versions" tree from what each set's destinations hold, and turns the tree's
 * selection back into restore requests. KeptCatalog::read walks the set table on a worker thread,
 * listing the runs of each destination and the entries of each run. The catalog reaches the window
 * thread in a queued call, where show rebuilds the items and keeps expanded branches open. Each
 * item stores its kind, and as raw bytes in data roles its run or versions folder, its path and
 * its set's source; selectedRestores and selectedFolder read these back. loading_ and again_ make
 * a reload asked for during a read run once more when that read ends.
 */
#include "pages/VersionsTree.h"

#include <QDateTime>
#include <QHash>
#include <QHeaderView>
#include <QMetaObject>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace sorvel {

namespace {

// Decodes stored bytes with the local 8-bit codec for display only; the item data roles keep the
// bytes themselves.
QString fromNative(const std::string& text) {
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

// Paths are kept as their bytes: a name that is not UTF-8 still restores.
QByteArray bytesOf(const std::string& text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// Reads back the bytes that bytesOf stored in column 0 under the given role; an item without that
// role yields an empty string.
std::string textOf(const QTreeWidgetItem* item, int role) {
    return item->data(0, role).toByteArray().toStdString();
}

// Uses only the seconds field, formatted as date and time.
QString timeText(const FileTime& time) {
    return QDateTime::fromSecsSinceEpoch(time.seconds).toString("yyyy-MM-dd HH:mm:ss");
}

}  // namespace

// Below 1024 the exact count is given, singular or plural. Above that, the value is divided by
// 1024 until it is under 1024 or reaches TiB, then shown with one decimal: 1536 gives "1.5 KiB"
// and 1024 gives "1.0 KiB".
QString sizeText(std::uint64_t bytes) {
    if (bytes < 1024)
        return QString::number(bytes) + (bytes == 1 ? " byte" : " bytes");
    const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes) / 1024.0;
    int unit = 0;
    // unit stops at 3, so a size of 1024 TiB or more stays in TiB with a larger number.
    while (value >= 1024.0 && unit < 3) {
        value /= 1024.0;
        ++unit;
    }
    return QString::number(value, 'f', 1) + " " + units[unit];
}

KeptCatalog KeptCatalog::read(const SetTable& table) {
    KeptCatalog catalog;
    ProtectedSet set;
    for (int s = 0; s < table.setCount(); ++s) {
        // A set that cannot be copied ends the scan, so no set after it is listed.
        if (!table.copySet(s, set))
            break;
        // Also bounded by MaxDestinations, so a count larger than the array never reads past it.
        for (int d = 0; d < set.destinationCount && d < MaxDestinations; ++d) {
            Destination destination;
            destination.set = s;
            destination.setName = set.name.str();
            destination.source = set.sourceFolder.str();
            destination.destination = set.destinations[static_cast<std::size_t>(d)].str();
            destination.runs = listKeptRuns(destination.destination);
            for (const KeptRun& run : destination.runs) {
                // Entries are pushed in the order of the runs, so entries[r] belongs to runs[r],
                // which show relies on.
                std::vector<KeptEntry> entries = listKeptEntries(run.path);
                // Entries beyond MaxEntries are dropped here; show marks such a run with a "..."
                // row.
                if (entries.size() > MaxEntries)
                    entries.resize(MaxEntries);
                destination.entries.push_back(std::move(entries));
            }
            catalog.destinations.push_back(std::move(destination));
        }
    }
    return catalog;
}

VersionsTree::VersionsTree(QTreeWidget* tree, const SetTable& table)
    : QObject(tree), tree_(tree), table_(table) {
    // The four columns are name, file count, size and modified time; set items and folder entries
    // leave some of them empty.
    tree_->setColumnCount(4);
    tree_->setHeaderLabels({"Name", "Files", "Size", "Modified"});
    tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree_->setUniformRowHeights(true);
    tree_->header()->setStretchLastSection(true);
    tree_->setAccessibleName("Kept versions");
}

VersionsTree::~VersionsTree() {
    // Waits for a read still running, because its lambda uses this object.
    if (reader_.joinable())
        reader_.join();
}

void VersionsTree::reload() {
    // A request made during a read is only noted. The queued callback starts one more read when it
    // sees again_, so several requests collapse into one.
    if (loading_) {
        again_ = true;
        return;
    }
    startReading();
}

void VersionsTree::startReading() {
    loading_ = true;
    again_ = false;
    // A previous worker has already posted its result by the time a new read starts, so this join
    // only waits for that thread to end. Assigning to a joinable std::thread would terminate the
    // program.
    if (reader_.joinable())
        reader_.join();
    // The catalog reaches the window thread as a queued call; one made for a
    // tree that is gone meanwhile is dropped with it.
    reader_ = std::thread([this] {
        // Held in a shared_ptr so that the queued lambda carries it by pointer instead of copying
        // the whole catalog.
        auto catalog = std::make_shared<KeptCatalog>(KeptCatalog::read(table_));
        QMetaObject::invokeMethod(
            this,
            [this, catalog] {
                loading_ = false;
                show(*catalog);
                if (again_)
                    startReading();
                else
                    emit loaded();
            },
            Qt::QueuedConnection);
    });
}

void VersionsTree::show(const KeptCatalog& catalog) {
    // The widget may have been destroyed while the read ran; the QPointer then reads as null.
    if (tree_.isNull())
        return;
    // What was open stays open, by its path in the tree.
    std::set<QStringList> expanded;
    // Records each expanded item by the chain of its column-0 texts from the top, since clear
    // below deletes the items themselves.
    std::function<void(QTreeWidgetItem*, QStringList)> note = [&](QTreeWidgetItem* item,
                                                                  QStringList path) {
        path << item->text(0);
        if (item->isExpanded())
            expanded.insert(path);
        for (int i = 0; i < item->childCount(); ++i)
            note(item->child(i), path);
    };
    for (int i = 0; i < tree_->topLevelItemCount(); ++i)
        note(tree_->topLevelItem(i), {});
    tree_->clear();
    std::map<int, QTreeWidgetItem*> sets;
    for (const KeptCatalog::Destination& d : catalog.destinations) {
        // Several destinations of one set share a single set item, found by the set's index.
        QTreeWidgetItem*& setItem = sets[d.set];
        if (setItem == nullptr) {
            setItem = new QTreeWidgetItem(tree_, {fromNative(d.setName)});
            setItem->setData(0, KindRole, SetItem);
        }
        auto* destination = new QTreeWidgetItem(setItem, {fromNative(d.destination)});
        destination->setData(0, KindRole, DestinationItem);
        // A destination item points at its versions folder inside the destination.
        destination->setData(0, FolderRole,
                             bytesOf(joinPath(d.destination, VersionsFolderName)));
        std::uint64_t files = 0;
        std::uint64_t bytes = 0;
        for (std::size_t r = 0; r < d.runs.size(); ++r) {
            const KeptRun& run = d.runs[r];
            files += run.files;
            bytes += run.bytes;
            auto* runItem = new QTreeWidgetItem(
                destination, {fromNative(run.stamp), QString::number(run.files), sizeText(run.bytes)});
            runItem->setData(0, KindRole, RunItem);
            runItem->setData(0, FolderRole, bytesOf(run.path));
            runItem->setData(0, SourceRole, bytesOf(d.source));
            // Entries come folders first, so a parent is there before its children.
            QHash<QString, QTreeWidgetItem*> folders;
            for (const KeptEntry& entry : d.entries[r]) {
                const QString path = fromNative(entry.path);
                const qsizetype slash = path.lastIndexOf('/');
                // An entry whose folder was not seen, such as one cut off by MaxEntries, goes
                // straight under the run. For "a/b/c.txt" the parent is the item recorded for
                // "a/b".
                QTreeWidgetItem* parent =
                    slash < 0 ? runItem : folders.value(path.left(slash), runItem);
                const bool folder = entry.kind == EntryKind::Folder;
                auto* item = new QTreeWidgetItem(
                    parent, {path.mid(slash + 1), QString(), folder ? QString() : sizeText(entry.size),
                             folder ? QString() : timeText(entry.lastWriteTime)});
                item->setData(0, KindRole, EntryItem);
                item->setData(0, FolderRole, bytesOf(run.path));
                item->setData(0, PathRole, bytesOf(entry.path));
                item->setData(0, SourceRole, bytesOf(d.source));
                if (folder)
                    folders.insert(path, item);
            }
            // The "..." row appears only when the list was cut at MaxEntries and the run reports
            // more files. It is enabled but not selectable, so it never becomes a restore.
            if (run.files > d.entries[r].size() && d.entries[r].size() == KeptCatalog::MaxEntries) {
                auto* more = new QTreeWidgetItem(runItem, {"..."});
                more->setFlags(Qt::ItemIsEnabled);
            }
        }
        // Totals over all runs of this destination.
        destination->setText(1, QString::number(files));
        destination->setText(2, sizeText(bytes));
    }
    std::function<void(QTreeWidgetItem*, QStringList)> reopen = [&](QTreeWidgetItem* item,
                                                                    QStringList path) {
        path << item->text(0);
        // Sets and destinations open at first, so that the runs show.
        const int kind = item->data(0, KindRole).toInt();
        // When nothing was expanded before, as on the first fill, sets and destinations open and
        // runs stay closed. Otherwise only the recorded paths reopen.
        if (expanded.count(path) != 0 || (expanded.empty() && kind != RunItem && kind != EntryItem))
            item->setExpanded(true);
        for (int i = 0; i < item->childCount(); ++i)
            reopen(item->child(i), path);
    };
    for (int i = 0; i < tree_->topLevelItemCount(); ++i)
        reopen(tree_->topLevelItem(i), {});
    for (int column = 0; column < tree_->columnCount(); ++column)
        tree_->resizeColumnToContents(column);
}

std::vector<VersionsTree::Restore> VersionsTree::selectedRestores() const {
    std::vector<Restore> restores;
    if (tree_.isNull())
        return restores;
    // Maps each run folder to its index in restores, so that items of one run merge into a single
    // Restore whose source comes from the first of them seen.
    std::map<std::string, std::size_t> byRun;
    std::set<std::string> wholeRuns;
    for (QTreeWidgetItem* item : tree_->selectedItems()) {
        const int kind = item->data(0, KindRole).toInt();
        // Set and destination items name no run and are skipped.
        if (kind != RunItem && kind != EntryItem)
            continue;
        const std::string run = textOf(item, FolderRole);
        auto [at, added] = byRun.emplace(run, restores.size());
        if (added) {
            Restore restore;
            restore.runFolder = run;
            restore.source = textOf(item, SourceRole);
            restores.push_back(std::move(restore));
        }
        if (kind == RunItem)
            wholeRuns.insert(run);
        else
            restores[at->second].paths.push_back(textOf(item, PathRole));
    }
    for (Restore& restore : restores) {
        // A selected run item means the whole run, so any paths picked inside it are dropped.
        if (wholeRuns.count(restore.runFolder) != 0) {
            restore.paths.clear();
            continue;
        }
        // A file inside a folder that is restored whole is not asked for twice.
        std::sort(restore.paths.begin(), restore.paths.end());
        std::vector<std::string> kept;
        for (const std::string& path : restore.paths) {
            if (kept.empty() || path.compare(0, kept.back().size() + 1, kept.back() + '/') != 0)
                kept.push_back(path);
        }
        restore.paths = std::move(kept);
    }
    return restores;
}

std::string VersionsTree::selectedFolder() const {
    if (tree_.isNull() || tree_->currentItem() == nullptr)
        return {};
    // Entries carry their run's folder and destinations their versions folder; a set item has none
    // and gives an empty string.
    return textOf(tree_->currentItem(), FolderRole);
}

}  // namespace sorvel
