// The decisions of clipboard sync, without the clipboard: which local texts are sent and which
// received texts are applied. Keeps secrets, oversize texts and echoes out; the hash of the last
// text sent or applied is shared by both directions so a text never bounces back.
//
// Main thread only, checked at every entry. Never logs clipboard text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "FarHandCore/Input/ClipboardSecrets.h"
#include "FarHandCore/Input/ClipboardTextPayload.h"

namespace farhand {

class ClipboardSyncEngine {
 public:
  static constexpr std::size_t maxTextBytes = 196'608;

  // What became of a local change, for diagnostics (never the text). noText is the monitor's: the
  // content had no plain text and never reached the engine.
  enum class LocalVerdict { sent, empty, noText, markedPrivate, holdsAccessCode, tooLarge, echo };

  ClipboardSyncEngine(std::string originId, const ClipboardSecrets &secrets);

  // The payload to send for a local clipboard text with the clipboard's type names, or none.
  std::optional<ClipboardTextPayload> localChange(const std::string &text, const std::vector<std::string> &types);
  // The text to put on the local clipboard for a received payload, or none.
  std::optional<std::string> receive(const ClipboardTextPayload &payload);
  // The sender calls this when sending the payload localChange just gave failed: the text is no
  // longer counted as sent (as long as nothing newer was sent or applied since). No log, no event.
  void sendFailed(const ClipboardTextPayload &payload);

  // Standard base64 (padded) of the SHA-256 of the text's bytes: 44 characters.
  static std::string hash(const std::string &text);

  const std::string &originId() const { return originId_; }
  const std::optional<std::string> &lastHash() const { return lastHash_; }
  int droppedEchoes() const { return droppedEchoes_; }
  int droppedOversize() const { return droppedOversize_; }
  int droppedPrivate() const { return droppedPrivate_; }
  // The verdict of the latest localChange; empty before the first.
  LocalVerdict lastLocalVerdict() const { return lastLocalVerdict_; }

 private:
  std::string originId_;
  std::optional<std::string> lastHash_;
  // lastHash_ as it was before the latest send, for sendFailed.
  std::optional<std::string> hashBeforeSend_;
  int droppedEchoes_ = 0;
  int droppedOversize_ = 0;
  int droppedPrivate_ = 0;
  LocalVerdict lastLocalVerdict_ = LocalVerdict::empty;
  const ClipboardSecrets &secrets_;
};

}  // namespace farhand
