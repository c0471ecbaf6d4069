#pragma once
// What the controls need of the editor window, which links the controls library and so cannot
// be seen from it: FilterWindow implements this interface (and so exposes the flag below under
// its own name, FilterWindow::StopPropagatingSettings). Tests use a fake.
//
// GUI thread only.

class QGraphicsView;

class IControlWindow
{
public:
    virtual ~IControlWindow() = default;

    // The first view of the window's preview scene (its viewport maps screen positions into
    // scene coordinates; the scene rectangle is the output image at 1:1, from (0, 0)); null
    // while there is none.
    virtual QGraphicsView* FirstPreviewView() const = 0;

    // True exactly while a control's colour dialog runs: the window's background refresh of
    // the other batch images' thumbnails takes no image meanwhile.
    static inline bool StopPropagatingSettings = false;
};
