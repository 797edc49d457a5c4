#include "FarHandCore/Update/BoundedDownload.h"

#include <qcoro/qcoronetworkreply.h>

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "FarHandCore/Update/UpdateRefusal.h"
#include "FarHandCore/Update/UpdateTrust.h"

namespace farhand {

namespace {

bool sameOrigin(const QUrl &a, const QUrl &b) {
  const auto defaultPort = [](const QUrl &url) { return url.scheme().toLower() == "https" ? 443 : 80; };
  return a.scheme().toLower() == b.scheme().toLower() && a.host().toLower() == b.host().toLower() &&
         a.port(defaultPort(a)) == b.port(defaultPort(b));
}

int httpStatus(const QNetworkReply &reply) { return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }

}  // namespace

QCoro::Task<> BoundedDownload::fetch(QUrl source, std::filesystem::path destination) const {
  const std::int64_t limit = limit_;
  auto partial = destination;
  partial += ".part";
  QFile file(QString::fromStdString(partial.string()));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    throw std::filesystem::filesystem_error("could not create the download file", partial,
                                            std::make_error_code(std::errc::io_error));
  }

  std::optional<UpdateRefusal> outcome;
  bool writeFailed = false;
  bool timedOut = false;
  std::int64_t received = 0;

  QNetworkAccessManager network;
  network.setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
  QNetworkRequest request(source);
  request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  request.setTransferTimeout(
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(requestTimeout).count()));
  std::unique_ptr<QNetworkReply> reply(network.get(request));
  QNetworkReply *const raw = reply.get();

  // The first refusal stops the transfer; a later one (the abort's own signals) changes nothing.
  const auto refuse = [&](UpdateRefusal refusal) {
    if (!outcome) outcome = std::move(refusal);
    raw->abort();
  };
  QObject::connect(raw, &QNetworkReply::redirected, raw, [&, raw](const QUrl &target) {
    bool accepted = false;
    try {
      accepted = sameOrigin(UpdateTrust::requireSecureSource(target.toString().toStdString(), allowLoopback_), source);
    } catch (const UpdateRefusal &) {
    }
    if (accepted) {
      emit raw->redirectAllowed();
    } else {
      refuse(UpdateRefusal::insecureSource(target.toString().toStdString()));
    }
  });
  QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [&](qint64 bytesReceived, qint64 bytesTotal) {
    if (bytesReceived > limit || bytesTotal > limit) refuse(UpdateRefusal::tooLarge(limit));
  });
  QObject::connect(raw, &QNetworkReply::readyRead, raw, [&, raw] {
    const QByteArray data = raw->readAll();
    const int status = httpStatus(*raw);
    if (outcome || status < 200 || status > 299) return;  // a refused answer's body is not kept
    received += data.size();
    if (received > limit) {
      refuse(UpdateRefusal::tooLarge(limit));
    } else if (file.write(data) != data.size()) {
      writeFailed = true;
      raw->abort();
    }
  });
  QTimer resourceTimer;
  resourceTimer.setSingleShot(true);
  QObject::connect(&resourceTimer, &QTimer::timeout, raw, [&, raw] {
    timedOut = true;
    raw->abort();
  });
  resourceTimer.start(std::chrono::duration_cast<std::chrono::milliseconds>(resourceTimeout));

  if (!raw->isFinished()) co_await raw;
  resourceTimer.stop();

  const auto fail = [&] {
    file.close();
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
  };
  if (outcome) {
    fail();
    throw *outcome;
  }
  const int status = httpStatus(*raw);
  if (status != 0 && (status < 200 || status > 299)) {
    fail();
    throw UpdateRefusal::imageUnusable("download answered HTTP " + std::to_string(status));
  }
  if (writeFailed) {
    fail();
    throw std::filesystem::filesystem_error("could not write the download", partial,
                                            std::make_error_code(std::errc::io_error));
  }
  if (timedOut || raw->error() != QNetworkReply::NoError) {
    const std::string reason = timedOut ? "the download took too long" : raw->errorString().toStdString();
    fail();
    throw std::runtime_error(reason);
  }
  if (status == 0) {
    fail();
    throw UpdateRefusal::imageUnusable("download answered HTTP 0");
  }
  const bool flushed = file.flush();
  file.close();
  if (!flushed) {
    fail();
    throw std::filesystem::filesystem_error("could not write the download", partial,
                                            std::make_error_code(std::errc::io_error));
  }
  std::error_code sizeError;
  const auto size = std::filesystem::file_size(partial, sizeError);
  if (sizeError || static_cast<std::uintmax_t>(limit) < size) {
    fail();
    throw UpdateRefusal::tooLarge(limit);
  }
  try {
    std::filesystem::rename(partial, destination);
  } catch (...) {
    fail();
    throw;
  }
}

}  // namespace farhand
