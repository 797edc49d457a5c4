// A temporary folder for the update tests, removed with everything in it when the test ends.
#pragma once

#include <QTemporaryDir>
#include <filesystem>
#include <ostream>

#include "FarHandCore/Update/UpdateRefusal.h"
#include "FarHandCore/Update/UpdateStatus.h"

namespace farhand::testing {

class UpdateTestFolder {
 public:
  std::filesystem::path path() const { return std::filesystem::path(dir_.path().toStdString()); }

 private:
  QTemporaryDir dir_;
};

}  // namespace farhand::testing

namespace farhand {
// Refusals print as their sentence in test failures.
inline void PrintTo(const UpdateRefusal &refusal, std::ostream *out) { *out << refusal.description(); }
inline void PrintTo(const UpdateStatus &status, std::ostream *out) {
  *out << "kind " << static_cast<int>(status.kind()) << ": " << status.sentence().value_or("(none)");
}
inline void PrintTo(UpdateStatus::Kind kind, std::ostream *out) { *out << "kind " << static_cast<int>(kind); }
}  // namespace farhand
