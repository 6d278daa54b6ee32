#pragma once

#include <QObject>
#include <QString>

#include <map>
#include <string>

#include "engine/Attention.h"

namespace sorvel {

// Sends notices to the desktop's notification service
// (org.freedesktop.Notifications on the session bus), one notification per
// set, replaced in place while its state lasts. Calls never wait for the
// service; where none answers, nothing happens (the tray icon and the log
// still tell).
class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    explicit DesktopNotifier(QObject* parent = nullptr);

    void send(const Notice& notice);

signals:
    // The user chose an action of a set's notification.
    void actionInvoked(const QString& set, const QString& action);

private slots:
    void onActionInvoked(uint id, const QString& action);

private:
    std::map<std::string, uint> ids_;  // the set's notification, to replace
};

}  // namespace sorvel
