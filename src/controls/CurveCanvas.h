#pragma once
// The square canvas of the tone-curve control, on which the curve of one channel is shaped with
// the mouse, and the two gradient bars beside it.
//
// CurveCanvas works on the control's ToneCurve (not owned; set right after construction) and
// reports through its signals:
// - a press on a point grabs it (hit radius 10 pixels; of two equally near points the lower
//   input wins); a press on free canvas creates a point exactly there, selected, reported at
//   once with curveChanged() (a channel holds at most 25 points: a 26th is not created, but a
//   press on a point still grabs it);
// - a drag moves the grabbed point; a drag onto the input of another point is refused (the
//   pointer is pushed one pixel on); a middle point dragged out of the widget is removed at the
//   first outside move and created again at the pointer on re-entry; the first and the last
//   point (as grabbed) are never removed by dragging out and follow the clamped pointer;
// - the release of a drag asks for one undo step (AddUndoStep());
// - without a selection, mouseMoved() reports the pointer's position (read-only) for the value
//   fields; leaving the widget reports (-1, -1) so they go empty;
// - changeInput/changeOutput take typed per-cent values for the selected point; a typed input
//   that another point holds moves one per cent above it, else one below, else is refused;
// - keyboard: the canvas takes Tab focus; Delete or Backspace removes the selected point
//   (deleteSelectedPoint: one undo step; a channel never drops below two points).
//
// Geometry (S = 230, the widget S + 4 square): input a and output b are drawn at
// x = floor(a*S + 2.5), y = floor(S + 2 - b*S + 0.5), clamped to 2..W-2 and 2..H-2. The pointer
// maps back through the widget size: input x/W, output 1 - y/H. The process-wide orientation
// flag CanvasBar::Pigment flips both axes (input 1 at the left, output 1 at the bottom); the
// pointer is then mirrored first, to (W-1-x, H-1-y), for presses, drags, readout and tool tips.
//
// CanvasBar: the narrow gradient beside (output) and below (input) the canvas. Any mouse-button
// release on a bar toggles the orientation flag and emits clicked(); building a bar resets the
// flag to the normal orientation.
//
// GUI thread only.

#include <QPoint>
#include <QWidget>

class ToneCurve;

class CanvasBar : public QWidget
{
    Q_OBJECT
public:
    explicit CanvasBar(QWidget* parent = nullptr);

    // One flag for the whole application: set, both axes of every canvas and bar are flipped.
    static inline bool Pigment = false;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

class CurveCanvas : public QWidget
{
    Q_OBJECT
public:
    static constexpr int MaxPoints = 25;
    static constexpr int DefaultSize = 230;

    CurveCanvas(QWidget* parent, bool blackAndWhite, int size = DefaultSize);

    void SetCurve(ToneCurve* c) { curve = c; }
    void SetChannel(int c) { channel = c; }
    int Channel() const { return channel; }
    bool IsDragging() const { return dragging; }

    // Curve coordinates (0..1) to the widget pixel they are drawn at (orientation included).
    QPoint ToWidgetSpace(float input, float output) const;
    // The input of the control point under a (already mirrored) widget position; -1 for none.
    float HitTest(const QPoint& position) const;

signals:
    void curveChanged();
    void mouseMoved(float x, float y, bool selected, bool readOnly);
    void AddUndoStep();
    void selectionChanged(bool selected);

public slots:
    void changeInput(double d);
    void changeOutput(double d);
    void deleteSelectedPoint();

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPoint Mirrored(const QPoint& widgetPosition) const;
    float Selected() const;
    bool PointAt(float input) const;
    float OutputAt(float input) const;
    // Moves the selected point s to input t with output o and keeps it selected.
    void MovePoint(float s, float t, float o);

    float hitRadius = 10.0f;
    ToneCurve* curve = nullptr;
    int channel = 0;
    int dy = 0;
    int dx = 0;
    bool dragging = false;
    QPoint lastGlobal;
    int direction = 0;
    bool blackAndWhite = false;
    bool endPoint = false;
    int S = DefaultSize;
};
