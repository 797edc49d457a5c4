/*
 * Keeps a list of the rectangles of marked widgets below the stage and reports it when it changes.
 * The stage sees its own events in event() and those of its descendants through an event filter
 * that watch() installs down the tree. Relevant events only queue a refresh(), which walks the
 * tree again and compares the result with reported_. Nothing is updated piecemeal, so a missed or
 * extra event cannot leave a wrong entry once the next refresh has run.
 */
#include "TolvaneDesign/Components/SessionStage.h"

#include <QChildEvent>
#include <QDynamicPropertyChangeEvent>
#include <QPainter>

#include "TolvaneDesign/Tokens/TolvaneColor.h"

namespace TolvaneDesign {

namespace {

constexpr char markerProperty[] = "tolvaneLocalControlRegion";

bool affectsRegions(QEvent::Type type) {
  switch (type) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ChildAdded:
    case QEvent::ChildRemoved:
    case QEvent::ParentChange:
    case QEvent::DynamicPropertyChange:
      return true;
    default:
      return false;
  }
}

// A hidden widget or a separate window is skipped with everything below it, while an unmarked
// widget is still searched. Visibility is judged relative to the stage, so a hidden stage still
// yields its regions. A 28 by 28 control at (10, 5) in a toolbar at (100, 20) gives (110, 25, 28,
// 28).
void collect(const QWidget &stage, const QWidget &widget, QList<QRectF> &regions) {
  for (QObject *child : widget.children()) {
    auto *view = qobject_cast<QWidget *>(child);
    if (!view || view->isWindow() || !view->isVisibleTo(&stage)) continue;
    if (SessionStage::isLocalControlRegion(*view))
      regions.append(QRectF(view->mapTo(&stage, QPoint(0, 0)), view->size()));
    collect(stage, *view, regions);
  }
}

}  // namespace

SessionStage::SessionStage(QWidget *parent) : QWidget(parent) {}

void SessionStage::setLocalControlRegion(QWidget &view, bool active) {
  // A dynamic property: changing it sends an event the stage above is watching for.
  if (isLocalControlRegion(view) != active || !view.property(markerProperty).isValid())
    view.setProperty(markerProperty, active);
}

bool SessionStage::isLocalControlRegion(const QWidget &view) { return view.property(markerProperty).toBool(); }

QList<QRectF> SessionStage::localControlRegions() const {
  QList<QRectF> regions;
  collect(*this, *this, regions);
  return regions;
}

void SessionStage::setOnLocalControlRegionsChange(std::function<void(const QList<QRectF> &)> action) {
  onChange_ = std::move(action);
}

void SessionStage::refresh() {
  // Cleared first, so that a change made by a listener below can queue another refresh.
  refreshPending_ = false;
  QList<QRectF> regions = localControlRegions();
  if (regions == reported_) return;
  // Stored before anyone is told: listeners then read the new list from reportedRegions(), and a
  // nested refresh() compares against it.
  reported_ = std::move(regions);
  emit localControlRegionsChanged(reported_);
  if (onChange_) onChange_(reported_);
}

void SessionStage::scheduleRefresh() {
  if (refreshPending_) return;
  refreshPending_ = true;
  // A same-thread deferral (main thread, on this stage): one refresh for every change until then.
  QMetaObject::invokeMethod(this, &SessionStage::refresh, Qt::QueuedConnection);
}

// Takes in the whole subtree, as a widget may arrive with children already in place. Watching an
// object twice is harmless, because Qt keeps a single installation of the same filter.
void SessionStage::watch(QObject *object) {
  if (!object->isWidgetType()) return;
  object->installEventFilter(this);
  for (QObject *child : object->children())
    watch(child);
}

bool SessionStage::event(QEvent *event) {
  // The stage is not filtered by itself, so its direct children are picked up here.
  if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished)
    watch(static_cast<QChildEvent *>(event)->child());
  if (affectsRegions(event->type()) || event->type() == QEvent::ChildPolished) scheduleRefresh();
  return QWidget::event(event);
}

bool SessionStage::eventFilter(QObject *watched, QEvent *event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::ChildAdded || type == QEvent::ChildPolished) watch(static_cast<QChildEvent *>(event)->child());
  if (type == QEvent::ChildRemoved) static_cast<QChildEvent *>(event)->child()->removeEventFilter(this);
  // Other dynamic properties, such as those used for styling, have no effect on the regions.
  if (type == QEvent::DynamicPropertyChange &&
      static_cast<QDynamicPropertyChangeEvent *>(event)->propertyName() != markerProperty)
    return QWidget::eventFilter(watched, event);
  if (affectsRegions(type)) scheduleRefresh();
  // The base class returns false, so the filter only observes and the event still reaches its
  // widget.
  return QWidget::eventFilter(watched, event);
}

void SessionStage::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.fillRect(rect(), TolvaneColor::stage.resolve(*this));
}

}  // namespace TolvaneDesign
