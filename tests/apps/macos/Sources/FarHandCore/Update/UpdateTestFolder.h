// A temporary folder for the update tests, removed with everything in it when the test ends.
#pragma once

#include <QTemporaryDir>
#include <filesystem>

namespace farhand::testing {

class UpdateTestFolder {
 public:
  std::filesystem::path path() const { return std::filesystem::path(dir_.path().toStdString()); }

 private:
  QTemporaryDir dir_;
};

}  // namespace farhand::testing
