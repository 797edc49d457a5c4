#include "FarHand/Development/WidgetTreeDump.h"

#include <QLineEdit>
#include <algorithm>

#include <QApplication>
#include <QSaveFile>
#include <QTimer>
#include <QVariant>
#include <QWidget>

namespace farhand {

namespace {

std::string utf8(const QString &text) { return text.toStdString(); }

// A masked entry (an access code), or a field built around one: its text never leaves the process.
bool concealsText(const QWidget *widget) {
  const auto masked = [](const QLineEdit *edit) { return edit && edit->echoMode() != QLineEdit::Normal; };
  if (masked(qobject_cast<const QLineEdit *>(widget))) return true;
  const auto edits = widget->findChildren<QLineEdit *>(Qt::FindDirectChildrenOnly);
  return std::any_of(edits.begin(), edits.end(), masked);
}

void describeInto(const QWidget *widget, int parent, int depth, const QString &window, nlohmann::json &list) {
  QString text;
  const QVariant property = widget->property("text");
  if (concealsText(widget)) {
    // Left empty.
  } else if (property.isValid() && property.canConvert<QString>()) {
    text = property.toString();
  } else if (widget->isWindow()) {
    text = widget->windowTitle();
  }
  const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
  const int index = static_cast<int>(list.size());
  list.push_back({
      {"objectName", utf8(widget->objectName())},
      {"class", widget->metaObject()->className()},
      {"accessibleName", utf8(widget->accessibleName())},
      {"text", utf8(text)},
      {"toolTip", utf8(widget->toolTip())},
      {"visible", widget->isVisible()},
      {"enabled", widget->isEnabled()},
      {"x", origin.x()},
      {"y", origin.y()},
      {"width", widget->width()},
      {"height", widget->height()},
      {"depth", depth},
      {"parent", parent},
      {"window", utf8(window)},
  });
  if (widget->isWindow() && widget->testAttribute(Qt::WA_WState_Created))
    list.back()["windowId"] = static_cast<std::uint64_t>(widget->winId());
  for (const QObject *child : widget->children())
    if (child->isWidgetType()) {
      const auto *childWidget = static_cast<const QWidget *>(child);
      if (childWidget->isWindow()) continue;  // described as a root of its own
      describeInto(childWidget, index, depth + 1, window, list);
    }
}

}  // namespace

nlohmann::json WidgetTreeDump::describe(const std::vector<const QWidget *> &roots) {
  nlohmann::json list = nlohmann::json::array();
  for (const QWidget *root : roots)
    describeInto(root, -1, 0, root->window()->objectName(), list);
  return list;
}

nlohmann::json WidgetTreeDump::describeApplication() {
  std::vector<const QWidget *> roots;
  for (const QWidget *widget : QApplication::topLevelWidgets())
    roots.push_back(widget);
  return {{"widgets", describe(roots)}};
}

bool WidgetTreeDump::write(const nlohmann::json &document, const QString &path) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  const std::string text = document.dump(1) + "\n";
  if (file.write(text.data(), static_cast<qint64>(text.size())) < 0) return false;
  return file.commit();
}

WidgetTreeDump::WidgetTreeDump(QString path, int intervalMilliseconds, QObject *parent)
    : QObject(parent), path_(std::move(path)), timer_(new QTimer(this)) {
  connect(timer_, &QTimer::timeout, this, &WidgetTreeDump::refresh);
  timer_->start(intervalMilliseconds);
  refresh();
}

void WidgetTreeDump::refresh() {
  // A layout done can ask for its parent's, and a scroll area's for its content's: each pass of
  // posted layout requests handles the ones the pass before it made. The deepest screen nests well
  // under this many.
  constexpr int layoutPasses = 16;
  for (int pass = 0; pass < layoutPasses; ++pass) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  const std::string text = describeApplication().dump();
  if (text == last_) return;
  if (write(nlohmann::json::parse(text), path_)) last_ = text;
}

}  // namespace farhand
