// The widget tree as JSON, for tests that must find a control on screen or check what a screen
// shows: under Xvfb to aim xdotool at a control of the running application, and offscreen to read a
// screen built from a fake state.
//
// describe() gives a flat list, parents before their children, one object per widget:
//
//   {"objectName": "consentAllowButton", "class": "TolvaneDesign::TolvaneButton",
//    "accessibleName": "Allow", "text": "Allow", "toolTip": "", "visible": true, "enabled": false,
//    "x": 812, "y": 540, "width": 96, "height": 32, "depth": 3, "parent": 17, "window": "mainWindow"}
//
// "text" is the widget's text property when it has one (labels, buttons, fields), a window's title
// for a top-level widget, else ""; "visible" is QWidget::isVisible() (shown, with every ancestor);
// x/y are global (screen) coordinates of the top-left corner; "parent" is the parent's index in the
// list (-1 for a top-level widget) and "window" the objectName of its top-level widget. A top-level
// widget that has a native window also carries "windowId" (the X window, for xdotool and
// fh-wm-close). A widget that states facts of its own as dynamic properties (the remote screen's
// "picture" and "pictureClears") also carries "properties", each value as text; Qt's own dynamic
// properties (named "_q_…") are left out. Main thread.
//
// The file is kept up to date by a check every `interval` on the main thread of a running
// application (also during a measured session): each check gathers the facts as plain values and
// compares them with those of the last write, and makes and writes the JSON only when they differ.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPoint>
#include <QSize>
#include <QString>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

class QTimer;
class QWidget;

namespace farhand {

class WidgetTreeDump : public QObject {
  Q_OBJECT

 public:
  // The widgets of `roots` and everything below them.
  static nlohmann::json describe(const std::vector<const QWidget *> &roots);
  // {"widgets": describe(...)} for every top-level widget of the application.
  static nlohmann::json describeApplication();
  // Writes `document` to `path` atomically (a reader sees the old file or the new one, never part).
  static bool write(const nlohmann::json &document, const QString &path);

  // Keeps `path` up to date with describeApplication(): checks every `interval` and rewrites the
  // file when anything changed. The first write happens at once. Each check first lays out what
  // changed since the last pass of the event loop, so the file shows controls where the next paint
  // puts them, never one just added at its place before layout with no height.
  WidgetTreeDump(QString path, int intervalMilliseconds = 250, QObject *parent = nullptr);

  // Checks now, writing when changed.
  void refresh();

  // What the file says of one widget, as plain values.
  struct Facts {
    QString objectName;
    const char *className = nullptr;  // the class's own name, one address per class
    QString accessibleName;
    QString text;
    QString toolTip;
    bool visible = false;
    bool enabled = false;
    QPoint origin;
    QSize size;
    int depth = 0;
    int parent = -1;
    QString window;
    std::optional<std::uint64_t> windowId;
    std::vector<std::pair<QByteArray, QString>> properties;  // the dynamic properties, in the widget's order
    bool operator==(const Facts &) const = default;
  };

 private:
  QString path_;
  QTimer *timer_;
  std::optional<std::vector<Facts>> last_;  // what the file says, once written
};

}  // namespace farhand
