#include "FarHandCore/Config/WrittenURL.h"

std::optional<WrittenURL> WrittenURL::parse(const QString &text) {
  QUrl url(text, QUrl::StrictMode);
  if (!url.isValid()) return std::nullopt;
  return WrittenURL(text, std::move(url));
}

QString WrittenURL::scheme() const {
  if (url_.scheme().isEmpty()) return {};
  // A URL with a scheme starts with it; QUrl only lower-cased it.
  return text_.left(url_.scheme().size());
}

QString WrittenURL::host() const {
  const QString parsed = url_.host();
  if (parsed.isEmpty()) return {};
  // The authority follows "scheme://"; the host follows any user information and ends at a port,
  // a path, a query or a fragment.
  const qsizetype start = text_.indexOf(QStringLiteral("//"));
  if (start < 0) return parsed;
  qsizetype end = start + 2;
  while (end < text_.size() && text_[end] != u'/' && text_[end] != u'?' && text_[end] != u'#')
    ++end;
  QStringView authority = QStringView(text_).mid(start + 2, end - start - 2);
  const qsizetype at = authority.lastIndexOf(u'@');
  if (at >= 0) authority = authority.mid(at + 1);
  QStringView written;
  if (authority.startsWith(u'[')) {
    const qsizetype close = authority.indexOf(u']');
    written = authority.mid(1, close < 0 ? -1 : close - 1);
  } else {
    const qsizetype colon = authority.lastIndexOf(u':');
    written = colon < 0 ? authority : authority.left(colon);
  }
  // Percent-encoded or international hosts are decoded by QUrl; the written text is kept only
  // when it names the same host.
  return written.compare(parsed, Qt::CaseInsensitive) == 0 ? written.toString() : parsed;
}

std::optional<int> WrittenURL::port() const {
  const int value = url_.port();
  if (value < 0) return std::nullopt;
  return value;
}
