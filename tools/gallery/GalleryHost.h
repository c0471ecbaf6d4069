/*
 * Acts as the gallery's host for one photograph, converted to 8-bit RGB. It reports a single file
 * with ID 0 and a layer area the size of the photo, or no file and an empty area when the photo is
 * null. Pixel reads hand back a smoothly scaled copy of the photo, three bytes per pixel. Colour
 * conversion goes to TWColor's default converter.
 */
#pragma once
// The gallery's host: one photograph held as a QImage, answering the navigator's reads.

#include "filter/IHostAdapter.h"

#include "imaging/qt/TWColor.h"

#include <QImage>

class GalleryHost : public IHostAdapter
{
public:
    // Converting to RGB888 makes every row three bytes per pixel, which matches the organization
    // reported below and the byte offsets used in the copy.
    GalleryHost(const QImage& photo, int mode) : photo(photo.convertToFormat(QImage::Format_RGB888)), mode(mode) {}

    int launchMode() override { return mode; }
    IntRect GetLayerArea() override
    {
        return photo.isNull() ? IntRect() : IntRect(0, 0, photo.width(), photo.height());
    }
    void ConvertColor(ColorSpace from, const short* in, ColorSpace to, short* out) override
    {
        TWColor::DefaultConvertColor(from, in, to, out);
    }
    int GetCurrentFile() override { return photo.isNull() ? -1 : 0; }
    int NumberOfFiles() override { return photo.isNull() ? 0 : 1; }
    QList<int> GetAllIDs() override { return photo.isNull() ? QList<int>{} : QList<int>{0}; }
    FilterParametersMap GetParametersMap(int) const override { return {}; }
    QString GetFileName(int) override { return QString(); }
    PixelOrganization GetInputOrganization(std::shared_ptr<TWImageBuffer>) override
    {
        return PixelOrganization(PixelOrganization::kColorSpaceRGB, 3, false);
    }
    TWResult ReadScaledInputPixels(Image<unsigned char>& image, const Vector2<int>& size, bool) override
    {
        // Scales to exactly the requested size, ignoring the aspect ratio. Then only the columns
        // and rows of image.Rect() are copied, three bytes per column.
        const QImage scaled = photo.scaled(size.x, size.y, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const IntRect r = image.Rect();
        for (int y = r.top; y < r.bottom; ++y) {
            const uchar* line = scaled.constScanLine(y);
            std::copy(line + r.left * 3, line + r.right * 3, image.RowAddress(y));
        }
        return TWResult_Success;
    }

private:
    QImage photo;
    int mode;
};
