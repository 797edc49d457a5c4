/*
 * Builds the icons from code as filled outlines and keeps them in one table, looked up by name.
 * Small helpers turn points into lines, discs and frames, and the glyph functions join these by
 * union and cut them by subtraction. Line work is turned into the area it covers, so a caller
 * fills a glyph's path and does not stroke it. The first request builds the whole table; it is not
 * changed afterwards, so the pointers handed out stay valid as long as it lives.
 */
#include "TolvaneDesign/Components/TolvaneGlyphSet.h"

#include <QHash>
#include <QPainterPathStroker>
#include <QtMath>
#include <algorithm>
#include <functional>
#include <initializer_list>

namespace TolvaneDesign {

namespace {

// All coordinates below are in the 24 × 24 grid, y downwards; line work is 2 units wide unless a
// glyph needs finer lines to stay legible at 11–15 pt.
constexpr qreal lineWidth = 2.0;

// Returns the area a pen would cover along the path, because union and subtraction work on areas,
// not on lines. The band lies half the width to each side of the path, and simplified merges the
// places where it overlaps itself.
QPainterPath stroked(const QPainterPath &path, qreal width = lineWidth, Qt::PenCapStyle cap = Qt::RoundCap) {
  QPainterPathStroker stroker;
  stroker.setWidth(width);
  stroker.setCapStyle(cap);
  stroker.setJoinStyle(Qt::RoundJoin);
  return stroker.createStroke(path).simplified();
}

// The path stays open, and an empty list gives an empty path. Callers either stroke it or close it
// through closedPolygon.
QPainterPath polyline(std::initializer_list<QPointF> points) {
  QPainterPath path;
  bool first = true;
  for (const QPointF &point : points) {
    if (first)
      path.moveTo(point);
    else
      path.lineTo(point);
    first = false;
  }
  return path;
}

QPainterPath lines(std::initializer_list<QPointF> points, qreal width = lineWidth) {
  return stroked(polyline(points), width);
}

QPainterPath closedPolygon(std::initializer_list<QPointF> points) {
  QPainterPath path = polyline(points);
  // Closing the path gives the last corner a proper join when the outline is stroked; an open path
  // would get two caps there.
  path.closeSubpath();
  return path;
}

QPainterPath disc(QPointF centre, qreal radius) {
  QPainterPath path;
  path.addEllipse(centre, radius, radius);
  return path;
}

// The radius runs to the middle of the line: radius 9.6 with width 1.8 covers 8.7 to 10.5 from the
// centre, so the glyph reaches further out than the radius says.
QPainterPath ring(QPointF centre, qreal radius, qreal width = lineWidth) {
  return stroked(disc(centre, radius), width);
}

QPainterPath rounded(const QRectF &rect, qreal radius) {
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  return path;
}

// As with ring, the line is centred on the rectangle's edge, so the frame extends half the width
// beyond rect.
QPainterPath frame(const QRectF &rect, qreal radius, qreal width = lineWidth) {
  return stroked(rounded(rect, radius), width);
}

// A true union, not addPath: under QPainterPath's default odd-even fill, overlapping subpaths
// would cancel out and leave holes where parts cross.
QPainterPath united(std::initializer_list<QPainterPath> parts) {
  QPainterPath result;
  for (const QPainterPath &part : parts) result = result.united(part);
  return result;
}

// An arc about `centre`, from `startDegrees` turning `sweepDegrees` (counter-clockwise positive, 0 at
// three o'clock, as on a clock face seen on screen).
QPainterPath arc(QPointF centre, qreal radius, qreal startDegrees, qreal sweepDegrees) {
  const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
  QPainterPath path;
  // Places the start on the arc itself; without it arcTo would first draw a straight line from the
  // path's current position, the origin.
  path.arcMoveTo(box, startDegrees);
  path.arcTo(box, startDegrees, sweepDegrees);
  return path;
}

// The same arc drawn as a line with a solid arrowhead at its end, pointing the way it turns.
QPainterPath arrowArc(QPointF centre, qreal radius, qreal startDegrees, qreal sweepDegrees,
                      qreal width = lineWidth, qreal head = 3.6) {
  const qreal end = qDegreesToRadians(startDegrees + sweepDegrees);
  // The sine is subtracted because y grows downwards. For centre (12, 12), radius 8.4, start 160
  // and sweep -125, the end angle is 35 degrees and the tip lies near (18.9, 7.2).
  const QPointF tip(centre.x() + radius * std::cos(end), centre.y() - radius * std::sin(end));
  // On screen a point at angle θ moves by (−sin θ, −cos θ) as θ grows.
  const qreal sign = sweepDegrees >= 0 ? 1.0 : -1.0;
  const QPointF along(-std::sin(end) * sign, -std::cos(end) * sign);
  const QPointF across(-along.y(), along.x());
  // The line stops where the head starts, so its round cap never shows past the head's base.
  const qreal headDegrees = qRadiansToDegrees(head * 0.55 / radius) * sign;
  // headDegrees carries the sign of the sweep, so subtracting it shortens the line whichever way
  // it turns. A head of 3.6 at radius 8.4 takes off about 13.5 degrees, making a sweep of -125
  // about -111.5.
  QPainterPath result = stroked(arc(centre, radius, startDegrees, sweepDegrees - headDegrees), width, Qt::FlatCap);
  const QPointF base = tip - along * (head * 0.45);
  // The point lies 0.75 of head beyond the tip and the base 0.45 behind it, so a head of 3.6 is
  // 4.32 long and 7.2 wide. Leave room for that overshoot when choosing the sweep.
  result = result.united(closedPolygon({tip + along * (head * 0.75), base + across * head, base - across * head}));
  return result;
}

// An exclamation mark: a bar from `top` to `bottom` and a dot at `dotY`.
QPainterPath exclamation(qreal x, qreal top, qreal bottom, qreal dotY, qreal width = 2.2) {
  return united({lines({{x, top}, {x, bottom}}, width), disc({x, dotY}, width * 0.62)});
}

// `shape` with each of `marks` cut out of it.
QPainterPath cut(QPainterPath shape, std::initializer_list<QPainterPath> marks) {
  for (const QPainterPath &mark : marks) shape = shape.subtracted(mark);
  return shape;
}

// A filled shape with an exclamation mark cut out of it.
QPainterPath withExclamationCut(const QPainterPath &shape, qreal top, qreal bottom, qreal dotY) {
  // The mark is fixed at x = 12, so the shape must be centred there. Round caps lengthen the bar
  // by 1.1 at each end: with top 6.6, bottom 13 and dotY 16.8 the bar ends at 14.1 and the dot
  // starts at 15.4, which keeps 1.3 of solid shape between them.
  return cut(shape, {lines({{12, top}, {12, bottom}}, 2.2), disc({12, dotY}, 1.4)});
}

QPainterPath octagon(QPointF centre, qreal radius) {
  QPainterPath path;
  for (int i = 0; i < 8; ++i) {
    // Starting at 22.5 degrees puts flat sides at the top, bottom, left and right. The radius runs
    // to the corners, so the flat sides lie closer in: about 10.35 from the centre for a radius of
    // 11.2.
    const qreal angle = qDegreesToRadians(22.5 + 45.0 * i);
    const QPointF point(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
    if (i == 0)
      path.moveTo(point);
    else
      path.lineTo(point);
  }
  path.closeSubpath();
  return path;
}

// half measures from the centre to the end of each stroke along x and y, before the round caps are
// added.
QPainterPath xmarkLines(QPointF centre, qreal half, qreal width = lineWidth) {
  return united({lines({{centre.x() - half, centre.y() - half}, {centre.x() + half, centre.y() + half}}, width),
                 lines({{centre.x() + half, centre.y() - half}, {centre.x() - half, centre.y() + half}}, width)});
}

// A triangle with softened corners, standing on its base.
QPainterPath softTriangle() {
  const QPainterPath corners = closedPolygon({{12, 3.6}, {21.2, 19.8}, {2.8, 19.8}});
  // The round-joined stroke adds 1.2 all round and softens the corners, so the base drawn at 19.8
  // reaches down to 21.
  return corners.united(stroked(corners, 2.4));
}

QPainterPath shield() {
  QPainterPath path;
  path.moveTo(12, 2.2);
  path.lineTo(20, 5.2);
  path.lineTo(20, 11.2);
  // The two curves mirror each other about x = 12 (16.6 against 7.4, 20 against 4); change them as
  // a pair to keep the shield symmetrical.
  path.cubicTo(20, 16.4, 16.6, 19.9, 12, 21.8);
  path.cubicTo(7.4, 19.9, 4, 16.4, 4, 11.2);
  path.lineTo(4, 5.2);
  path.closeSubpath();
  return path.united(stroked(path, 1.2));
}

QPainterPath eyeOutline() {
  QPainterPath path;
  path.moveTo(2.2, 12);
  path.cubicTo(5, 7, 8.4, 5, 12, 5);
  path.cubicTo(15.6, 5, 19, 7, 21.8, 12);
  path.cubicTo(19, 17, 15.6, 19, 12, 19);
  path.cubicTo(8.4, 19, 5, 17, 2.2, 12);
  path.closeSubpath();
  return path;
}

QPainterPath eye() { return united({stroked(eyeOutline(), 1.9), disc({12, 12}, 3.3)}); }

QPainterPath eyeSlash() {
  const QPainterPath slash = polyline({{4, 3.5}, {20, 20.5}});
  // The wide channel must be cut before the slash is added, or it would remove the slash too.
  // Widths of 5.2 and 2 leave a clear gap of 1.6 on each side of the slash.
  return eye().subtracted(stroked(slash, 5.2)).united(stroked(slash, 2));
}

QPainterPath monitor() {
  return united({frame(QRectF(2.5, 3.5, 19, 13), 2.2, 1.9), lines({{12, 16.5}, {12, 20}}, 1.9),
                 lines({{7.5, 20.2}, {16.5, 20.2}}, 1.9)});
}

QPainterPath displayArrowDown() {
  return united({monitor(), lines({{12, 6.2}, {12, 13}}, 1.8), lines({{9, 10.2}, {12, 13.2}, {15, 10.2}}, 1.8)});
}

// Our raised hand: a palm, four fingers and a thumb, one solid shape.
QPainterPath raisedHand() {
  QPainterPath hand = rounded(QRectF(5.2, 10.6, 13.4, 12), 4.2);
  const qreal fingerWidth = 2.9;
  const qreal tops[] = {5.0, 2.6, 3.1, 5.0};
  for (int i = 0; i < 4; ++i) {
    const qreal x = 5.2 + i * 3.55;
    // Fingers 2.9 wide at steps of 3.55 leave gaps of 0.65. Each runs down to y = 16, well inside
    // the palm that starts at 10.6, so the union shows no seam.
    hand = hand.united(rounded(QRectF(x, tops[i], fingerWidth, 16 - tops[i]), fingerWidth / 2));
  }
  QTransform thumb;
  thumb.translate(17.3, 14.9);
  thumb.rotate(-42);
  // QTransform applies the last call first: the thumb is turned about its own origin, near its
  // root, and then moved to the side of the palm. With y downwards, -42 degrees points it up and
  // to the right.
  return hand.united(thumb.map(rounded(QRectF(-0.6, -1.5, 6.6, 3.0), 1.5)));
}

// A hand pointing up with one finger, a tap ring about the fingertip.
QPainterPath tapHand() {
  QPainterPath hand = rounded(QRectF(9.4, 6.4, 3.2, 11), 1.6);                 // index finger
  hand = hand.united(rounded(QRectF(8.2, 12.6, 11, 9.4), 3.4));                 // palm and folded fingers
  hand = hand.united(rounded(QRectF(12.4, 11.2, 2.8, 4.5), 1.4));               // middle knuckle
  hand = hand.united(rounded(QRectF(15.0, 11.8, 2.8, 4.2), 1.4));               // ring knuckle
  QTransform thumb;
  thumb.translate(9.4, 16.6);
  thumb.rotate(-140);
  hand = hand.united(thumb.map(rounded(QRectF(-0.6, -1.4, 5.2, 2.8), 1.4)));  // thumb to the left
  // Runs from 15 to 165 degrees about the fingertip, so the ring is open towards the hand below
  // it.
  const QPainterPath ripple = stroked(arc({11, 6.4}, 4.6, 15, 150), 1.6);
  return hand.united(ripple.subtracted(rounded(QRectF(8.6, 5.4, 4.8, 8), 2)));
}

QPainterPath keyboard() {
  QPainterPath result = frame(QRectF(1.8, 5.5, 20.4, 13), 2.2, 1.8);
  for (int i = 0; i < 5; ++i) result = result.united(rounded(QRectF(4.6 + i * 3.3, 8.3, 1.9, 1.9), 0.5));
  // The second row starts half a step further in: 4.6 + 3.3 / 2 = 6.25, so its four keys sit
  // between the five above.
  for (int i = 0; i < 4; ++i) result = result.united(rounded(QRectF(6.25 + i * 3.3, 11.3, 1.9, 1.9), 0.5));
  return result.united(lines({{8, 15.4}, {16, 15.4}}, 1.7));
}

QPainterPath grid(int columns, int rows, qreal cell, qreal gap, bool filled) {
  // Centres the block in the 24-unit grid: three columns of 6.2 with gaps of 1.2 are 21 wide and
  // start at 1.5.
  const qreal left = (24 - (columns * cell + (columns - 1) * gap)) / 2;
  const qreal top = (24 - (rows * cell + (rows - 1) * gap)) / 2;
  QPainterPath result;
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const QRectF box(left + column * (cell + gap), top + row * (cell + gap), cell, cell);
      // An outlined cell is inset by 0.8, half its line width of 1.6, so that the stroke stays
      // inside the cell and does not eat into the gap.
      result = result.united(filled ? rounded(box, 1.2) : frame(box.adjusted(0.8, 0.8, -0.8, -0.8), 1.0, 1.6));
    }
  }
  return result;
}

QPainterPath rectangleStack() {
  return united({frame(QRectF(3, 9, 18, 12), 2, 1.8), lines({{5.5, 5.8}, {18.5, 5.8}}, 1.8),
                 lines({{8, 2.8}, {16, 2.8}}, 1.8)});
}

QPainterPath menubarDock() {
  return united({frame(QRectF(2.2, 3.5, 19.6, 17), 2.4, 1.8), rounded(QRectF(3, 4.3, 18, 3.6), 1.2),
                 rounded(QRectF(7, 15.2, 10, 2.8), 1.4)});
}

QPainterPath magnifier() {
  // The handle starts about 6.5 from the lens centre, inside the ring's band of 5.15 to 7.25, so
  // the two join without a gap.
  return united({ring({10.2, 10.2}, 6.2, 2.1), lines({{14.8, 14.8}, {20.4, 20.4}}, 2.6)});
}

// Switching between windows: two windows apart on a diagonal, and two arrows turning each into the
// other's place.
QPainterPath windowsSwap() {
  const auto window = [](const QRectF &box) {
    return united({frame(box, 2, 1.8), lines({{box.left() + 1, box.top() + 3}, {box.right() - 1, box.top() + 3}}, 1.5)});
  };
  // The arrows: over the top right from the back window down to the front one, and under the
  // bottom left from the front window up to the back one.
  return united({window({2, 2.5, 11, 8}), window({11, 13.5, 11, 8}), arrowArc({15, 12.5}, 6, 90, -72, 1.7, 2.8),
                 arrowArc({9, 11.5}, 6, 270, -72, 1.7, 2.8)});
}

QPainterPath cameraViewfinder() {
  QPainterPath result = united({lines({{2.8, 8}, {2.8, 2.8}, {8, 2.8}}, 1.8), lines({{16, 2.8}, {21.2, 2.8}, {21.2, 8}}, 1.8),
                                lines({{2.8, 16}, {2.8, 21.2}, {8, 21.2}}, 1.8),
                                lines({{16, 21.2}, {21.2, 21.2}, {21.2, 16}}, 1.8)});
  const QPainterPath body = rounded(QRectF(6.6, 8.4, 10.8, 8.6), 1.8).united(rounded(QRectF(9.6, 7, 4.8, 3), 1));
  // The lens hole is cut from the body first and the smaller disc added afterwards, which leaves a
  // clear ring 1.3 wide; in the other order the cut would remove the disc.
  return result.united(body.subtracted(disc({12, 12.8}, 2.6))).united(disc({12, 12.8}, 1.3));
}

QPainterPath lockFilled() {
  QPainterPath shackle;
  shackle.moveTo(8, 11);
  shackle.lineTo(8, 7.8);
  // Starts at (8, 7.8), where the line before it ended, and turns clockwise over the top to (16,
  // 7.8). A positive sweep would dip below instead.
  shackle.arcTo(QRectF(8, 3.8, 8, 8), 180, -180);
  shackle.lineTo(16, 11);
  const QPainterPath body = rounded(QRectF(5, 10.2, 14, 11), 2.4);
  // The shackle's flat ends at y = 11 lie inside the body, which starts at 10.2. The keyhole is
  // cut after the union so that it goes through the joined shape.
  return cut(stroked(shackle, 2.2, Qt::FlatCap).united(body), {disc({12, 14.6}, 1.6), lines({{12, 14.6}, {12, 18}}, 1.5)});
}

QPainterPath macWindow() {
  return united({frame(QRectF(2.2, 3.8, 19.6, 16.4), 2.4, 1.8), lines({{2.6, 8.6}, {21.4, 8.6}}, 1.6),
                 disc({5.3, 6.25}, 0.85), disc({7.8, 6.25}, 0.85), disc({10.3, 6.25}, 0.85)});
}

QPainterPath power() {
  // From 125 degrees a sweep of 290 ends at 415, that is 55, leaving a gap of 70 degrees centred
  // on the top, where the bar passes through.
  return united({stroked(arc({12, 13}, 7.6, 125, 290), 2.1), lines({{12, 3}, {12, 11.4}}, 2.1)});
}

QPainterPath personCircle() {
  QPainterPath shoulders;
  shoulders.moveTo(6.4, 18.4);
  shoulders.cubicTo(7.6, 15.6, 9.6, 14.4, 12, 14.4);
  shoulders.cubicTo(14.4, 14.4, 16.4, 15.6, 17.6, 18.4);
  // The shoulder curve's ends lie about 8.5 from the centre, close enough to the ring's inner edge
  // at 8.7 for the strokes to merge.
  return united({ring({12, 12}, 9.6, 1.8), ring({12, 9.6}, 3.2, 1.8), stroked(shoulders, 1.8)});
}

QPainterPath doorArrowRight() {
  QPainterPath door;
  door.moveTo(13.5, 7.5);
  door.lineTo(13.5, 4.8);
  door.quadTo(13.5, 3, 11.7, 3);
  door.lineTo(5, 3);
  door.quadTo(3.2, 3, 3.2, 4.8);
  door.lineTo(3.2, 19.2);
  door.quadTo(3.2, 21, 5, 21);
  door.lineTo(11.7, 21);
  door.quadTo(13.5, 21, 13.5, 19.2);
  // The path is left open on purpose of the arrow: closing it would draw the door's edge from y =
  // 16.5 up to 7.5, across the shaft at y = 12.
  door.lineTo(13.5, 16.5);
  return united({stroked(door, 1.8), lines({{8.8, 12}, {20.8, 12}}, 1.9), lines({{17.2, 8.4}, {20.8, 12}, {17.2, 15.6}}, 1.9)});
}

QPainterPath wrenchAndScrewdriver() {
  // The wrench, bottom left to top right, its open jaw at the top.
  QPainterPath wrench = lines({{4.6, 19.4}, {14, 10}}, 3.2);
  // The jaw is cut after the head has joined the shaft; its slot starts at the head's centre and
  // runs out past the upper right edge, which opens the head on that side.
  wrench = wrench.united(disc({16.2, 7.8}, 4.4)).subtracted(lines({{16.2, 7.8}, {21.5, 2.5}}, 3.4));
  // The screwdriver, top left to bottom right: a thin shaft, then a thick handle.
  const QPainterPath shaft = lines({{4, 4}, {12.6, 12.6}}, 1.9);
  const QPainterPath handle = lines({{14.4, 14.4}, {19.4, 19.4}}, 4.6);
  const QPainterPath tip = rounded(QRectF(2.6, 2.6, 3, 3), 0.6);
  return united({wrench, shaft, handle, tip});
}

QPainterPath radioWaves() {
  QPainterPath result = disc({12, 12}, 2.3);
  for (const qreal radius : {5.6, 9.6}) {
    result = result.united(stroked(arc({12, 12}, radius, -42, 84), 1.9));
    // The left arcs mirror the right ones: 138 to 222 degrees is 180 plus or minus 42, as -42 to
    // 42 is about 0.
    result = result.united(stroked(arc({12, 12}, radius, 138, 84), 1.9));
  }
  return result;
}

QPainterPath sliders() {
  const struct {
    qreal y;
    qreal knob;
  } rows[] = {{5.5, 15.5}, {12, 8}, {18.5, 13.5}};
  QPainterPath result;
  for (const auto &row : rows) {
    const QPainterPath track = lines({{2.8, row.y}, {21.2, row.y}}, 1.7);
    // The track is cleared to 3.6 around the knob, whose ring reaches 3.15, so a gap of 0.45 shows
    // on both sides and the line does not run through the hollow knob.
    result = result.united(track.subtracted(disc({row.knob, row.y}, 3.6))).united(ring({row.knob, row.y}, 2.3, 1.7));
  }
  return result;
}

QPainterPath copyDocuments() {
  const QRectF back(3.2, 2.8, 11.6, 14.6);
  const QRectF front(9.2, 6.6, 11.6, 14.6);
  // The front sheet is only an outline, so the back one would show through it. Cutting away the
  // front's rectangle grown by 1.6 hides that part and leaves a gap of 0.7 outside the front's
  // line, which itself reaches 0.9 out.
  return united({frame(back, 2.2, 1.8).subtracted(rounded(front.adjusted(-1.6, -1.6, 1.6, 1.6), 3)),
                 frame(front, 2.2, 1.8)});
}

QPainterPath arrowDown() {
  return united({lines({{12, 6.4}, {12, 16.6}}, 2.1), lines({{7.8, 12.6}, {12, 16.8}, {16.2, 12.6}}, 2.1)});
}

QPainterPath infoMark() { return united({lines({{12, 10.8}, {12, 17}}, 2.2), disc({12, 7.3}, 1.4)}); }

QPainterPath checkMark(qreal width) { return lines({{7.2, 12.4}, {10.6, 15.8}, {16.8, 8.6}}, width); }

QPainterPath circlePath() {
  // The second arrow is the first after half a turn (160 - 180 = -20), so change both together to
  // keep the glyph balanced.
  return united({arrowArc({12, 12}, 8.4, 160, -125, 2.0), arrowArc({12, 12}, 8.4, -20, -125, 2.0)});
}

using Builder = std::function<QPainterPath()>;

const QHash<QString, QPainterPath> &outlines() {
  // A function-local static: C++ runs the initialiser once, on the first call, even when threads
  // race. That call pays for building all the glyphs, not just the one asked for.
  static const QHash<QString, QPainterPath> set = [] {
    // A new glyph needs a row here. Names must be unique, because QHash::insert replaces an
    // earlier entry of the same name without notice.
    const std::pair<const char *, Builder> builders[] = {
        {"arrow.clockwise", [] { return arrowArc({12, 12.6}, 8, 25, -300, 2.1, 3.9); }},
        {"arrow.down.circle", [] { return united({ring({12, 12}, 9.6, 1.8), arrowDown()}); }},
        {"arrow.down.circle.fill", [] { return cut(disc({12, 12}, 10), {arrowDown()}); }},
        {"checkmark", [] { return lines({{4.5, 12.5}, {9.5, 17.5}, {19.5, 6.5}}, 2.4); }},
        {"checkmark.circle.fill", [] { return cut(disc({12, 12}, 10), {checkMark(2.2)}); }},
        {"arrow.triangle.2.circlepath", circlePath},
        {"camera.viewfinder", cameraViewfinder},
        {"chevron.down", [] { return lines({{5, 8.5}, {12, 15.5}, {19, 8.5}}, 2.4); }},
        {"chevron.right", [] { return lines({{8.5, 5}, {15.5, 12}, {8.5, 19}}, 2.4); }},
        {"chevron.up", [] { return lines({{5, 15.5}, {12, 8.5}, {19, 15.5}}, 2.4); }},
        {"display", monitor},
        {"display.and.arrow.down", displayArrowDown},
        {"doc.on.doc", copyDocuments},
        {"dot.radiowaves.left.and.right", radioWaves},
        {"ellipsis.circle",
         [] { return united({ring({12, 12}, 9.6, 1.8), disc({7.6, 12}, 1.45), disc({12, 12}, 1.45), disc({16.4, 12}, 1.45)}); }},
        {"exclamationmark.arrow.circlepath",
         [] { return united({circlePath(), exclamation(12, 7.4, 12.8, 16.4, 2.4)}); }},
        {"exclamationmark.circle.fill",
         [] { return withExclamationCut(disc({12, 12}, 10), 6.6, 13, 16.8); }},
        {"exclamationmark.octagon.fill", [] { return withExclamationCut(octagon({12, 12}, 11.2), 6.6, 13, 16.8); }},
        {"exclamationmark.shield.fill", [] { return withExclamationCut(shield(), 6.8, 12.6, 16.2); }},
        {"exclamationmark.triangle", [] { return united({stroked(closedPolygon({{12, 3.6}, {21.2, 19.8}, {2.8, 19.8}}), 1.9),
                                                         exclamation(12, 9.2, 13.8, 16.8, 2.0)}); }},
        {"exclamationmark.triangle.fill", [] { return withExclamationCut(softTriangle(), 9, 13.6, 16.9); }},
        {"eye", eye},
        {"eye.slash", eyeSlash},
        {"hand.raised.fill", raisedHand},
        {"hand.tap.fill", tapHand},
        {"info.circle", [] { return united({ring({12, 12}, 9.6, 1.8), infoMark()}); }},
        {"keyboard", keyboard},
        {"lock.fill", lockFilled},
        {"macwindow", macWindow},
        {"magnifyingglass", magnifier},
        {"menubar.dock.rectangle", menubarDock},
        {"person.crop.circle", personCircle},
        {"power", power},
        {"rectangle.portrait.and.arrow.right", doorArrowRight},
        {"rectangle.stack", rectangleStack},
        {"rectangle.2.swap", windowsSwap},
        {"slider.horizontal.3", sliders},
        {"square.grid.3x2", [] { return grid(3, 2, 6.2, 1.2, false); }},
        {"square.grid.3x3.fill", [] { return grid(3, 3, 5.6, 1.6, true); }},
        {"wrench.and.screwdriver.fill", wrenchAndScrewdriver},
        {"xmark", [] { return xmarkLines({12, 12}, 6.2, 2.3); }},
        {"xmark.circle", [] { return united({ring({12, 12}, 9.6, 1.8), xmarkLines({12, 12}, 3.4, 1.9)}); }},
        {"xmark.circle.fill", [] { return cut(disc({12, 12}, 10), {xmarkLines({12, 12}, 3.6, 2.1)}); }},
        {"xmark.octagon",
         [] { return united({stroked(octagon({12, 12}, 10), 1.8), xmarkLines({12, 12}, 3.4, 1.9)}); }},
        {"xmark.octagon.fill", [] { return cut(octagon({12, 12}, 11.2), {xmarkLines({12, 12}, 3.6, 2.1)}); }},
    };
    QHash<QString, QPainterPath> built;
    for (const auto &[name, build] : builders) {
      // Simplified once, with the fill rule the path operations chose, so holes stay holes.
      built.insert(QString::fromLatin1(name), build().simplified());
    }
    return built;
  }();
  return set;
}

}  // namespace

// The name must match exactly, including case. An unknown name gives null, so callers have to test
// the result before using it.
const QPainterPath *TolvaneGlyphSet::outline(const QString &name) {
  const auto &set = outlines();
  const auto found = set.constFind(name);
  return found == set.constEnd() ? nullptr : &found.value();
}

QStringList TolvaneGlyphSet::names() {
  QStringList result = outlines().keys();
  // QHash returns its keys in no defined order; sorting makes the list the same from run to run.
  std::sort(result.begin(), result.end());
  return result;
}

}  // namespace TolvaneDesign
