// Clears what interrupted writes of an earlier run left behind, before the application opens its
// identity: stale temporary files of the identity library in the identity folder (the default one
// or a development one) and stale temporaries of Qt's settings writer beside the settings file
// (LeftoverTemporaryFiles decides what is stale). Each removal is logged by name, never by content.
// Main thread, once, from main.
#pragma once

#include <filesystem>

namespace farhand {

class LeftoverSweep {
 public:
  static void run(const std::filesystem::path &identityFolder, const std::filesystem::path &settingsFile);
};

}  // namespace farhand
