// Watches Qt's messages while the gallery draws: a message that mentions QPainter or an unknown
// symbol name is a drawing fault. Installs itself as Qt's message handler for its lifetime (the
// previous handler still gets every message). Main thread; one at a time.
#pragma once

#include <QString>
#include <QStringList>

namespace farhand::gallery {

class GalleryMessages {
 public:
  GalleryMessages();
  ~GalleryMessages();
  GalleryMessages(const GalleryMessages &) = delete;
  GalleryMessages &operator=(const GalleryMessages &) = delete;

  // Whether a message is a drawing fault.
  static bool isFault(const QString &message);
  // The faults seen since construction or the last take(), each with the context it came in.
  QStringList take();
  // What later faults are attributed to (the state being drawn).
  void setContext(const QString &context);
};

}  // namespace farhand::gallery
