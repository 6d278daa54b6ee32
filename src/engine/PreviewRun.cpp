/*
 * Runs a full protection pass in preview mode and returns every line it would log, then sorts
 * those lines into counts by their leading text. previewRun builds a pass context around a host
 * that only collects lines, marks it as a preview, copies the kept-versions options from the
 * config, and hands it to runProtection. countPreviewLines takes that returned list and tallies
 * each line into one PreviewCounts field.
 */
#include "engine/PreviewRun.h"

#include <string_view>

#include "engine/EngineHost.h"
#include "engine/PassContext.h"
#include "engine/ProtectionRun.h"
#include "engine/WarningPrompt.h"
#include "log/ActivityLog.h"

namespace sorvel {

namespace {

// Keeps the lines, asks nothing: a preview's errors are only listed.
class CollectingHost : public EngineHost {
public:
    void setStatus(const std::string&, bool) override {}
    void addLogLine(const std::string& text) override { lines.push_back(text); }
    void askWarning(const std::string&, std::function<void(bool)> answer) override {
        // Every warning is answered no at once, without being shown.
        answer(false);
    }
    std::vector<std::string> lines;
};

bool startsWith(std::string_view text, std::string_view prefix) {
    // substr clamps to the text's length, so a text shorter than the prefix compares unequal
    // instead of throwing.
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::vector<std::string> previewRun(const Settings& settings, const SetTable& table,
                                    const std::string& dataFolder, const Config& config) {
    CollectingHost host;
    WarningPrompt warnings;
    PassContext context{host, settings, warnings};
    // With preview set, runProtection writes no set states and leaves the log file alone.
    context.preview = true;
    context.keepVersionsDays = config.keepVersionsDays;
    context.keepVersionsMaxMiB = config.keepVersionsMaxMiB;
    host.addLogLine(PreviewLine);
    (void)runProtection(context, table, dataFolder);
    return std::move(host.lines);
}

PreviewCounts countPreviewLines(const std::vector<std::string>& lines) {
    PreviewCounts counts;
    for (const std::string& line : lines) {
        // The preview marker and "===========> " section lines are skipped, so they add to no
        // count, not even other.
        if (line == PreviewLine || startsWith(line, "===========> "))
            continue;
        // The error test comes first, so an error line is counted as an error whatever other
        // prefix it also starts with.
        if (isErrorLine(line))
            ++counts.errors;
        else if (startsWith(line, "Created destination folder: "))
            ++counts.foldersCreated;
        else if (startsWith(line, "Copied "))
            ++counts.copied;
        else if (startsWith(line, "Updated"))
            ++counts.updated;
        else if (startsWith(line, "Deleted orphaned "))
            ++counts.deleted;
        else if (startsWith(line, "Kept ") || startsWith(line, "Removed kept versions of "))
            ++counts.kept;
        else
            ++counts.other;
    }
    return counts;
}

}  // namespace sorvel
