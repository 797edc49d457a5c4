/*
 * Stores the latest reachability and sentence; both public setters check the thread, then pass
 * through set(), which changes and announces one property at a time.
 */
#include "FarHandCore/Presence/SelfPresence.h"

#include "FarHandCore/Threading/MainThreadCheck.h"

namespace farhand {

QString SelfPresence::connectingSentence() { return QStringLiteral("Connecting to Tamberlowen\u2026"); }

SelfPresence::SelfPresence(QObject *parent) : QObject(parent), explanation_(connectingSentence()) {
  MainThreadCheck::require();
}

void SelfPresence::update(bool reachable, const QString &detail) {
  MainThreadCheck::require();
  set(reachable ? PresenceState::online : PresenceState::offline, detail);
}

void SelfPresence::setUnknown(const QString &detail) {
  MainThreadCheck::require();
  set(PresenceState::unknown, detail);
}

void SelfPresence::set(PresenceState state, const QString &detail) {
  state_ = state;
  // A directly connected slot still reads the old explanation here; both values are new by
  // explanationChanged.
  emit stateChanged();
  explanation_ = detail;
  emit explanationChanged();
}

}  // namespace farhand
