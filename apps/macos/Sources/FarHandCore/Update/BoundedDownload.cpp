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

#include "FarHandCore/Update/DownloadUnavailable.h"
#include "FarHandCore/Update/UpdateRefusal.h"
#include "FarHandCore/Update/UpdateTrust.h"

namespace farhand {

namespace {

int httpStatus(const QNetworkReply &reply) { return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }

}  // namespace

QCoro::Task<> BoundedDownload::fetch(QUrl source, std::filesystem::path destination) const {
  const std::int64_t limit = limit_;
  const bool allowLoopback = allowLoopback_;
  auto partial = destination;
  partial += ".part";
  QFile file(QString::fromStdString(partial.string()));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    throw std::filesystem::filesystem_error("could not create the download file", partial,
                                            std::make_error_code(std::errc::io_error));
  }
  const auto fail = [&] {
    file.close();
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
  };

  QNetworkAccessManager network;
  // Redirects are followed here, one request per hop, so that every hop's place is checked and only
  // the final answer's body is ever written.
  network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
  QTimer resourceTimer;
  resourceTimer.setSingleShot(true);
  resourceTimer.start(std::chrono::duration_cast<std::chrono::milliseconds>(resourceTimeout));

  QUrl place = source;
  for (int hop = 0;; ++hop) {
    std::optional<UpdateRefusal> outcome;
    bool writeFailed = false;
    bool timedOut = false;
    std::int64_t received = 0;

    QNetworkRequest request(place);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Nothing that identifies the user or the device goes to a download host.
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    // The bytes on disk must be the bytes the digest was computed over: no transfer encoding.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setTransferTimeout(
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(requestTimeout).count()));
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    QNetworkReply *const raw = reply.get();

    // The first refusal stops the transfer; a later one (the abort's own signals) changes nothing.
    const auto refuse = [&](UpdateRefusal refusal) {
      if (!outcome) outcome = std::move(refusal);
      raw->abort();
    };
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [&](qint64 bytesReceived, qint64 bytesTotal) {
      const int status = httpStatus(*raw);
      if (status < 200 || status > 299) return;
      if (bytesReceived > limit || bytesTotal > limit) refuse(UpdateRefusal::tooLarge(limit));
    });
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [&, raw] {
      const QByteArray data = raw->readAll();
      const int status = httpStatus(*raw);
      if (outcome || status < 200 || status > 299) return;  // a refused or redirecting answer's body is not kept
      received += data.size();
      if (received > limit) {
        refuse(UpdateRefusal::tooLarge(limit));
      } else if (file.write(data) != data.size()) {
        writeFailed = true;
        raw->abort();
      }
    });
    const auto timeoutConnection = QObject::connect(&resourceTimer, &QTimer::timeout, raw, [&, raw] {
      timedOut = true;
      raw->abort();
    });
    if (!resourceTimer.isActive()) {
      timedOut = true;
      raw->abort();
    }

    if (!raw->isFinished()) co_await raw;
    QObject::disconnect(timeoutConnection);

    if (outcome) {
      fail();
      throw *outcome;
    }
    const int status = httpStatus(*raw);
    if (writeFailed) {
      fail();
      throw std::filesystem::filesystem_error("could not write the download", partial,
                                              std::make_error_code(std::errc::io_error));
    }
    if (status >= 300 && status <= 399 && raw->hasRawHeader("Location")) {
      const QUrl target = place.resolved(QUrl::fromEncoded(raw->rawHeader("Location")));
      // Any https place is accepted (a content network serves from other hosts); the digest and
      // the signatures decide whether the bytes are used.
      try {
        UpdateTrust::requireSecureSource(target.toString(QUrl::FullyEncoded).toStdString(), allowLoopback);
      } catch (const UpdateRefusal &) {
        fail();
        throw UpdateRefusal::insecureSource(target.toString().toStdString());
      }
      if (hop >= maximumRedirects) {
        fail();
        throw UpdateRefusal::imageUnusable("download was redirected more than " + std::to_string(maximumRedirects) +
                                           " times");
      }
      place = target;
      continue;
    }
    if (status != 0 && (status < 200 || status > 299)) {
      fail();
      const std::string reason = "download answered HTTP " + std::to_string(status);
      if (DownloadUnavailable::isTransientStatus(status)) throw DownloadUnavailable(reason);
      throw UpdateRefusal::imageUnusable(reason);
    }
    if (timedOut || raw->error() != QNetworkReply::NoError) {
      const std::string reason = timedOut ? "the download took too long" : raw->errorString().toStdString();
      fail();
      throw DownloadUnavailable(reason);
    }
    if (status == 0) {
      fail();
      throw UpdateRefusal::imageUnusable("download answered HTTP 0");
    }
    break;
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
