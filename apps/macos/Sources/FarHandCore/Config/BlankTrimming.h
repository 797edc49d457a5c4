// Trimming of blanks: spaces, the other Unicode space separators and horizontal tabs. Line breaks
// are not blanks and stay, unlike with QString::trimmed(). Used where a value a person typed (an
// environment variable, a team identifier) is read. Pure; any thread.
#pragma once

#include <QString>

class BlankTrimming {
 public:
  BlankTrimming() = delete;

  // `text` without the blanks at either end.
  static QString trimmed(const QString &text);
};
