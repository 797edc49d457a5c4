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

bool isSuccess(int status) { return status >= 200 && status <= 299; }

std::filesystem::filesystem_error writeFailure(const char *what, const std::filesystem::path &partial) {
  return std::filesystem::filesystem_error(what, partial, std::make_error_code(std::errc::io_error));
}

// The request of one hop: no cookie, no cache, no credentials, no transfer encoding.
QNetworkRequest downloadRequest(const QUrl &place) {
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
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(BoundedDownload::requestTimeout).count()));
  return request;
}

// One finished answer and what stopped it early. The reply goes first, before the state its
// handlers point at.
struct Hop {
  std::optional<UpdateRefusal> refusal;  // the first refusal; a later one changed nothing
  bool writeFailed = false;
  bool timedOut = false;
  std::int64_t received = 0;
  std::unique_ptr<QNetworkReply> reply;
};

// Requests `place` and writes a successful answer's body to `file` as it arrives, refusing more than
// `limit` bytes and giving up when `resourceTimer` is not running or runs out; returns once the
// reply has finished.
QCoro::Task<std::unique_ptr<Hop>> requestOnce(QNetworkAccessManager &network, const QUrl &place, QFile &file,
                                              std::int64_t limit, QTimer &resourceTimer) {
  auto hop = std::make_unique<Hop>();
  hop->reply.reset(network.get(downloadRequest(place)));
  Hop *const state = hop.get();
  QNetworkReply *const raw = state->reply.get();
  // The first refusal stops the transfer; a later one (the abort's own signals) changes nothing.
  const auto refuse = [state, raw](UpdateRefusal refusal) {
    if (!state->refusal) state->refusal = std::move(refusal);
    raw->abort();
  };
  QObject::connect(raw, &QNetworkReply::downloadProgress, raw,
                   [raw, limit, refuse](qint64 bytesReceived, qint64 bytesTotal) {
                     if (!isSuccess(httpStatus(*raw))) return;
                     if (bytesReceived > limit || bytesTotal > limit) refuse(UpdateRefusal::tooLarge(limit));
                   });
  QObject::connect(raw, &QNetworkReply::readyRead, raw, [state, raw, limit, refuse, &file] {
    const QByteArray data = raw->readAll();
    // A refused or redirecting answer's body is not kept.
    if (state->refusal || !isSuccess(httpStatus(*raw))) return;
    state->received += data.size();
    if (state->received > limit) {
      refuse(UpdateRefusal::tooLarge(limit));
    } else if (file.write(data) != data.size()) {
      state->writeFailed = true;
      raw->abort();
    }
  });
  const auto timeoutConnection = QObject::connect(&resourceTimer, &QTimer::timeout, raw, [state, raw] {
    state->timedOut = true;
    raw->abort();
  });
  if (!resourceTimer.isActive()) {
    state->timedOut = true;
    raw->abort();
  }
  if (!raw->isFinished()) co_await raw;
  QObject::disconnect(timeoutConnection);
  co_return std::move(hop);
}

// Throws when the answer was stopped: its refusal, or the file that could not be written.
void requireNotStopped(const Hop &hop, const std::filesystem::path &partial) {
  if (hop.refusal) throw *hop.refusal;
  if (hop.writeFailed) throw writeFailure("could not write the download", partial);
}

// Where a redirecting answer sends the download next; none when the answer is no redirect. Any
// https place is accepted (a content network serves from other hosts); the digest and the
// signatures decide whether the bytes are used. Throws insecureSource for any other place, and
// imageUnusable once `hop` has reached the most redirects followed.
std::optional<QUrl> redirectTarget(const QUrl &place, const QNetworkReply &reply, int hop, bool allowLoopback) {
  const int status = httpStatus(reply);
  if (status < 300 || status > 399 || !reply.hasRawHeader("Location")) return std::nullopt;
  const QUrl target = place.resolved(QUrl::fromEncoded(reply.rawHeader("Location")));
  try {
    UpdateTrust::requireSecureSource(target.toString(QUrl::FullyEncoded).toStdString(), allowLoopback);
  } catch (const UpdateRefusal &) {
    throw UpdateRefusal::insecureSource(target.toString().toStdString());
  }
  if (hop >= BoundedDownload::maximumRedirects) {
    throw UpdateRefusal::imageUnusable("download was redirected more than " +
                                       std::to_string(BoundedDownload::maximumRedirects) + " times");
  }
  return target;
}

// Throws unless the final answer delivered its whole body: an HTTP status outside 200-299 (try
// again later for the transient ones), the time running out, the network's own error, or no
// status at all.
void requireDelivered(const Hop &hop) {
  const int status = httpStatus(*hop.reply);
  if (status != 0 && !isSuccess(status)) {
    const std::string reason = "download answered HTTP " + std::to_string(status);
    if (DownloadUnavailable::isTransientStatus(status)) throw DownloadUnavailable(reason);
    throw UpdateRefusal::imageUnusable(reason);
  }
  if (hop.timedOut || hop.reply->error() != QNetworkReply::NoError) {
    throw DownloadUnavailable(hop.timedOut ? "the download took too long" : hop.reply->errorString().toStdString());
  }
  if (status == 0) throw UpdateRefusal::imageUnusable("download answered HTTP 0");
}

// Writes the body at `source` to `file`, following redirects here, one request per hop, so that
// every hop's place is checked and only the final answer's body is ever written.
QCoro::Task<> transfer(QUrl source, QFile &file, std::filesystem::path partial, std::int64_t limit,
                       bool allowLoopback) {
  QNetworkAccessManager network;
  network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
  QTimer resourceTimer;
  resourceTimer.setSingleShot(true);
  resourceTimer.start(std::chrono::duration_cast<std::chrono::milliseconds>(BoundedDownload::resourceTimeout));
  QUrl place = std::move(source);
  for (int hop = 0;; ++hop) {
    const std::unique_ptr<Hop> answer = co_await requestOnce(network, place, file, limit, resourceTimer);
    requireNotStopped(*answer, partial);
    if (const auto target = redirectTarget(place, *answer->reply, hop, allowLoopback)) {
      place = *target;
      continue;
    }
    requireDelivered(*answer);
    co_return;
  }
}

// Moves the finished ".part" file into place once it is flushed and no larger than `limit`.
void keepFile(QFile &file, const std::filesystem::path &partial, const std::filesystem::path &destination,
              std::int64_t limit) {
  const bool flushed = file.flush();
  file.close();
  if (!flushed) throw writeFailure("could not write the download", partial);
  std::error_code sizeError;
  const auto size = std::filesystem::file_size(partial, sizeError);
  if (sizeError || static_cast<std::uintmax_t>(limit) < size) throw UpdateRefusal::tooLarge(limit);
  std::filesystem::rename(partial, destination);
}

}  // namespace

QCoro::Task<> BoundedDownload::fetch(QUrl source, std::filesystem::path destination) const {
  // The object may go while the transfer runs: nothing of it is read after the first wait.
  const std::int64_t limit = limit_;
  const bool allowLoopback = allowLoopback_;
  auto partial = destination;
  partial += ".part";
  QFile file(QString::fromStdString(partial.string()));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw writeFailure("could not create the download file", partial);
  try {
    co_await transfer(std::move(source), file, partial, limit, allowLoopback);
    keepFile(file, partial, destination, limit);
  } catch (...) {
    // On every failure no file is left behind.
    file.close();
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
    throw;
  }
}

}  // namespace farhand
