// Whether a symbolic link's target text, read from the folder that holds the link, stays inside a
// tree: the target is relative, not empty, and no ".." part climbs above the tree's top. Judged on
// the texts alone, never by following anything. Pure function; any thread.
#pragma once

#include <filesystem>

// `linkPath` is the link's path relative to the tree's top; `target` its target text.
inline bool linkStaysInside(const std::filesystem::path &linkPath, const std::filesystem::path &target) {
  if (target.empty() || target.is_absolute()) return false;
  int depth = 0;
  for (const auto &part : linkPath.parent_path() / target) {
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
  }
  return true;
}
