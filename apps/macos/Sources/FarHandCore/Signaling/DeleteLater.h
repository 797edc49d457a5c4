// Deletes a QObject from the event loop: a peer session or frame producer may be dropped from
// inside one of its own callbacks.
#pragma once

#include <QObject>

namespace farhand {

struct DeleteLater {
  void operator()(QObject *object) const {
    if (object) object->deleteLater();
  }
};

}  // namespace farhand
