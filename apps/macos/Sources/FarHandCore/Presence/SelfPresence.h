// This installation's own reachability through the service, with a sentence for the user.
//
// Main thread only, checked at every entry. Holds what its owner last set and has no rules of its
// own: the application sets it from each signalling state the session coordinator reports. Every
// set of a property emits that property's change signal once, after the new value is in place,
// also when the value is unchanged.
#pragma once

#include <QObject>
#include <QString>

#include "FarHandCore/Presence/PresenceState.h"

namespace farhand {

class SelfPresence : public QObject {
  Q_OBJECT
  Q_PROPERTY(farhand::PresenceState state READ state NOTIFY stateChanged)
  Q_PROPERTY(QString explanation READ explanation NOTIFY explanationChanged)

 public:
  // The explanation before anything was set (ends in U+2026).
  static QString connectingSentence();

  explicit SelfPresence(QObject *parent = nullptr);

  PresenceState state() const { return state_; }
  const QString &explanation() const { return explanation_; }

  // The state becomes online (reachable) or offline, then the explanation becomes `detail`.
  void update(bool reachable, const QString &detail);
  // The state becomes unknown, then the explanation becomes `detail`.
  void setUnknown(const QString &detail);

 signals:
  void stateChanged();
  void explanationChanged();

 private:
  void set(PresenceState state, const QString &detail);

  PresenceState state_ = PresenceState::unknown;
  QString explanation_;
};

}  // namespace farhand
