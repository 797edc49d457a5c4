/*
 * Posts and closes one desktop notification over D-Bus without blocking, and copes with replies
 * that arrive late. Each post() takes a new generation number, which its reply handler captures
 * and compares with generation_ and ended_ to learn whether the notification is still wanted. A
 * wanted reply stores its id in currentID_, which the next post() sends as the one to replace and
 * withdraw() closes.
 */
#include "Platform/ConsentNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QVariantMap>

#include "FarHandCore/Config/FHLog.h"
#include "FarHandCore/Signaling/ConsentRequest.h"
#include "FarHandCore/Threading/MainThreadCheck.h"
#include "FarHandCore/Update/BundleLocation.h"

namespace farhand::platform {

namespace {
constexpr const char *interface = "org.freedesktop.Notifications";
constexpr unsigned char urgencyCritical = 2;
}  // namespace

ConsentNotifier::ConsentNotifier(Seams seams, QObject *parent) : QObject(parent), seams_(std::move(seams)) {
  // An empty std::function would throw when called, so available() relies on this default being
  // filled in.
  if (!seams_.runsFromInstalledBundle)
    seams_.runsFromInstalledBundle = [] { return platform::BundleLocation::running().isInstalledBundle(); };
}

bool ConsentNotifier::available() const { return seams_.runsFromInstalledBundle(); }

void ConsentNotifier::post() {
  MainThreadCheck::require();
  if (!available()) return;
  const quint64 generation = ++generation_;
  ended_ = false;
  const QString body = QString::fromUtf8(ConsentRequest::notificationBody.data(),
                                         static_cast<qsizetype>(ConsentRequest::notificationBody.size()));
  QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
  QVariantMap hints;
  hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(urgencyCritical));
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("com.quend.tamberlowen"));
  // The id after the application name is the notification to replace, where 0 asks for a new one.
  // The final -1 leaves the display time to the service.
  call << QStringLiteral("Tamberlowen") << currentID_ << QStringLiteral("com.quend.tamberlowen")
       << QString::fromUtf8(summary) << body << QStringList() << hints << qint32(-1);
  auto *watcher = new QDBusPendingCallWatcher(seams_.bus.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, generation, body](QDBusPendingCallWatcher *done) {
    done->deleteLater();
    const QDBusPendingReply<uint> reply = *done;
    // Example: withdraw() runs before the reply to the first post, so ended_ is true and
    // currentID_ is 0. The reply then brings id 7, which is not current and matches neither stored
    // id, so 7 is closed.
    const bool current = generation == generation_ && !ended_;
    if (reply.isError()) {
      // A failure for a request that has ended or been replaced needs no fallback message.
      if (!current) return;
      FHLog::error([&] {
        return "notifications: " + reply.error().name().toStdString() + " (" + reply.error().message().toStdString() +
               "); the tray shows the request instead";
      });
      if (seams_.trayMessage && !seams_.trayMessage(QString::fromUtf8(summary), body))
        FHLog::error([] { return std::string("notifications: no tray either; the window's prompt is the only one"); });
      return;
    }
    const uint id = reply.value();
    if (current) {
      currentID_ = id;
    } else if (id != currentID_ && id != lastClosedID_) {
      close(id);  // its consent ended, or a newer request took over, before the id came back
    }
  });
}

void ConsentNotifier::withdraw() {
  MainThreadCheck::require();
  if (!available()) return;
  // Set even when no id is known yet, since this is what makes a reply still on its way close its
  // own notification.
  ended_ = true;
  if (currentID_ != 0) close(currentID_);
  currentID_ = 0;
}

void ConsentNotifier::close(uint id) {
  lastClosedID_ = id;
  QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("CloseNotification"));
  call << id;
  seams_.bus.asyncCall(call);
}

}  // namespace farhand::platform
