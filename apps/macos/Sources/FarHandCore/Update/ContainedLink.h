// Whether a symbolic link in a tree stays inside that tree.
//
// linkStaysInside judges the target text alone: relative, not empty, and no ".." part climbs above
// the tree's top from the link's folder. Pure function; any thread.
//
// linkResolvesInside judges where the link leads: it resolves the link as the kernel would, from
// its real folder, following every link met on the way (the final one included, those laid down
// before it and those after), and answers whether the walk never leaves the tree's top. The text
// rule alone is blind to chains such as `s -> .`, `t -> s/..`, `u -> t/..`, whose texts all stay
// inside while `t` already leads to the tree's parent and a longer chain to "/". Chosen over
// refusing every target that passes through another link because legitimate bundles do that
// (a framework's `Resources -> Versions/Current/Resources` with `Current -> A`). A name that does
// not exist (yet) is taken as a plain folder; the callers judge finished trees, or judge each link
// again once the tree is complete. More than 40 links on one walk (a loop) is refused. Reads the
// tree through `treeFd` (an open folder) and changes nothing; any thread.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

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

// `treeFd` is the tree's top, open; `linkPath` a path relative to it (normally a link's).
inline bool linkResolvesInside(int treeFd, const std::string &linkPath) {
  constexpr int maximumLinks = 40;
  const auto split = [](const std::string &text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
      const auto end = std::min(text.find('/', start), text.size());
      if (end > start) parts.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return parts;
  };
  std::vector<std::string> folder;  // where the walk is, from the top; no part of it a link
  std::deque<std::string> pending;
  for (auto &part : split(linkPath)) pending.push_back(std::move(part));
  int followed = 0;
  while (!pending.empty()) {
    const std::string part = std::move(pending.front());
    pending.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      if (folder.empty()) return false;
      folder.pop_back();
      continue;
    }
    std::string at;
    for (const auto &name : folder) at += name + "/";
    at += part;
    struct stat status {};
    if (::fstatat(treeFd, at.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode)) {
      if (++followed > maximumLinks) return false;
      std::string target(static_cast<std::size_t>(status.st_size) + 2, '\0');
      const auto length = ::readlinkat(treeFd, at.c_str(), target.data(), target.size());
      if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return false;
      target.resize(static_cast<std::size_t>(length));
      if (target.front() == '/') return false;
      const auto parts = split(target);
      pending.insert(pending.begin(), parts.begin(), parts.end());
      continue;
    }
    folder.push_back(part);
  }
  return true;
}
