// Downloads one release archive to a file, streamed, never holding it in memory, and never
// accepting more bytes than the limit.
//
// The limit is enforced while bytes arrive (an announced Content-Length above it stops the transfer
// at once, as does the running count) and on the finished file. A redirect is followed to any place
// the secure-source rule accepts (https, any host: a content network may serve the file); the
// digest and the signatures, not the host, decide whether the bytes are used. No Authorization,
// cookie or client header is sent, no cookie is kept, nothing is cached.
// The body is written beside the destination under a ".part" name and renamed into place only when
// the transfer succeeded; on every failure no file is left behind.
//
// fetch() runs on the thread of the caller's event loop and throws:
//   UpdateRefusal::tooLarge(limit)        more bytes than the limit;
//   UpdateRefusal::imageUnusable(...)     "download answered HTTP " + a status outside 200-299 that is
//                                         not transient;
//   UpdateRefusal::insecureSource(url)    a redirect to anything but https;
//   DownloadUnavailable                   the transfer failed or timed out (the network's own text),
//                                         or HTTP 408, 429 or 5xx: try again later;
//   std::filesystem::filesystem_error     the file could not be written or moved.
#pragma once

#include <qcoro/qcorotask.h>

#include <QUrl>
#include <chrono>
#include <cstdint>
#include <filesystem>

namespace farhand {

class BoundedDownload {
 public:
  // `allowLoopback` lets plain http on the loopback host through the source rule of redirects; the
  // application never sets it (tests serve over plain http on loopback).
  explicit BoundedDownload(std::int64_t limit, bool allowLoopback = false)
      : limit_(limit), allowLoopback_(allowLoopback) {}

  // Idle time allowed between two pieces of the answer, and the longest time the whole transfer may
  // take.
  static constexpr std::chrono::seconds requestTimeout{60};
  static constexpr std::chrono::seconds resourceTimeout{1800};
  // Redirects followed before the download is refused.
  static constexpr int maximumRedirects = 10;

  QCoro::Task<> fetch(QUrl source, std::filesystem::path destination) const;

 private:
  std::int64_t limit_;
  bool allowLoopback_;
};

}  // namespace farhand
