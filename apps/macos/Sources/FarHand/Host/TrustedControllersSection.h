// The host screen's "Trusted controllers" card: every controller this computer trusts, most
// recently seen first, each with "Remove" (at once, no question) and its details; "Remove All…"
// asks first in a window-modal dialog.
//
// Main thread; HostView calls refresh() after every model change. The "Last connected …" phrase is
// evaluated against `now` at drawing.
#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "FarHand/Host/DerivedSection.h"

class QMessageBox;

namespace farhand {

class AppModel;

struct TrustedControllerRowState {
  std::string pubkey;
  QString title;
  QString lastSeen;
  QStringList details;
  friend bool operator==(const TrustedControllerRowState &, const TrustedControllerRowState &) = default;
};

struct TrustedControllersState {
  std::vector<TrustedControllerRowState> rows;
  friend bool operator==(const TrustedControllersState &, const TrustedControllersState &) = default;
};

class TrustedControllersSection : public DerivedSection<TrustedControllersState> {
 public:
  using Now = std::function<std::chrono::system_clock::time_point()>;

  static constexpr const char *emptyNote =
      "No computer has proved this computer's access code yet. A controller that does is remembered here, "
      "and can reconnect without the code until you refresh it.";
  static constexpr const char *unnamed = "Unnamed computer";
  static constexpr const char *removeHelp =
      "Forgets this computer. It has to enter this computer's access code again before it can connect.";
  static constexpr const char *revokeTitle = "Forget every trusted controller?";
  static constexpr const char *revokeMessage =
      "Each of them has to enter this computer's access code again before it can connect. The code itself "
      "does not change.";

  TrustedControllersSection(AppModel &model, Now now, QWidget *parent = nullptr);

  static TrustedControllersState stateFor(const AppModel &model, std::chrono::system_clock::time_point now);
  // What "Remove All…" does: the confirmation, open and window-modal.
  QMessageBox *confirmRevoke();

 protected:
  TrustedControllersState currentState() const override { return stateFor(model_, now_()); }
  QWidget *build(const TrustedControllersState &state) override;

 private:
  AppModel &model_;
  Now now_;
};

}  // namespace farhand
