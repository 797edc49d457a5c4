// A URL that keeps the text it was written as.
//
// QUrl lower-cases the scheme and the host; the configuration shows, compares and derives from
// them as written, so this value carries the exact text next to the parsed form. Parsing is strict
// (QUrl::StrictMode): a text QUrl would have to repair is refused. Plain value; any thread.
#pragma once

#include <QString>
#include <QUrl>
#include <optional>

class WrittenURL {
 public:
  // The URL of the text, or none when the text does not parse strictly.
  static std::optional<WrittenURL> parse(const QString &text);

  // The text exactly as given.
  const QString &text() const { return text_; }
  // The parsed form, for the network classes (scheme and host lower-cased).
  const QUrl &url() const { return url_; }

  // The scheme as written; empty when the URL has none.
  QString scheme() const;
  // The host as written (an IPv6 literal without its brackets); empty when the URL has none.
  QString host() const;
  // The port when the URL names one explicitly.
  std::optional<int> port() const;

  friend bool operator==(const WrittenURL &a, const WrittenURL &b) { return a.text_ == b.text_; }

 private:
  WrittenURL(QString text, QUrl url) : text_(std::move(text)), url_(std::move(url)) {}

  QString text_;
  QUrl url_;
};
