/*
 * Turns mouse, keyboard and typed values into edits of one channel of a ToneCurve, and paints the
 * curves over a grid. A press grabs the nearest point within the hit radius or adds one. Each
 * later move removes the selected point and adds it again at the pointer's input, so a point
 * changes its input by being replaced. dx and dy keep the pointer's offset from the grabbed point,
 * and endPoint, fixed at the press, decides whether leaving the widget deletes the point. Pointer
 * positions pass through Mirrored() and drawing goes through ToWidgetSpace(); both read the shared
 * CanvasBar::Pigment flag.
 */
#include "controls/CurveCanvas.h"

#include "filter/params/ToneCurve.h"

#include <QCursor>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {

inline float Clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// Channel 0 is drawn white; channels 1 to 3 are drawn red, green and blue.
QColor ChannelColour(int n)
{
    switch (n) {
    case 1:
        return Qt::red;
    case 2:
        return Qt::green;
    case 3:
        return Qt::blue;
    default:
        return Qt::white;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
CanvasBar::CanvasBar(QWidget* parent) : QWidget(parent)
{
    // Building any bar puts the shared flag back to false, which affects every canvas and bar.
    Pigment = false;
}

void CanvasBar::mouseReleaseEvent(QMouseEvent* event)
{
    // Any button's release flips the static flag for the whole application, not only for this bar.
    Pigment = !Pigment;
    emit clicked();
    event->accept();
}

void CanvasBar::paintEvent(QPaintEvent*)
{
    const int W = width(), H = height();
    // The gradient runs along the bar's longer side. A wide bar goes from its right edge (stop 0)
    // to its left; a tall bar goes from top (stop 0) to bottom. With Pigment false, stop 0 is
    // white, so the bar is white on the right or at the top.
    QLinearGradient gradient = W > H ? QLinearGradient(W, H / 2, 0, H / 2) : QLinearGradient(W / 2, 0, W / 2, H);
    gradient.setColorAt(0, Pigment ? Qt::black : Qt::white);
    gradient.setColorAt(1, Pigment ? Qt::white : Qt::black);
    QPainter painter(this);
    painter.setBrush(gradient);
    painter.setPen(Qt::black);
    painter.drawRect(0, 0, W - 2, H - 2);
}

// ---------------------------------------------------------------------------------------------
CurveCanvas::CurveCanvas(QWidget* parent, bool blackAndWhite, int size)
    : QWidget(parent), blackAndWhite(blackAndWhite), S(size)
{
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

// Example with S = 230 and the flag clear: a = 0.5, b = 0.25 gives x = floor(115 + 2.5) = 117 and
// y = floor(232 - 57.5 + 0.5) = 175. With the flag set, x = floor(232 - 115 + 0.5) = 117 and y =
// floor(57.5 + 2.5) = 60.
QPoint CurveCanvas::ToWidgetSpace(float a, float b) const
{
    int x, y;
    if (CanvasBar::Pigment) {
        x = static_cast<int>(std::floor((S + 2) - a * S + 0.5));
        y = static_cast<int>(std::floor(b * S + 2 + 0.5));
    } else {
        x = static_cast<int>(std::floor(a * S + 2 + 0.5));
        y = static_cast<int>(std::floor((S + 2) - b * S + 0.5));
    }
    return QPoint(std::clamp(x, 2, width() - 2), std::clamp(y, 2, height() - 2));
}

// With the flag set, the pointer is reflected through the widget's centre. The code after this can
// then keep using the unflipped mapping, input x/W and output 1 - y/H.
QPoint CurveCanvas::Mirrored(const QPoint& p) const
{
    return CanvasBar::Pigment ? QPoint(width() - 1 - p.x(), height() - 1 - p.y()) : p;
}

// Point centres come from the widget size (W*input, H*(1 - output)), not from ToWidgetSpace(). A
// square test with side 2r comes before the square root. Example in a 234-pixel widget: a point at
// (0.5, 0.5) sits at (117,117). A pointer at (123,125) gives ex = -6, ey = -8 and a distance of
// 10, which is not below r = 10, so it is no hit.
float CurveCanvas::HitTest(const QPoint& p) const
{
    if (!curve)
        return -1.0f;
    const float r = hitRadius;
    float best = 2 * r;
    float hit = -1.0f;
    const float W = width(), H = height();
    for (const auto& [input, point] : curve->GetControlPoints(channel)) {
        const float ex = W * input - p.x();
        const float ey = H * (1.0f - point.output) - p.y();
        if (std::fabs(ex) < r && std::fabs(ey) < r) {
            const float distance = std::sqrt(ex * ex + ey * ey);
            if (distance < r && distance < best) {  // strictly nearer: the lower input keeps a tie
                best = distance;
                hit = input;
            }
        }
    }
    return hit;
}

float CurveCanvas::Selected() const
{
    return curve ? curve->GetSelectedInput(channel) : -1.0f;
}

// Uses exact float equality, so a candidate input matches only if it is computed to the same bits
// as the stored key. Needs curve to be set.
bool CurveCanvas::PointAt(float input) const
{
    for (const auto& [x, point] : curve->GetControlPoints(channel))
        if (x == input)
            return true;
    return false;
}

// Returns 0 when no point has this input. Needs curve to be set.
float CurveCanvas::OutputAt(float input) const
{
    for (const auto& [x, point] : curve->GetControlPoints(channel))
        if (x == input)
            return point.output;
    return 0.0f;
}

// changeOutput() passes the same value for s and t, so only the output changes. Removal here
// passes false, whereas the deletions in this file pass true.
void CurveCanvas::MovePoint(float s, float t, float o)
{
    curve->RemoveControlPoint(channel, s, false);
    curve->AddControlPoint(channel, t, ToneCurveControlPoint(o));
    curve->SelectControlPoint(channel, t);
}

// ---------------------------------------------------------------------------------------------
void CurveCanvas::mousePressEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || !curve) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint p = Mirrored(event->position().toPoint());
    const int W = width(), H = height();
    const float hit = HitTest(p);
    if (hit != -1.0f) {
        curve->SelectControlPoint(channel, hit);
        const float o = curve->SampleRaw(channel, hit);
        // dx and dy hold the pointer's offset from the grabbed point, which mouseMoveEvent adds
        // back so the point does not jump. Example, 234-pixel widget: a point at (0.5, 0.5) and a
        // press at (120,113) give dy = 113 - 117 = -4 and dx = 117 - 120 = -3. A move to the same
        // spot then gives n = 117/234 = 0.5 and v = (234 - 113 - 4)/234 = 0.5.
        dy = static_cast<int>(p.y() - H * (1.0f - o));
        dx = static_cast<int>(W * hit - p.x());
        dragging = true;
        emit selectionChanged(true);
        update();
    } else if (curve->GetControlPointCount(channel) < MaxPoints) {
        // Example, 234-pixel widget: a press at (117,58) gives input 0.5 and output 1 - 58/234 ≈
        // 0.752.
        const float input = Clamp01(static_cast<float>(p.x()) / W);
        const float output = Clamp01(1.0f - static_cast<float>(p.y()) / H);
        dx = dy = 0;
        curve->AddControlPoint(channel, input, ToneCurveControlPoint(output));
        curve->SelectControlPoint(channel, input);
        dragging = true;
        emit curveChanged();
        emit selectionChanged(true);
        update();
    }
    if (dragging) {
        const float s = Selected();
        const auto points = curve->GetControlPoints(channel);
        // Computed once per press: whether the grabbed point is the channel's first or last point
        // by input.
        endPoint = !points.empty() && (s == points.front().first || s == points.back().first);
        if (s != -1.0f)
            emit mouseMoved(s, curve->SampleRaw(channel, s), true, false);
    }
    event->accept();
}

void CurveCanvas::mouseMoveEvent(QMouseEvent* event)
{
    QToolTip::hideText();
    if (!curve) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const QPoint raw = event->position().toPoint();
    const QPoint p = Mirrored(raw);
    const QPoint global = event->globalPosition().toPoint();
    // direction is the sign (-1, 0 or 1) of the horizontal screen movement. Screen coordinates are
    // used because QCursor::setPos takes them and widget positions may be mirrored.
    direction = std::clamp(global.x() - lastGlobal.x(), -1, 1);
    lastGlobal = global;
    const bool inside = rect().contains(raw);
    const float W = width(), H = height();

    // An end point dragged outside still follows the pointer, because n and v are clamped to 0..1.
    if (dragging && (inside || endPoint)) {
        const float s = Selected();
        const float n = Clamp01((p.x() + dx) / W);
        const float v = Clamp01((H - p.y() + dy) / H);
        // n != s keeps the point's own input from counting as a collision. A purely vertical move
        // has direction 0, so the cursor is not pushed.
        if (n != s && PointAt(n)) {
            // Two points never share an input: the pointer is pushed on in its direction.
            if (inside)
                QCursor::setPos(global.x() + direction, global.y());
            QWidget::mouseMoveEvent(event);
            return;
        }
        // s is -1 when an earlier outside move removed the point. On re-entry the point is then
        // added again at the pointer.
        if (s != -1.0f)
            curve->RemoveControlPoint(channel, s, false);
        curve->AddControlPoint(channel, n, ToneCurveControlPoint(v));
        curve->SelectControlPoint(channel, n);
        emit mouseMoved(n, curve->SampleRaw(channel, n), true, false);
        update();
        emit curveChanged();
        emit selectionChanged(true);
    }
    // The removal clears the selection, so later outside moves find s == -1 and do nothing more.
    // dragging stays true.
    if (dragging && !inside && !endPoint) {
        const float s = Selected();
        if (s != -1.0f) {
            emit selectionChanged(false);
            curve->RemoveControlPoint(channel, s, true);
            emit curveChanged();
            update();
        }
    }
    // The readout uses the S-based drawing mapping with its 2-pixel inset, not x/W. Example with S
    // = 230: x = 2 reads 0 and x = 232 reads 1. Values are floored at 0 but not capped at 1.
    if (Selected() == -1.0f) {
        const float x = std::max(0.0f, (p.x() - 2.0f) / S);
        const float y = std::max(0.0f, (S + 2.0f - p.y()) / S);
        emit mouseMoved(x, y, inside, true);
    }
    setCursor(dragging || HitTest(p) != -1.0f ? Qt::CrossCursor : Qt::ArrowCursor);
    QWidget::mouseMoveEvent(event);
}

void CurveCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    // buttons() at a release no longer contains the released button, so this runs once the left
    // button is up.
    if (!(event->buttons() & Qt::LeftButton) && curve) {
        const bool inside = rect().contains(event->position().toPoint());
        const float s = Selected();
        // A middle point released outside is removed here if no outside move has removed it
        // already.
        if (dragging && !inside && !endPoint && s != -1.0f) {
            curve->RemoveControlPoint(channel, s, true);
            emit selectionChanged(false);
            emit curveChanged();
            update();
        }
        // Each drag yields exactly one undo step, however many moves it had.
        if (dragging)
            emit AddUndoStep();
        if (Selected() != -1.0f)
            emit selectionChanged(true);
        dragging = false;
        endPoint = false;
    }
    QWidget::mouseReleaseEvent(event);
    setMouseTracking(true);
}

void CurveCanvas::keyPressEvent(QKeyEvent* event)
{
    // Ignored while dragging, so the grabbed point cannot vanish mid-drag.
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && !dragging) {
        deleteSelectedPoint();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool CurveCanvas::event(QEvent* e)
{
    // The readout is cleared only without a selection; a selected point's values stay.
    if (e->type() == QEvent::Leave && Selected() == -1.0f)
        emit mouseMoved(-1.0f, -1.0f, false, true);
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        // help->pos() is in widget coordinates and is mirrored like a press. Returning true
        // consumes the event.
        const bool overPoint = HitTest(Mirrored(help->pos())) != -1.0f;
        QToolTip::showText(help->globalPos(), overPoint
                                                  ? tr("Drag this point to reposition it or to remove it from the curve")
                                                  : tr("Add or remove control points to shape the custom curve"));
        return true;
    }
    return QWidget::event(e);
}

// ---------------------------------------------------------------------------------------------
void CurveCanvas::changeInput(double d)
{
    if (!curve)
        return;
    // d is a percentage. Example: 37.5 gives t = 0.375, and -5 gives t = 0 with outOfRange set,
    // which re-reports the point at its clamped input.
    const double c = std::clamp(d, 0.0, 100.0);
    const float t = static_cast<float>(c / 100.0);
    const bool outOfRange = d < 0.0 || d > 100.0;
    const float s = Selected();
    if (t == s) {
        if (outOfRange)
            emit mouseMoved(t, curve->SampleRaw(channel, t), true, false);
        return;
    }
    if (s == -1.0f)
        return;
    const float output = OutputAt(s);
    if (!PointAt(t)) {
        MovePoint(s, t, output);
        if (outOfRange)
            emit mouseMoved(t, curve->SampleRaw(channel, t), true, false);
        update();
        emit curveChanged();
        return;
    }
    // The typed input belongs to another point: one per cent above, else one below.
    float target = -1.0f;
    // Example: points at 0.40 and 0.41, with 0.2 selected and 40 typed. The input 0.41 is taken,
    // so the point moves to 0.39 if that is free. The bounds keep the candidate above below 1 and
    // the candidate below above 0.
    if (c < 99 && !PointAt(static_cast<float>((c + 1) / 100.0)))
        target = static_cast<float>((c + 1) / 100.0);
    else if (c > 1 && !PointAt(static_cast<float>((c - 1) / 100.0)))
        target = static_cast<float>((c - 1) / 100.0);
    // When both neighbours are taken, nothing moves and the selected point is re-reported
    // unchanged.
    if (target == -1.0f) {
        emit mouseMoved(s, curve->SampleRaw(channel, s), true, false);
        return;
    }
    MovePoint(s, target, output);
    emit mouseMoved(target, curve->SampleRaw(channel, target), true, false);
    update();
    emit curveChanged();
}

void CurveCanvas::changeOutput(double d)
{
    if (!curve)
        return;
    const float s = Selected();
    if (s == -1.0f)
        return;
    // Same input, new output. Example: 150 gives 1.0 and then re-reports the point.
    const float o = static_cast<float>(std::clamp(d, 0.0, 100.0) / 100.0);
    MovePoint(s, s, o);
    update();
    if (d < 0.0 || d > 100.0)
        emit mouseMoved(s, curve->SampleRaw(channel, s), true, false);
    emit curveChanged();
}

void CurveCanvas::deleteSelectedPoint()
{
    if (!curve)
        return;
    const float s = Selected();
    if (s == -1.0f)
        return;
    curve->RemoveControlPoint(channel, s, true);
    emit selectionChanged(false);
    emit curveChanged();
    update();
    // Each deletion is its own undo step.
    emit AddUndoStep();
}

// ---------------------------------------------------------------------------------------------
void CurveCanvas::paintEvent(QPaintEvent*)
{
    const int W = width(), H = height();
    QPainter painter(this);
    painter.fillRect(rect(), QColor(57, 57, 57));

    const QColor gridColour(72, 72, 72);
    painter.setPen(QPen(gridColour, 1));
    painter.setBrush(Qt::NoBrush);
    // Outlines from corner to corner (QPainter::drawRect covers width + 1 pixels with a 1-pixel pen).
    auto outline = [&painter](int x0, int y0, int x1, int y1) { painter.drawRect(x0, y0, x1 - x0, y1 - y0); };
    // Example with S = 230 and W = 234: m is 57, 114 and 171. Boxes from (2,2) to (m+1,m+1) and
    // from (m+2,m+2) to (230,230) meet on the diagonal, and their edges draw the quarter lines
    // without separate line calls.
    outline(2, 2, W - 4, H - 4);
    for (int i = 1; i <= 3; ++i) {
        const int m = i * (S / 4);
        outline(2, 2, m + 1, m + 1);
        outline(m + 2, m + 2, W - 4, H - 4);
    }

    if (curve) {
        // Channels are drawn from 3 down to 0, so channel 0 lies on top. When channel 0 is
        // current, a colour channel is drawn only if DefaultCurve(n) returns true.
        for (int n = 3; n >= 0; --n) {
            if (blackAndWhite && n != 0)
                continue;
            if (channel != 0 && n != channel)
                continue;
            if (channel == 0 && n != 0 && !curve->DefaultCurve(n))
                continue;
            const bool current = n == channel;
            painter.setRenderHint(QPainter::Antialiasing, false);
            if (current) {
                painter.setPen(QPen(gridColour, 1));
                painter.drawLine(ToWidgetSpace(0, 0), ToWidgetSpace(1, 1));
            }
            QPen pen(ChannelColour(n), current ? 2 : 1);
            painter.setPen(pen);
            painter.setRenderHint(QPainter::Antialiasing, current);
            // S samples at t = k/(S - 1) run from exactly 0 to exactly 1. Example: S = 230 gives
            // 230 points.
            QPolygon line(S);
            for (int k = 0; k < S; ++k) {
                const float t = static_cast<float>(k) / (S - 1);
                line[k] = ToWidgetSpace(t, curve->SampleRaw(n, t));
            }
            painter.drawPolyline(line);
            if (!current)
                continue;
            // Only the current channel gets the dotted second curve, drawn from Sample() instead
            // of SampleRaw().
            if (curve->HasSecondCurve(n)) {
                QPolygon adjusted(S);
                for (int k = 0; k < S; ++k) {
                    const float t = static_cast<float>(k) / (S - 1);
                    adjusted[k] = ToWidgetSpace(t, curve->Sample(n, t));
                }
                pen.setStyle(Qt::DotLine);
                painter.setPen(pen);
                painter.drawPolyline(adjusted);
            }
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setPen(QPen(Qt::white, 1));
            const float selected = curve->GetSelectedInput(n);
            for (const auto& [input, point] : curve->GetControlPoints(n)) {
                const QPoint centre = ToWidgetSpace(input, point.output);
                // The selected point is a hollow ring of radius 5; the other points are filled
                // dots of radius 3.
                if (input == selected) {
                    painter.setBrush(Qt::NoBrush);
                    painter.drawEllipse(QPointF(centre), 5.0, 5.0);
                } else {
                    painter.setBrush(Qt::white);
                    painter.drawEllipse(QPointF(centre), 3.0, 3.0);
                }
            }
        }
    }

    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::black, 1));
    outline(1, 1, W - 3, H - 3);
    // The outermost frame shows keyboard focus in the highlight colour.
    painter.setPen(QPen(hasFocus() ? palette().color(QPalette::Highlight) : QColor(Qt::black), 1));
    outline(0, 0, W - 2, H - 2);
}
