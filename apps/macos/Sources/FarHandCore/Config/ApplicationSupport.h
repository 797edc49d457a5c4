// The folder where this user's application data lives: $XDG_DATA_HOME, else ~/.local/share.
//
// A relative XDG_DATA_HOME is ignored, as the XDG base-directory rules ask. Any thread.
#pragma once

#include <filesystem>

class ApplicationSupport {
 public:
  static std::filesystem::path directory();
};
