/*
 * Stateless rules for when to check and when an update may be installed; a missing context always
 * forbids installing.
 */
#include "FarHandCore/Update/UpdatePolicy.h"

namespace farhand {

// Unit 0 gives the interval minus the jitter, 0.5 the plain interval, 1 the interval plus the
// jitter.
double UpdatePolicy::nextCheckDelay(double unit) { return checkInterval + (2 * unit - 1) * checkJitter; }

bool UpdatePolicy::isUnattendedWindowOpen(const std::optional<UpdateInstallContext> &context) {
  return context && context->role == AppRole::host && context->sessionIsIdle();
}

bool UpdatePolicy::shouldInstallUnattended(const QDateTime &at, const QTimeZone &zone, bool installsAutomatically,
                                           const std::optional<UpdateInstallContext> &context) {
  if (!installsAutomatically || !isUnattendedWindowOpen(context)) return false;
  const int hour = at.toTimeZone(zone).time().hour();
  // The end hour is excluded, so installing stops as it begins.
  return hour >= quietHoursFirst && hour < quietHoursEnd;
}

bool UpdatePolicy::mayRestartToUpdate(const std::optional<UpdateInstallContext> &context) {
  return context && context->sessionIsIdle();
}

}  // namespace farhand
