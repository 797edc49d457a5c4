// The footer of the host screen: how well this computer protects its credentials (a warning
// sentence when not as strongly as usual), the key storage details, and the identity folder's
// permission warning. Draws nothing without an identity.
//
// Main thread; HostView calls refresh() after every model change.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "FarHand/Host/DerivedSection.h"

namespace farhand {

class AppModel;

struct DeviceKeyFooterState {
  bool hasIdentity = false;
  std::optional<QString> sentence;
  QStringList details;
  std::optional<QString> permissionWarning;
  friend bool operator==(const DeviceKeyFooterState &, const DeviceKeyFooterState &) = default;
};

class DeviceKeyFooter : public DerivedSection<DeviceKeyFooterState> {
 public:
  explicit DeviceKeyFooter(AppModel &model, QWidget *parent = nullptr);

  static DeviceKeyFooterState stateFor(const AppModel &model);

 protected:
  DeviceKeyFooterState currentState() const override { return stateFor(model_); }
  QWidget *build(const DeviceKeyFooterState &state) override;

 private:
  AppModel &model_;
};

}  // namespace farhand
