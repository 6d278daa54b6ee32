#pragma once

#include <QIcon>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>

#include "pages/DialogPage.h"

namespace sorvel {

class Program;
class ProtectedSetsPage;
class ActivityLogPage;
class OptionsPage;
class HelpPage;
class SafetyPage;
class ProtectionWatch;

// The program's full name, the main window's caption.
constexpr const char* FullName = "Sorvel Folder Protection";
// Both exit confirmations.
constexpr const char* ExitQuestion =
    "If you exit Sorvel, folder protection\nwill not continue. Exit anyway?";

QIcon sorvelIcon();

// The main window: the tab strip with its five pages, hiding, the tray icon,
// and the ways out of the program.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    // Builds the pages in order; each runs its set-up (the first loads the
    // settings and starts the schedule).
    explicit MainWindow(Program& program, QWidget* parent = nullptr);
    ~MainWindow() override;

    QTabBar* tabBar() const { return tabs_; }
    DialogPage* page(int index) const { return pages_.at(static_cast<std::size_t>(index)); }
    int currentPage() const { return current_; }
    ProtectedSetsPage* protectedSetsPage() const;
    ActivityLogPage* activityLogPage() const;
    OptionsPage* optionsPage() const;
    HelpPage* helpPage() const;
    SafetyPage* safetyPage() const;
    QSystemTrayIcon& trayIcon() { return tray_; }

    // Shows the window again from hiding or minimising, in front.
    void restore();
    void protectInBackground();
    void exitSorvel();
    void setTrayIconShown(bool shown);
    // Whether a tray exists to show the icon in (tests put in their own).
    void setTrayAvailability(std::function<bool()> available);
    // Shows the icon when it is wanted and a tray exists, hides it otherwise.
    void checkTray();
    // True when hiding goes to the tray: the option is on and a tray exists.
    bool hidesToTray() const;
    // Shows the window with one of its pages.
    void showPage(int index);

    // The tray icon's picture: idle, a run working, or a set needing
    // attention (failed, held, not protected for too long).
    enum class TrayPicture { Idle, Running, Attention };
    TrayPicture trayPicture() const { return trayPicture_; }
    ProtectionWatch& protectionWatch() const { return *watch_; }
    // Whether a single click on the tray icon restores the window, as hosts
    // of the desktop's status notifier items deliver a click.
    void setSingleClickRestores(bool restores) { singleClickRestores_ = restores; }
    void updateTray();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool startFocusGiven_ = false;
    void switchTo(int index);
    void layOutPages();
    void sizeToAnchor();
    bool confirmExit();

    Program& program_;
    SharedFonts fonts_;
    QWidget* tabControl_;
    QTabBar* tabs_;
    std::array<DialogPage*, 5> pages_{};
    int current_ = 0;
    QSystemTrayIcon tray_;
    std::function<bool()> trayAvailable_ = &QSystemTrayIcon::isSystemTrayAvailable;
    QTimer trayWatch_;
    ProtectionWatch* watch_ = nullptr;
    TrayPicture trayPicture_ = TrayPicture::Idle;
    bool singleClickRestores_ = false;
};

}  // namespace sorvel
