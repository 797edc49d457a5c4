/*
 * Hands each opened URL to the installed handler, or holds it until setHandler() drains the queue.
 * Both paths call a copy of the handler, so a handler may replace or clear itself while it runs.
 */
#include "FarHand/Entry/URLCallbackBus.h"

#include <QUrl>

#include "FarHandCore/Config/FHLog.h"

namespace farhand {

URLCallbackBus &URLCallbackBus::shared() {
  static URLCallbackBus bus;
  return bus;
}

QString URLCallbackBus::schemeAndHost(const QString &url) {
  const QUrl parsed(url);
  const QString scheme = parsed.scheme().isEmpty() ? QStringLiteral("?") : parsed.scheme();
  const QString host = parsed.host().isEmpty() ? QStringLiteral("?") : parsed.host();
  return scheme + QStringLiteral("://") + host;
}

void URLCallbackBus::receive(const QString &url) {
  FHLog::info([&] { return QStringLiteral("url: opened ") + schemeAndHost(url); });
  if (handler_) {
    // A copy: the handler may install another handler while it runs.
    auto handler = handler_;
    handler(url);
    return;
  }
  // The oldest URLs are kept: with 16 waiting, the 17th is dropped.
  if (pending_.size() >= pendingLimit) {
    FHLog::error([&] {
      return QStringLiteral("url: dropped ") + schemeAndHost(url) + QStringLiteral(": ") +
             QString::number(pendingLimit) + QStringLiteral(" URLs already wait for the account component");
    });
    return;
  }
  pending_.push_back(url);
}

void URLCallbackBus::setHandler(Handler handler) {
  handler_ = std::move(handler);
  // An empty handler leaves the queue untouched.
  if (!handler_) return;
  std::deque<QString> queued;
  // Emptying pending_ before the calls keeps the loop valid if a call queues another URL.
  queued.swap(pending_);
  auto current = handler_;
  for (const auto &url : queued)
    current(url);
}

void URLCallbackBus::clearHandler() { handler_ = nullptr; }

}  // namespace farhand
