/*
 * Builds the four kinds of identity file error, each with a finished sentence for the user. The
 * three content errors name the path and a way forward, while io passes on the text its caller
 * already has. IdentityFileStore is the main source of them, and IdentityStore reuses
 * invalidContents for lost keys and io for a failed reset.
 */
#include "FarHandCore/Identity/IdentityFileError.h"

IdentityFileError IdentityFileError::corrupt(std::string path, std::string reason) {
  std::string text = "The identity file at " + path + " is damaged and could not be read (" + reason + "). " +
                     "It has NOT been replaced: doing so would change this computer's Device ID and access " +
                     "code, and any computer that has saved them would stop connecting. " +
                     "Restore the file from a backup, or choose Reset Identity to deliberately start over.";
  // The sentence must be built before this line, because path and reason are moved from here.
  return IdentityFileError(Kind::corrupt, std::move(path), std::move(reason), std::move(text));
}

IdentityFileError IdentityFileError::unsupportedSchema(std::string path, std::int64_t found, std::int64_t supported) {
  std::string text = "The identity file at " + path + " was written by a newer version of Tamberlowen " + "(format " +
                     std::to_string(found) + "; this build understands " + std::to_string(supported) +
                     "). Update the app, or choose " + "Reset Identity to discard it and start over.";
  // The reason stays empty; both version numbers appear only in the sentence.
  return IdentityFileError(Kind::unsupportedSchema, std::move(path), {}, std::move(text));
}

IdentityFileError IdentityFileError::invalidContents(std::string path, std::string reason) {
  std::string text = "The identity file at " + path + " parsed but its contents are not valid (" + reason + "). " +
                     "It has NOT been replaced. Restore it from a backup, or choose Reset Identity.";
  return IdentityFileError(Kind::invalidContents, std::move(path), std::move(reason), std::move(text));
}

IdentityFileError IdentityFileError::io(std::string text) {
  return IdentityFileError(Kind::io, {}, {}, std::move(text));
}
