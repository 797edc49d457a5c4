// Finds words of the other platform on a screen: walks a widget tree and reports every visible
// text, tooltip or accessible name that holds one of `words()` as a whole word (not inside a longer
// word: "Mac" is found in "this Mac." but not in "Machine"; a word ending in "-" such as "fn-" is
// found at the start of "fn-Control"). The text is a widget's text property (labels, buttons,
// fields; nothing of a masked field), or its window title for a window. A widget counts as visible
// when it would show with `root` shown (so a screen built offscreen and never shown is scanned as it
// would appear). Matching is case-sensitive, as the words are written.
//
// Test support, header-only; main thread. expectNoPlatformWords() is the screen tests' check.
#pragma once

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <string>
#include <vector>

namespace test_support {

class PlatformWordScan {
 public:
  struct Finding {
    QString widget;  // objectName, or the class name when it has none
    QString field;   // "text", "toolTip", "accessibleName" or "windowTitle"
    QString value;
    QString word;
  };

  static QStringList words() {
    return {QStringLiteral("OSStatus"),    QStringLiteral("Secure Enclave"),
            QStringLiteral("Mac"),         QStringLiteral("macOS"),
            QStringLiteral("Keychain"),    QStringLiteral("Mission Control"),
            QStringLiteral("Expos\u00e9"), QStringLiteral("Launchpad"),
            QStringLiteral("Spotlight"),   QStringLiteral("Command-"),
            QStringLiteral("fn-")};
  }

  // Whether `text` holds `word` as a whole word.
  static bool holdsWord(const QString &text, const QString &word) {
    const auto isWordCharacter = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); };
    for (qsizetype at = text.indexOf(word); at >= 0; at = text.indexOf(word, at + 1)) {
      const bool startsWord = at == 0 || !isWordCharacter(text.at(at - 1));
      const qsizetype end = at + word.size();
      const bool endsWord = !isWordCharacter(word.back()) || end == text.size() || !isWordCharacter(text.at(end));
      if (startsWord && endsWord) return true;
    }
    return false;
  }

  static std::vector<Finding> scan(const QWidget &root) {
    std::vector<Finding> findings;
    scanInto(root, root, findings);
    return findings;
  }

  // One line per finding, for a test's failure message; "" when there is none.
  static std::string describe(const std::vector<Finding> &findings) {
    QString text;
    for (const Finding &finding : findings)
      text +=
          QStringLiteral("%1 %2 \"%3\" holds \"%4\"\n").arg(finding.widget, finding.field, finding.value, finding.word);
    return text.toStdString();
  }

 private:
  static void scanInto(const QWidget &widget, const QWidget &root, std::vector<Finding> &findings) {
    if (&widget != &root && !widget.isVisibleTo(&root)) return;
    const QString name =
        widget.objectName().isEmpty() ? QString::fromLatin1(widget.metaObject()->className()) : widget.objectName();
    QString text;
    const auto *edit = qobject_cast<const QLineEdit *>(&widget);
    const QVariant property = widget.property("text");
    if (edit != nullptr && edit->echoMode() != QLineEdit::Normal) {
      // A masked entry's text is not shown.
    } else if (property.isValid() && property.canConvert<QString>()) {
      text = property.toString();
    }
    const std::vector<std::pair<QString, QString>> fields{
        {QStringLiteral("text"), text},
        {QStringLiteral("placeholderText"), edit != nullptr ? edit->placeholderText() : QString()},
        {QStringLiteral("toolTip"), widget.toolTip()},
        {QStringLiteral("accessibleName"), widget.accessibleName()},
        {QStringLiteral("windowTitle"), widget.isWindow() ? widget.windowTitle() : QString()},
    };
    for (const auto &[field, value] : fields) {
      for (const QString &word : words()) {
        if (!value.isEmpty() && holdsWord(value, word)) findings.push_back({name, field, value, word});
      }
    }
    for (const QObject *child : widget.children()) {
      if (!child->isWidgetType()) continue;
      const auto *childWidget = static_cast<const QWidget *>(child);
      if (childWidget->isWindow()) continue;
      scanInto(*childWidget, root, findings);
    }
  }
};

// A screen test's check: no text, tooltip or accessible name `root` shows holds a word of the
// other platform.
inline void expectNoPlatformWords(const QWidget &root) {
  const auto findings = PlatformWordScan::scan(root);
  EXPECT_TRUE(findings.empty()) << PlatformWordScan::describe(findings);
}

}  // namespace test_support
