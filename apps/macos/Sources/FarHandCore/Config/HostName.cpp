/*
 * Looks up the machine's name in three independent places: two small text files and the kernel.
 * The file readers scan line by line and stop at the first line that decides the result, while the
 * kernel's answer is also filtered for placeholder names. A source that cannot be read gives none,
 * so the caller can move on to the next.
 */
#include "FarHandCore/Config/HostName.h"

#include <unistd.h>

#include <QFile>
#include <array>

namespace {

// Bounds the memory used; a longer file is cut at this size, not refused.
constexpr qint64 maximumFileSize = 64 * 1024;

std::optional<QByteArray> readSmallFile(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return file.read(maximumFileSize);
}

// A value of an environment-style file: unquoted, or in single or double quotes, with
// backslash escapes in the unquoted and double-quoted forms.
QString unquote(QByteArrayView raw) {
  QByteArray value;
  // Holds the open quote character, or 0 outside quotes. The raw text "Lab \"A\"" gives Lab "A":
  // the outer quotes are dropped and the escaped ones kept.
  char quote = 0;
  for (qsizetype i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (quote == 0 && (c == '"' || c == '\'')) {
      quote = c;
    } else if (quote != 0 && c == quote) {
      quote = 0;
    } else if (c == '\\' && quote != '\'' && i + 1 < raw.size()) {
      value += raw[++i];
    } else {
      value += c;
    }
  }
  return QString::fromUtf8(value).trimmed();
}

}  // namespace

std::optional<QString> HostName::pretty(const QString &machineInfoPath) {
  const auto contents = readSmallFile(machineInfoPath);
  if (!contents) return std::nullopt;
  for (const QByteArray &line : contents->split('\n')) {
    const QByteArray trimmed = line.trimmed();
    static constexpr QByteArrayView key = "PRETTY_HOSTNAME=";
    if (!trimmed.startsWith(key)) continue;
    QString value = unquote(QByteArrayView(trimmed).sliced(key.size()));
    // The first matching line decides: an empty value ends the search even if a later line sets a
    // name.
    if (value.isEmpty()) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

std::optional<QString> HostName::staticName(const QString &hostnamePath) {
  const auto contents = readSmallFile(hostnamePath);
  if (!contents) return std::nullopt;
  for (const QByteArray &line : contents->split('\n')) {
    const QString name = QString::fromUtf8(line).trimmed();
    if (name.isEmpty() || name.startsWith(u'#')) continue;
    return name;
  }
  return std::nullopt;
}

std::optional<QString> HostName::kernelName() {
  std::array<char, 256> buffer{};
  // The last byte is withheld from the call and stays zero, so the text is terminated even when
  // the name is cut.
  if (::gethostname(buffer.data(), buffer.size() - 1) != 0) return std::nullopt;
  return meaningfulKernelName(QString::fromUtf8(buffer.data()));
}

std::optional<QString> HostName::meaningfulKernelName(const QString &raw) {
  const QString name = raw.trimmed();
  if (name.isEmpty() || name == u"(none)" || name.compare(u"localhost", Qt::CaseInsensitive) == 0) return std::nullopt;
  return name;
}
