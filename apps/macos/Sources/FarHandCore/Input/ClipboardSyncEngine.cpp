/*
 * Filters clipboard texts in both directions against one remembered digest, lastHash_.
 * localChange() and receive() each run their checks first and store a new digest only for a text
 * they let through, so a rejected text leaves the memory as it was. A text applied by receive() is
 * therefore an echo when localChange() meets it next, and the reverse. sendFailed() takes the
 * latest send back out of that memory.
 */
#include "FarHandCore/Input/ClipboardSyncEngine.h"

#include <QByteArray>
#include <QCryptographicHash>

#include "FarHandCore/Config/FHLog.h"
#include "FarHandCore/Input/PasteboardMarker.h"
#include "FarHandCore/Threading/MainThreadCheck.h"

namespace farhand {

ClipboardSyncEngine::ClipboardSyncEngine(std::string originId, const ClipboardSecrets &secrets)
    : originId_(std::move(originId)), secrets_(secrets) {
  MainThreadCheck::require();
}

std::string ClipboardSyncEngine::hash(const std::string &text) {
  const QByteArray digest = QCryptographicHash::hash(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())),
                                                     QCryptographicHash::Sha256);
  return digest.toBase64().toStdString();
}

std::optional<ClipboardTextPayload> ClipboardSyncEngine::localChange(const std::string &text,
                                                                     const std::vector<std::string> &types) {
  MainThreadCheck::require();
  if (text.empty()) {
    lastLocalVerdict_ = LocalVerdict::empty;
    return std::nullopt;
  }
  // Privacy is decided before size, so an oversize secret counts as private, and a marking takes
  // precedence over a contained code in the verdict.
  const bool markedPrivate = PasteboardMarker::isPrivate(types);
  if (markedPrivate || secrets_.contains(text)) {
    lastLocalVerdict_ = markedPrivate ? LocalVerdict::markedPrivate : LocalVerdict::holdsAccessCode;
    ++droppedPrivate_;
    FHLog::info([] { return "clipboard: local change is marked private or holds this computer's access code; not sent"; });
    return std::nullopt;
  }
  if (text.size() > maxTextBytes) {
    lastLocalVerdict_ = LocalVerdict::tooLarge;
    ++droppedOversize_;
    FHLog::info([&] {
      return "clipboard: local change of " + std::to_string(text.size()) + " bytes exceeds the " +
             std::to_string(maxTextBytes) + "-byte limit; not sent";
    });
    return std::nullopt;
  }
  std::string digest = hash(text);
  if (digest == lastHash_) {
    lastLocalVerdict_ = LocalVerdict::echo;
    ++droppedEchoes_;
    return std::nullopt;
  }
  lastLocalVerdict_ = LocalVerdict::sent;
  // Allows one step back: with A remembered, sending B keeps A here, and sendFailed() for B
  // restores A, so B is no longer an echo and can be sent when it is copied again.
  hashBeforeSend_ = lastHash_;
  lastHash_ = digest;
  return ClipboardTextPayload{text, originId_, std::move(digest)};
}

void ClipboardSyncEngine::sendFailed(const ClipboardTextPayload &payload) {
  MainThreadCheck::require();
  if (lastHash_ != payload.hash) return;
  lastHash_ = hashBeforeSend_;
}

std::optional<std::string> ClipboardSyncEngine::receive(const ClipboardTextPayload &payload) {
  MainThreadCheck::require();
  // This side's own payload coming back is counted as an echo before its size or hash is looked
  // at.
  if (payload.originId == originId_) {
    ++droppedEchoes_;
    return std::nullopt;
  }
  if (payload.text.size() > maxTextBytes) {
    ++droppedOversize_;
    FHLog::info([&] {
      return "clipboard: incoming " + std::to_string(payload.text.size()) + " bytes exceeds the limit; dropped";
    });
    return std::nullopt;
  }
  std::string digest = hash(payload.text);
  // The digest is recomputed because lastHash_ must describe the actual text; storing a wrong one
  // would let the applied text through localChange() as new.
  if (digest != payload.hash) {
    FHLog::info([] { return "clipboard: incoming hash does not match its text; dropped"; });
    return std::nullopt;
  }
  if (digest == lastHash_) {
    ++droppedEchoes_;
    return std::nullopt;
  }
  lastHash_ = std::move(digest);
  return payload.text;
}

}  // namespace farhand
