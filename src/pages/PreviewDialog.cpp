/*
 * A plain dialog for a preview run, showing a wrapped summary above the list of lines the run
 * would log, with a Close button. showWorking empties the list while the preview is worked out,
 * and showLines fills it and takes the summary from countPreviewLines.
 */
#include "pages/PreviewDialog.h"

#include <QVBoxLayout>

#include "engine/PreviewRun.h"

namespace sorvel {

PreviewDialog::PreviewDialog(QWidget* parent)
    : QDialog(parent),
      counts_(new QLabel(this)),
      list_(new QListWidget(this)),
      close_(new QPushButton("Close", this)) {
    setWindowTitle("Preview of the next run");
    auto* layout = new QVBoxLayout(this);
    counts_->setWordWrap(true);
    counts_->setAccessibleName("What the next run would do");
    list_->setAccessibleName("Lines the next run would log");
    // Every row is a single line of text, so the list can skip measuring each row.
    list_->setUniformItemSizes(true);
    close_->setAccessibleName("Close");
    layout->addWidget(counts_);
    layout->addWidget(list_, 1);
    layout->addWidget(close_, 0, Qt::AlignRight);
    connect(close_, &QPushButton::clicked, this, &QDialog::close);
    resize(640, 420);
}

void PreviewDialog::showWorking() {
    list_->clear();
    counts_->setText("Working out what the next run would do...");
}

void PreviewDialog::showLines(const std::vector<std::string>& lines) {
    list_->clear();
    for (const std::string& line : lines)
        list_->addItem(QString::fromStdString(line));
    const PreviewCounts c = countPreviewLines(lines);
    // Each count reads as its label, a colon and the number, for example "Copied: 12".
    auto count = [](const char* what, std::uint64_t n) {
        return QString("%1: %2").arg(what).arg(n);
    };
    // The counts are joined by four spaces and wrap as a whole in a narrow dialog.
    counts_->setText(QStringList{count("Folders created", c.foldersCreated),
                                 count("Copied", c.copied), count("Updated", c.updated),
                                 count("Deleted", c.deleted), count("Kept versions", c.kept),
                                 count("Errors", c.errors)}
                         .join("    "));
}

}  // namespace sorvel
