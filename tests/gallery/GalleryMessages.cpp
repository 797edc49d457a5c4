/*
 * Collects Qt messages that report drawing faults. The state sits in file-level pointers because
 * Qt's handler is a plain function with no object to carry it. The constructor allocates before
 * installing the handler, which stores each fault behind the current context and forwards every
 * message; take() empties the list.
 */
#include "GalleryMessages.h"

#include <QtGlobal>

namespace farhand::gallery {

namespace {

QtMessageHandler previous = nullptr;
QStringList *faults = nullptr;
QString *context = nullptr;

void handle(QtMsgType type, const QMessageLogContext &where, const QString &message) {
  if (faults && GalleryMessages::isFault(message)) faults->append((context ? *context : QString()) + ": " + message);
  if (previous) previous(type, where, message);
}

}  // namespace

GalleryMessages::GalleryMessages() {
  faults = new QStringList;
  context = new QString;
  previous = qInstallMessageHandler(handle);
}

GalleryMessages::~GalleryMessages() {
  // Restored first, so that later messages no longer reach handle() while its strings are being
  // deleted.
  qInstallMessageHandler(previous);
  previous = nullptr;
  delete faults;
  faults = nullptr;
  delete context;
  context = nullptr;
}

bool GalleryMessages::isFault(const QString &message) {
  return message.contains(QStringLiteral("QPainter")) || message.contains(QStringLiteral("unknown symbol name"));
}

QStringList GalleryMessages::take() {
  QStringList taken = *faults;
  faults->clear();
  return taken;
}

void GalleryMessages::setContext(const QString &next) { *context = next; }

}  // namespace farhand::gallery
