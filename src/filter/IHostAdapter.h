#pragma once
// The interface through which the filter object, the preview, the renderer and the editor
// window reach the image source (the stand-alone image files or the plug-in host).
//
// Only the operations that the parameter model and the preset code use are declared here;
// the application shell completes the interface (geometry, pixel and mask reads, output
// writes, image list signals, launch mode, OK/Cancel slots) and implements it.
//
// Thread rule: the adapter lives on the GUI thread. ConvertColor is also called from render
// worker threads (through TWColor's conversion hook) and must be safe to call concurrently.

#include "filter/FilterParametersMap.h"
#include "imaging/ColorSpace.h"
#include "imaging/IntRect.h"

#include <QList>
#include <QObject>
#include <QString>

class IHostAdapter : public QObject
{
    Q_OBJECT
public:
    explicit IHostAdapter(QObject* parent = nullptr) : QObject(parent) {}
    ~IHostAdapter() override = default;

    // Converts one colour of four signed 16-bit components between colour spaces and writes
    // all four result components.
    virtual void ConvertColor(ColorSpace from, const short* in, ColorSpace to, short* out) = 0;
    // The rectangle of the layer being filtered.
    virtual IntRect GetLayerArea() = 0;
    // The identifiers of all images the host holds, in the host's order.
    virtual QList<int> GetAllIDs() = 0;
    // A copy of the parameters stored for an image.
    virtual FilterParametersMap GetParametersMap(int imageId) const = 0;
    // The index of the image being edited (-1 for none).
    virtual int GetCurrentFile() = 0;
    // The file name kept for an image index; empty for an index the adapter does not hold.
    virtual QString GetFileName(int index) = 0;
};
