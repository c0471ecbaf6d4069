#pragma once
// Texture-layer model: one layer laid over the photograph (border, light leak, dust and
// scratches) and ordered sets of layers sharing a texture folder.
//
// Text form of one layer, the value of 'TBLy', 'TDLy' and 'TLLy' — 13 fields joined by "*^*":
//   1 file name   2 blend mode   3 orientation mode   4 opacity   5 enabled   6 tiled
//   7 spare flag  8 spare number 1   9 spare number 2   10 invert brightness
//   11 flip horizontally   12 flip vertically   13 zoom
// Integers and flags are decimal (flags 1/0, read as "non-zero is true"), floats are %g with 6
// significant digits ("1", "0.6"). The older 9-field form (fields 1..9) reads with no flips, no
// inversion and zoom 1.
//
// Text form of a set (the previous version's 'LLly'): count, current layer, then per layer a
// flag piece "0" and its 13 fields, all joined by "*^*"; an empty set is "0".
//
// Reading never fails and never reads past the pieces it has: missing pieces leave fields
// unchanged, unreadable or non-finite numbers read as 0.
//
// The file name is kept as text; IsSafeFileName tells whether it is a plain name (no folder
// parts) and the texture reader refuses the others.
//
// Thread rule: the render engine's setup task reads the layer image (SetImage) while no other
// task uses the layer; everything else runs on the GUI thread or on copies.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

template <typename T>
class Image;

// The delimiter of the layer texts.
inline constexpr char s_Delimiter[] = "*^*";

class SingleLayer
{
public:
    SingleLayer();

    // Every member to its default; the image is released and no longer current.
    void Reset();
    void Sanitize() {}

    const QString& GetFilename() const { return m_fileName; }
    // A different name makes the image stale (it stays until read again); an equal one does not.
    void SetFilename(const QString& name);

    void AppendValueToStringList(QStringList& list) const;
    // Reads one layer from the front of the list and removes count pieces. Nothing happens when
    // the list holds fewer than count pieces. count >= 13 reads all fields; 9..12 the older form
    // (flips and inversion off, zoom 1); below 9 only the fields present are read.
    void SetValueFromStringList(QStringList& list, int count);
    QString GetValueAsText() const;
    void SetValueWithText(const QString& text);

    // The texture image, read lazily by the render engine while IsImageCurrent() is false.
    const std::shared_ptr<Image<unsigned char>>& GetImage() const { return m_image; }
    void SetImage(std::shared_ptr<Image<unsigned char>> image);  // also marks it current
    bool IsImageCurrent() const { return m_imageCurrent; }
    // Keeps the image but marks it not current, so the next read tries the file again (the
    // render engine leaves a stand-in this way after a failed read).
    void MarkImageStale() { m_imageCurrent = false; }

    // A plain file name: not empty, no "/", "\\" or NUL, and not "." or "..".
    static bool IsSafeFileName(const QString& name);
    bool HasSafeFilename() const { return IsSafeFileName(m_fileName); }

    // Settings, in declaration order of the model.
    std::int32_t blendMode = 0;        // 0..8, how the texture is combined with the image
    std::int32_t orientationMode = 0;  // 1 never turns the texture; others turn it to match
    float opacity = 1.0f;              // 0..1
    float zoom = 1.0f;                 // scale of the texture
    bool enabled = false;
    bool tiled = false;
    bool spareFlag = false;            // stored and read back, used by nothing else
    bool flipHorizontally = false;
    bool flipVertically = false;
    bool invertBrightness = false;
    float spareNumber1 = 0.0f;         // stored and read back, used by nothing else
    float spareNumber2 = 0.0f;

private:
    QString m_fileName;
    bool m_imageCurrent = false;
    std::shared_ptr<Image<unsigned char>> m_image;
};

class MultipleLayers
{
public:
    MultipleLayers();

    // No layers, current layer -1, texture folder derived again from the factory folder.
    void Reset();
    // Restores the invariant (empty and current < 0, or 0 <= current < count) by Reset.
    void Sanitize();
    // Appends a default layer and makes it current.
    void AddNewLayer();

    // The layer at index; null for an index outside the set.
    std::shared_ptr<SingleLayer> GetLayer(int index) const;
    int GetLayerCount() const { return static_cast<int>(m_layers.size()); }
    int GetCurrentLayer() const { return m_currentLayer; }
    void SetCurrentLayer(int index) { m_currentLayer = index; }

    // The folder the layers' files are looked up in: the factory settings folder + "/Textures/";
    // empty when the factory folder is unknown (nothing is then looked up at the root).
    const QString& GetTextureFolder() const { return m_textureFolder; }
    // Another folder (tests, callers with a catalogue of their own); Reset derives it again.
    void SetTextureFolder(const QString& folder) { m_textureFolder = folder; }

    QString GetValueAsText() const;
    // Reads a set text (see the header comment). Layers that keep their object keep their image.
    // A count below 1 empties the set; a text that ends before its current-layer piece leaves
    // the set unchanged; the count is capped to the layers the pieces can hold (each at least a
    // flag and 9 fields); a layer whose flag piece is not "0" becomes a default layer and its
    // fields are skipped; a truncated last layer is not read.
    void SetValueWithText(const QString& text);

    // The catalogue folder of the factory data: its path + "/Textures/", with or without a
    // filter object; empty when there is no factory folder.
    static QString DeriveTextureFolder();

private:

    std::int32_t m_currentLayer = -1;
    std::vector<std::shared_ptr<SingleLayer>> m_layers;
    QString m_textureFolder;
};

