#include "FarHand/Entry/QtMessageOutput.h"

#include <unistd.h>

#include <QRegularExpression>
#include <QtGlobal>

namespace farhand {

namespace {

void writeMessage(QtMsgType type, const QMessageLogContext &context, const QString &message) {
  QByteArray line = QtMessageOutput::withoutURLSecrets(qFormatLogMessage(type, context, message)).toLocal8Bit();
  line += '\n';
  // One write: lines of several threads do not interleave. A failed write is not reported.
  [[maybe_unused]] const auto written = ::write(STDERR_FILENO, line.constData(), static_cast<size_t>(line.size()));
}

}  // namespace

void QtMessageOutput::install() { qInstallMessageHandler(writeMessage); }

QString QtMessageOutput::withoutURLSecrets(const QString &text) {
  // A scheme, "://", the part kept (up to a query or fragment mark), then the part cut.
  static const QRegularExpression url(QStringLiteral(R"(([A-Za-z][A-Za-z0-9+.\-]*://[^\s'"<>?#]*)[?#][^\s'"<>]*)"));
  QString result = text;
  result.replace(url, QStringLiteral("\\1"));
  return result;
}

}  // namespace farhand
