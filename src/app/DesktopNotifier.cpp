/*
 * Sends notices to the desktop's notification service over the session bus and routes the user's
 * chosen actions back by set. send posts an asynchronous Notify call; when the reply comes, the
 * returned id is stored under the notice's set in ids_. That set's next notice passes the id as
 * the one to replace. ActionInvoked signals are matched against ids_ to name the set.
 */
#include "app/DesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace sorvel {

namespace {

const QString Service = "org.freedesktop.Notifications";
const QString Path = "/org/freedesktop/Notifications";
const QString Interface = "org.freedesktop.Notifications";

}  // namespace

DesktopNotifier::DesktopNotifier(QObject* parent) : QObject(parent) {
    // Subscribes to ActionInvoked for the whole service. onActionInvoked only forwards ids that
    // ids_ holds.
    QDBusConnection::sessionBus().connect(Service, Path, Interface, "ActionInvoked", this,
                                          SLOT(onActionInvoked(uint, QString)));
}

void DesktopNotifier::send(const Notice& notice) {
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface, "Notify");
    QStringList actions;
    // The protocol takes actions as one flat list of key, label, key, label.
    for (const auto& [key, label] : notice.actions)
        actions << QString::fromStdString(key) << QString::fromStdString(label);
    QVariantMap hints;
    hints.insert("urgency", QVariant::fromValue(static_cast<uchar>(notice.critical ? 2 : 1)));
    hints.insert("desktop-entry", QString("sorvel"));
    hints.insert("category", QString(notice.critical ? "transfer.error" : "transfer.complete"));
    const auto known = ids_.find(notice.set);
    // Zero asks for a new notification. The id only exists once an earlier Notify for the set has
    // answered, so a second send before that reply also passes zero.
    const uint replaces = known != ids_.end() ? known->second : 0;
    // Arguments follow Notify's order. The last one, expire timeout, is 0 for critical notices, so
    // they stay until dismissed, and -1 for the rest, so the service's default applies.
    call << QString("Sorvel") << replaces << QString("sorvel")
         << QString::fromStdString(notice.summary) << QString::fromStdString(notice.body) << actions
         << hints << static_cast<int>(notice.critical ? 0 : -1);
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    // Copied because the notice is a reference that may be gone when the reply arrives.
    const std::string set = notice.set;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, set](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<uint> reply = *w;
        if (!reply.isError())
            ids_[set] = reply.value();
        w->deleteLater();
    });
}

// ids_ is keyed by set, so finding an id means a linear search.
void DesktopNotifier::onActionInvoked(uint id, const QString& action) {
    for (const auto& [set, known] : ids_) {
        if (known == id) {
            emit actionInvoked(QString::fromStdString(set), action);
            return;
        }
    }
}

}  // namespace sorvel
