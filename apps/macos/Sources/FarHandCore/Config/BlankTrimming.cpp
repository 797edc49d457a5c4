/*
 * Narrows a range from both ends, then copies it once; a text of blanks only yields an empty
 * string.
 */
#include "FarHandCore/Config/BlankTrimming.h"

namespace {

bool isBlank(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

}  // namespace

QString BlankTrimming::trimmed(const QString &text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && isBlank(text[begin]))
    ++begin;
  while (end > begin && isBlank(text[end - 1]))
    --end;
  return text.mid(begin, end - begin);
}
