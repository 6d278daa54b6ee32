/*
 * Builds the main window from a dialog template: a tab strip over five pages placed in the
 * template's dialog units, with the window then sized around the protected-sets page. The
 * constructor wires the pages, the engine host, the settings watch and the protection watch. The
 * tray icon's picture and tooltip follow ProtectionWatch's changed signal, and a five-second timer
 * shows the icon once a tray appears. Closing or protecting in the background hides to the tray
 * when the option is on and a tray exists; otherwise it minimises, or asks before exiting.
 */
#include "app/MainWindow.h"

#include <QCloseEvent>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QPainter>
#include <QTimer>

#include "app/Program.h"
#include "app/ProtectionWatch.h"
#include "app/SettingsWatch.h"
#include "app/QtEngineHost.h"
#include "pages/Pages.h"
#include "pages/SetEditor.h"

// The dialog templates and the icon are compiled into the window library;
// a static library needs its resources registered by hand.
static void registerResources() {
    // A function-local static, so the resources are registered by the first call only; later calls
    // just read the flag.
    static const bool registered = [] {
        Q_INIT_RESOURCE(sorvel);
        return true;
    }();
    (void)registered;
}

namespace sorvel {

QIcon sorvelIcon() {
    registerResources();
    return QIcon(":/icons/sorvel.png");
}

MainWindow::MainWindow(Program& program, QWidget* parent)
    : QWidget(parent), program_(program), fonts_(SharedFonts::make()) {
    registerResources();
    const DialogTemplate window = loadDialogTemplate(":/dialogs/102.dlg");
    QFont font(QString::fromStdString(window.fontFamily));
    font.setPointSize(window.fontPointSize);
    setFont(font);
    // Dialog units are turned into pixels with the template's own font, so every size scales with
    // that font.
    const DialogUnits units(font);
    setWindowTitle(FullName);
    setWindowIcon(sorvelIcon());

    // The template must contain this control: its geometry is read with no check.
    const ControlTemplate* tabTemplate = window.find(1023);
    tabControl_ = new QWidget(this);
    tabControl_->setGeometry(
        units.toPixels(tabTemplate->x, tabTemplate->y, tabTemplate->width, tabTemplate->height));
    tabs_ = new QTabBar(tabControl_);
    tabs_->setFocusPolicy(Qt::NoFocus);  // pages change by mouse only
    tabs_->setDrawBase(true);
    tabs_->setExpanding(false);
    for (const char* caption : {"Sorvel Main", "Activity Log", "Options", "Help", "Safety"}) {
        tabs_->addTab(caption);
    }
    tabs_->adjustSize();
    tabs_->installEventFilter(this);
    // Deferred to the event loop, so the page changes only after the bar has finished handling the
    // click.
    connect(tabs_, &QTabBar::tabBarClicked, this, [this](int index) {
        // The click has made the tab current; show its page.
        QTimer::singleShot(0, this, [this, index] { switchTo(index); });
    });

    auto* sets = new ProtectedSetsPage(program_, fonts_, tabControl_);
    pages_[0] = sets;
    // The sets page's set-up can already report status, so the host gets the status lines before
    // the log page exists. The call after the log page is built attaches the same lines together
    // with the log model.
    program_.host().attach(sets->statusLine(), sets->scheduleLine(), nullptr);
    program_.host().setWarningCaption("sorvel");
    sets->setUp();
    auto* log = new ActivityLogPage(program_, fonts_, tabControl_);
    pages_[1] = log;
    program_.host().attach(sets->statusLine(), sets->scheduleLine(), log->model());
    log->setUp();
    auto* options = new OptionsPage(program_, fonts_, tabControl_);
    pages_[2] = options;
    options->setUp();
    connect(options, &OptionsPage::trayIconWanted, this, &MainWindow::setTrayIconShown);
    // Every page except the options page takes the new background.
    connect(options, &OptionsPage::backgroundChanged, this, [this](int id) {
        for (DialogPage* page : pages_) {
            if (page != pages_[2])
                page->setBackgroundImage(id);
        }
    });
    auto* help = new HelpPage(program_, fonts_, tabControl_);
    pages_[3] = help;
    help->setUp();
    auto* safety = new SafetyPage(program_, fonts_, tabControl_);
    pages_[4] = safety;
    safety->setUp();

    tray_.setIcon(sorvelIcon());
    tray_.setToolTip("Sorvel");
    // Status notifier hosts (KDE, GNOME) deliver a click as one activation.
    if (QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface())
        singleClickRestores_ = bus->isServiceRegistered("org.kde.StatusNotifierWatcher");
    connect(&tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        // A double-click always restores. A single click restores only where a status notifier
        // watcher was registered at start-up.
        if (r == QSystemTrayIcon::DoubleClick ||
            (r == QSystemTrayIcon::Trigger && singleClickRestores_))
            restore();
    });
    // Changes made by sorvel-cli or an editor while the window runs.
    auto* settingsWatch = new SettingsWatch(program_.dataFolder(), this);
    // After the settings are reloaded, the options page shows the new values and the tray icon
    // follows the tray option.
    protectedSetsPage()->editor().setReloadedHandler([this] {
        optionsPage()->showChangedOptions();
        checkTray();
    });
    // A change on disk makes the editor react and the safety page show its configuration again.
    connect(settingsWatch, &SettingsWatch::changed, this, [this] {
        protectedSetsPage()->editor().setsChangedElsewhere();
        safetyPage()->showConfig();
    });
    watch_ = new ProtectionWatch(program_, this);
    connect(watch_, &ProtectionWatch::changed, this, &MainWindow::updateTray);
    connect(watch_, &ProtectionWatch::reviewRequested, this, [this] { showPage(4); });
    connect(watch_, &ProtectionWatch::logRequested, this, [this] { showPage(1); });
    // updateTray reads watch_, so it runs only once the watch exists.
    updateTray();
    checkTray();
    // Checked every five seconds, so a tray that starts later still gets the icon.
    trayWatch_.setInterval(5000);
    connect(&trayWatch_, &QTimer::timeout, this, &MainWindow::checkTray);
    trayWatch_.start();

    // Every page offers the same three actions, and all of them lead to this window.
    for (DialogPage* page : pages_) {
        connect(page, &DialogPage::protectInBackground, this, &MainWindow::protectInBackground);
        connect(page, &DialogPage::protectNow, this, [this] { program_.scheduler().protectNow(); });
        connect(page, &DialogPage::exitSorvel, this, &MainWindow::exitSorvel);
    }
    // sizeToAnchor maps the anchor into window coordinates, which only works once the pages have
    // their geometry, so the layout has to come first.
    layOutPages();
    sizeToAnchor();
    // The pages are laid out for one size: no resizing, no maximising.
    setFixedSize(size());
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
}

MainWindow::~MainWindow() = default;

ProtectedSetsPage* MainWindow::protectedSetsPage() const {
    return static_cast<ProtectedSetsPage*>(pages_[0]);
}
ActivityLogPage* MainWindow::activityLogPage() const {
    return static_cast<ActivityLogPage*>(pages_[1]);
}
OptionsPage* MainWindow::optionsPage() const {
    return static_cast<OptionsPage*>(pages_[2]);
}
HelpPage* MainWindow::helpPage() const {
    return static_cast<HelpPage*>(pages_[3]);
}
SafetyPage* MainWindow::safetyPage() const {
    return static_cast<SafetyPage*>(pages_[4]);
}

// Each page fills the tab area below the tab row. Example: with a 400×300 area, the first tab's
// left edge at 2, and the tabs ending at 20, each page sits at (2, 21) with size 396×277.
void MainWindow::layOutPages() {
    const QRect r = tabControl_->rect();
    const QRect t = tabs_->tabRect(0);
    const int tabBottom = tabs_->geometry().top() + t.bottom();
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        DialogPage* page = pages_[i];
        page->setGeometry(t.left(), tabBottom + 1, r.right() - t.left() - 1,
                          r.bottom() - tabBottom - 2);
        // Only the first page starts visible, which matches current_ being reset to 0 below.
        page->setVisible(i == 0);
    }
    // The bar is stretched across the whole tab area so that its base line runs the full width.
    tabs_->resize(r.width(), tabs_->sizeHint().height());
    current_ = 0;
}

void MainWindow::sizeToAnchor() {
    // The window ends a little right of and below the protected-sets page's
    // anchor, whatever the font made of the dialog units.
    QWidget* anchor = protectedSetsPage()->sizeAnchor();
    const QPoint corner = anchor->mapTo(this, QPoint(anchor->width(), anchor->height()));
    // Example: if the anchor's lower right corner maps to (480, 300), the window becomes 497×310.
    resize(corner.x() + 17, corner.y() + 10);
}

void MainWindow::switchTo(int index) {
    // Indexes out of range and the page already shown are ignored, so a repeated click does
    // nothing.
    if (index < 0 || index >= static_cast<int>(pages_.size()) || index == current_)
        return;
    pages_[static_cast<std::size_t>(current_)]->hide();
    DialogPage* page = pages_[static_cast<std::size_t>(index)];
    page->show();
    page->setFocus();
    current_ = index;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // The wheel would turn pages without a click.
    if (watched == tabs_ && event->type() == QEvent::Wheel)
        return true;
    return QWidget::eventFilter(watched, event);
}

void MainWindow::restore() {
    // showNormal brings the window back both from hidden and from minimised; raise and
    // activateWindow then put it in front.
    showNormal();
    raise();
    activateWindow();
}

namespace {

// The program's icon with a badge in its lower right corner.
QIcon badgedIcon(const QColor& colour, const QString& mark) {
    // The badge covers 34 to 62 of the 64-pixel picture, near the lower right corner.
    QPixmap picture = sorvelIcon().pixmap(64, 64);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF badge(34, 34, 28, 28);
    painter.setBrush(colour);
    painter.setPen(QPen(Qt::white, 3));
    painter.drawEllipse(badge);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(20);
    painter.setFont(font);
    painter.drawText(badge, Qt::AlignCenter, mark);
    return QIcon(picture);
}

}  // namespace

void MainWindow::updateTray() {
    // Built once, on the first call, after sorvelIcon has registered the resources.
    static const QIcon running = badgedIcon(QColor(0x1e, 0x6f, 0xd9), QString::fromUtf8("\u21bb"));
    static const QIcon attention = badgedIcon(QColor(0xc6, 0x28, 0x28), "!");
    const QStringList sets = watch_->needingAttention();
    // A working run wins over attention for the picture, but the tooltip can show both. Example:
    // "Sorvel - protecting - needs attention: A, B".
    if (watch_->running()) {
        trayPicture_ = TrayPicture::Running;
        tray_.setIcon(running);
    } else if (!sets.isEmpty()) {
        trayPicture_ = TrayPicture::Attention;
        tray_.setIcon(attention);
    } else {
        trayPicture_ = TrayPicture::Idle;
        tray_.setIcon(sorvelIcon());
    }
    QString tip = "Sorvel";
    if (watch_->running())
        tip += " - protecting";
    if (!sets.isEmpty())
        tip += " - needs attention: " + sets.join(", ");
    tray_.setToolTip(tip);
}

void MainWindow::showPage(int index) {
    restore();
    tabs_->setCurrentIndex(index);
    switchTo(index);
}

bool MainWindow::hidesToTray() const {
    // Without a tray to show the icon in, hiding would leave no way back.
    return program_.settings().trayIcon.on() && trayAvailable_();
}

// Checked at once, so the new source takes effect without waiting for the timer.
void MainWindow::setTrayAvailability(std::function<bool()> available) {
    trayAvailable_ = std::move(available);
    checkTray();
}

void MainWindow::checkTray() {
    // A tray that appears after start-up gets the icon then.
    const bool wanted = program_.settings().trayIcon.on() && trayAvailable_();
    // setVisible is called only when the state differs, so the five-second check does nothing
    // while nothing changes.
    if (wanted != tray_.isVisible())
        tray_.setVisible(wanted);
}

void MainWindow::protectInBackground() {
    if (hidesToTray()) {
        hide();
    } else {
        showMinimized();
    }
}

// Only a Yes answer exits; any other answer keeps the program running.
bool MainWindow::confirmExit() {
    return program_.messages().show({ExitQuestion, "Warning", MessageIcon::Exclamation,
                                     MessageButtons::YesNo, MessageOwner::None}) ==
           MessageAnswer::Yes;
}

void MainWindow::exitSorvel() {
    if (!confirmExit())
        return;
    tray_.hide();
    // Program::exitProcess flushes the settings and ends the process, so nothing after this call
    // runs.
    program_.exitProcess(0);
}

void MainWindow::setTrayIconShown(bool shown) {
    // The shown value comes with the options page's signal, but the icon still needs an available
    // tray.
    tray_.setVisible(shown && trayAvailable_());
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the window's first show moves the focus; later shows from the tray leave it where it
    // was.
    if (startFocusGiven_)
        return;
    startFocusGiven_ = true;
    // "Add" has the keyboard focus when the window first shows, whether at
    // start or later from the tray; once the window is there, so that the
    // window system's own first focus does not take its place.
    QTimer::singleShot(0, this, [this] {
        // Only if the first page is still current when the deferred call runs.
        if (currentPage() == 0)
            protectedSetsPage()->addButton()->setFocus(Qt::OtherFocusReason);
    });
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Hiding ignores the close, so the window and the schedule go on.
    if (hidesToTray()) {
        hide();
        event->ignore();
        return;
    }
    // Accepting closes the last window. With Qt's default of quitting when the last window closes,
    // the event loop then returns and runSorvel flushes the settings and ends the process.
    if (confirmExit()) {
        tray_.hide();
        event->accept();
    } else {
        event->ignore();
    }
}

}  // namespace sorvel
