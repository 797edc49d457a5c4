#include "FarHand/Development/WidgetTreeDump.h"

#include <QLineEdit>
#include <algorithm>
#include <cstdio>

#include <QApplication>
#include <QFile>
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

void gather(const QWidget *widget, int parent, int depth, const QString &window,
            std::vector<WidgetTreeDump::Facts> &list) {
  WidgetTreeDump::Facts facts;
  const QVariant property = widget->property("text");
  if (concealsText(widget)) {
    // Left empty.
  } else if (property.isValid() && property.canConvert<QString>()) {
    facts.text = property.toString();
  } else if (widget->isWindow()) {
    facts.text = widget->windowTitle();
  }
  facts.objectName = widget->objectName();
  facts.className = widget->metaObject()->className();
  facts.accessibleName = widget->accessibleName();
  facts.toolTip = widget->toolTip();
  facts.visible = widget->isVisible();
  facts.enabled = widget->isEnabled();
  facts.origin = widget->mapToGlobal(QPoint(0, 0));
  facts.size = widget->size();
  facts.depth = depth;
  facts.parent = parent;
  facts.window = window;
  for (const QByteArray &name : widget->dynamicPropertyNames())
    if (!name.startsWith("_q_")) facts.properties.emplace_back(name, widget->property(name.constData()).toString());
  if (widget->isWindow() && widget->testAttribute(Qt::WA_WState_Created))
    facts.windowId = static_cast<std::uint64_t>(widget->winId());
  const int index = static_cast<int>(list.size());
  list.push_back(std::move(facts));
  for (const QObject *child : widget->children())
    if (child->isWidgetType()) {
      const auto *childWidget = static_cast<const QWidget *>(child);
      if (childWidget->isWindow()) continue;  // described as a root of its own
      gather(childWidget, index, depth + 1, window, list);
    }
}

std::vector<WidgetTreeDump::Facts> gatherAll(const std::vector<const QWidget *> &roots) {
  std::vector<WidgetTreeDump::Facts> list;
  for (const QWidget *root : roots)
    gather(root, -1, 0, root->window()->objectName(), list);
  return list;
}

std::vector<const QWidget *> topLevelWidgets() {
  std::vector<const QWidget *> roots;
  for (const QWidget *widget : QApplication::topLevelWidgets())
    roots.push_back(widget);
  return roots;
}

nlohmann::json listOf(const std::vector<WidgetTreeDump::Facts> &facts) {
  nlohmann::json list = nlohmann::json::array();
  for (const WidgetTreeDump::Facts &f : facts) {
    list.push_back({
        {"objectName", utf8(f.objectName)},
        {"class", f.className},
        {"accessibleName", utf8(f.accessibleName)},
        {"text", utf8(f.text)},
        {"toolTip", utf8(f.toolTip)},
        {"visible", f.visible},
        {"enabled", f.enabled},
        {"x", f.origin.x()},
        {"y", f.origin.y()},
        {"width", f.size.width()},
        {"height", f.size.height()},
        {"depth", f.depth},
        {"parent", f.parent},
        {"window", utf8(f.window)},
    });
    if (f.windowId) list.back()["windowId"] = *f.windowId;
    if (!f.properties.empty()) {
      nlohmann::json properties = nlohmann::json::object();
      for (const auto &[name, value] : f.properties)
        properties[name.toStdString()] = utf8(value);
      list.back()["properties"] = std::move(properties);
    }
  }
  return list;
}

}  // namespace

nlohmann::json WidgetTreeDump::describe(const std::vector<const QWidget *> &roots) { return listOf(gatherAll(roots)); }

nlohmann::json WidgetTreeDump::describeApplication() { return {{"widgets", describe(topLevelWidgets())}}; }

bool WidgetTreeDump::write(const nlohmann::json &document, const QString &path) {
  // Written beside and renamed over, so a reader sees the old file or the new one whole. Not
  // synced to disk (as QSaveFile would): the file is for the session's scripts, and a sync on the
  // main thread stalls whatever that thread carries (a host's frames) for up to tens of
  // milliseconds on a busy disk.
  const QString part = path + ".part";
  QFile file(part);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  const std::string text = document.dump(1) + "\n";
  const bool written = file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
  file.close();
  if (!written || file.error() != QFileDevice::NoError ||
      std::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) != 0) {
    QFile::remove(part);
    return false;
  }
  return true;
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
  // Gathering the plain facts is cheap; the JSON is made only when they changed.
  std::vector<Facts> facts = gatherAll(topLevelWidgets());
  if (facts == last_) return;
  if (!write({{"widgets", listOf(facts)}}, path_)) return;
  last_ = std::move(facts);
}

}  // namespace farhand
