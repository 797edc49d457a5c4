/*
 * Turns a list of missing elements into user-facing sentences. The constructor settles the state
 * the rest relies on: role_ is none exactly when missing_ is empty. The texts then build on each
 * other, from packages() through spokenPackages() and advice() to sentence().
 */
#include "FarHandCore/Transport/VideoCodecGap.h"

#include <algorithm>

namespace farhand {

namespace {

// "A", "A and B", "A, B and C".
std::string spokenList(const std::vector<std::string> &items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    // With three items, i = 1 adds a comma and i = 2, the last, adds " and ".
    if (i > 0) out += i + 1 == items.size() ? " and " : ", ";
    out += items[i];
  }
  return out;
}

}  // namespace

VideoCodecGap::VideoCodecGap(PeerMediaRole role, std::vector<Element> missing) : role_(role) {
  if (role != PeerMediaRole::none) missing_ = std::move(missing);
  // Resetting the role makes every empty gap compare equal to a default-constructed one.
  if (missing_.empty()) role_ = PeerMediaRole::none;
}

std::vector<std::string> VideoCodecGap::packages() const {
  std::vector<std::string> packages;
  for (const Element &element : missing_) {
    // One package may supply several elements; the linear search drops repeats while keeping
    // first-seen order, which a set would lose.
    if (std::find(packages.begin(), packages.end(), element.package) == packages.end())
      packages.push_back(element.package);
  }
  return packages;
}

std::string VideoCodecGap::spokenPackages() const { return spokenList(packages()); }

std::string VideoCodecGap::title() const {
  switch (role_) {
    case PeerMediaRole::sendScreen:
      return "This computer cannot send its screen";
    case PeerMediaRole::receiveScreen:
      return "This computer cannot show the other computer's screen";
    case PeerMediaRole::none:
      break;
  }
  return {};
}

std::string VideoCodecGap::advice() const {
  if (empty()) return {};
  // Past the empty() check the role cannot be none.
  const char *part = role_ == PeerMediaRole::sendScreen ? "encoder" : "decoder";
  return "GStreamer's H.264 " + std::string(part) + " is missing. Install " + spokenPackages() +
         " and open Tamberlowen again.";
}

std::string VideoCodecGap::sentence() const { return empty() ? std::string() : title() + ": " + advice(); }

std::string VideoCodecGap::elementList() const {
  std::string out;
  for (const Element &element : missing_) {
    if (!out.empty()) out += ", ";
    out += element.name + " (" + element.package + ")";
  }
  return out;
}

}  // namespace farhand
