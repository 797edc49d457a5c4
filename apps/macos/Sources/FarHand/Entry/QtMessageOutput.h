// Where Qt's own messages (qWarning and the rest, from Qt and from plugins) go in the application.
//
// install() is called by main once, before QApplication is made. From then on every message Qt
// lets through its logging rules is formatted as Qt formats it (qFormatLogMessage, so
// QT_MESSAGE_PATTERN still applies) and written to standard error as one line, whatever FH_DEBUG
// says, with the query and fragment of every URL in the text cut off (withoutURLSecrets): a
// message that quotes a page we asked to open (a browser that could not be started) would
// otherwise carry the sign-in nonce and the device key. A fatal message stays fatal: Qt ends the
// process after the handler has written it. Any thread: each message is one write call.
#pragma once

#include <QString>

namespace farhand {

class QtMessageOutput {
 public:
  static void install();

  // The text with every "scheme://…" in it cut before its first "?" or "#"; a URL ends at white
  // space, a quote or an angle bracket. Everything else is kept as it is.
  static QString withoutURLSecrets(const QString &text);
};

}  // namespace farhand
