// A temporary folder for the update tests, removed with everything in it when the test ends.
#pragma once

#include <QTemporaryDir>
#include <filesystem>
#include <ostream>

#include "FarHandCore/Update/UpdateRefusal.h"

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
}  // namespace farhand
