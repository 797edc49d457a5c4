// Downloads one release archive to a file, streamed, never holding it in memory, and never
// accepting more bytes than the limit.
//
// The limit is enforced while bytes arrive (an announced Content-Length above it stops the transfer
// at once, as does the running count) and on the finished file. A redirect is followed only to an
// https place of the same origin as the source. No cookies are sent or kept, nothing is cached.
// The body is written beside the destination under a ".part" name and renamed into place only when
// the transfer succeeded; on every failure no file is left behind.
//
// fetch() runs on the thread of the caller's event loop and throws:
//   UpdateRefusal::tooLarge(limit)        more bytes than the limit;
//   UpdateRefusal::imageUnusable(...)     "download answered HTTP " + status outside 200-299;
//   UpdateRefusal::insecureSource(url)    a redirect to another origin or to anything but https;
//   std::runtime_error                    the transfer failed or timed out (the network's own text);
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

  QCoro::Task<> fetch(QUrl source, std::filesystem::path destination) const;

 private:
  std::int64_t limit_;
  bool allowLoopback_;
};

}  // namespace farhand
