#pragma once

#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <string>
#include <vector>

namespace sorvel {

// What the next run would do: its lines in a list, with a count per kind
// above them. Shown beside the window, never holding it up.
class PreviewDialog : public QDialog {
    Q_OBJECT
public:
    explicit PreviewDialog(QWidget* parent = nullptr);

    // "Working out what the next run would do..." until the lines come.
    void showWorking();
    void showLines(const std::vector<std::string>& lines);

    QListWidget* list() const { return list_; }
    QLabel* counts() const { return counts_; }

private:
    QLabel* counts_;
    QListWidget* list_;
    QPushButton* close_;
};

}  // namespace sorvel
