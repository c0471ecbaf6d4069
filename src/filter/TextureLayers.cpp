/*
 * Converts texture layers and layer sets to and from their "*^*"-joined texts and tracks whether
 * each layer's image still matches its file name. A set holds its layers through shared pointers,
 * so reading a new text into an existing set reuses the layer objects at the same positions and
 * keeps their images when the names stay equal. A set read that gets past its current-layer piece
 * ends with Sanitize, which empties the set when the current index does not fit the layer count.
 */
#include "filter/TextureLayers.h"

#include "filter/GeneralFilter.h"
#include "filter/ProductInfo.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace {

// Six significant digits: 0.6f prints "0.6", 1.0f prints "1".
inline QString LayerNumber(float v) { return QString::number(static_cast<double>(v), 'g', 6); }
inline QString LayerFlag(bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); }

inline int ReadInt(const QString& piece)
{
    bool ok = false;
    const int v = piece.toInt(&ok);
    // An unreadable piece, including an empty one, reads as 0.
    return ok ? v : 0;
}

inline float ReadFloat(const QString& piece)
{
    bool ok = false;
    const float v = piece.toFloat(&ok);
    // Non-finite values such as "nan" or "inf" also read as 0, so no NaN or infinity is stored in
    // a layer.
    return (ok && std::isfinite(v)) ? v : 0.0f;
}

inline bool ReadFlag(const QString& piece) { return ReadInt(piece) != 0; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// SingleLayer

SingleLayer::SingleLayer()
{
    Reset();
}

void SingleLayer::Reset()
{
    blendMode = 0;
    orientationMode = 0;
    opacity = 1.0f;
    zoom = 1.0f;
    enabled = false;
    tiled = false;
    spareFlag = false;
    flipHorizontally = false;
    flipVertically = false;
    invertBrightness = false;
    spareNumber1 = 0.0f;
    spareNumber2 = 0.0f;
    m_fileName.clear();
    m_imageCurrent = false;
    m_image.reset();
}

void SingleLayer::SetFilename(const QString& name)
{
    // An equal name keeps a current image current, so setting the same text again does not make it
    // read again.
    if (name == m_fileName)
        return;
    m_fileName = name;
    m_imageCurrent = false;
}

void SingleLayer::SetImage(std::shared_ptr<Image<unsigned char>> image)
{
    m_image = std::move(image);
    m_imageCurrent = true;
}

bool SingleLayer::IsSafeFileName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

void SingleLayer::AppendValueToStringList(QStringList& list) const
{
    list << m_fileName << QString::number(blendMode) << QString::number(orientationMode) << LayerNumber(opacity)
         << LayerFlag(enabled) << LayerFlag(tiled) << LayerFlag(spareFlag) << LayerNumber(spareNumber1)
         << LayerNumber(spareNumber2) << LayerFlag(invertBrightness) << LayerFlag(flipHorizontally)
         << LayerFlag(flipVertically) << LayerNumber(zoom);
}

void SingleLayer::SetValueFromStringList(QStringList& list, int count)
{
    // Pieces are removed only when all count of them are present.
    if (count <= 0 || list.size() < count)
        return;
    // Only the first count pieces belong to this layer; a malformed text with fewer than the
    // nine basic fields reads the ones it has.
    const int basic = count < 9 ? count : 9;
    // The file name is always read; e.g. count 5 reads name, blend mode, orientation, opacity and
    // enabled only.
    SetFilename(list[0]);
    if (basic > 1) blendMode = ReadInt(list[1]);
    if (basic > 2) orientationMode = ReadInt(list[2]);
    if (basic > 3) opacity = ReadFloat(list[3]);
    if (basic > 4) enabled = ReadFlag(list[4]);
    if (basic > 5) tiled = ReadFlag(list[5]);
    if (basic > 6) spareFlag = ReadFlag(list[6]);
    if (basic > 7) spareNumber1 = ReadFloat(list[7]);
    if (basic > 8) spareNumber2 = ReadFloat(list[8]);
    if (count >= 13) {
        invertBrightness = ReadFlag(list[9]);
        flipHorizontally = ReadFlag(list[10]);
        flipVertically = ReadFlag(list[11]);
        zoom = ReadFloat(list[12]);
    } else if (count >= 9) {
        invertBrightness = false;
        flipHorizontally = false;
        flipVertically = false;
        zoom = 1.0f;
    }
    // All count pieces go, even beyond 13, so extra fields never spill into the next layer.
    list.erase(list.begin(), list.begin() + count);
}

QString SingleLayer::GetValueAsText() const
{
    QStringList list;
    AppendValueToStringList(list);
    return list.join(QLatin1String(s_Delimiter));
}

void SingleLayer::SetValueWithText(const QString& text)
{
    // Empty parts are kept so an empty file name still occupies its position.
    QStringList list = text.split(QLatin1String(s_Delimiter), Qt::KeepEmptyParts);
    SetValueFromStringList(list, static_cast<int>(list.size()));
}

// ---------------------------------------------------------------------------------------------
// MultipleLayers

MultipleLayers::MultipleLayers()
{
    Reset();
}

QString MultipleLayers::DeriveTextureFolder()
{
    // The catalogue lies in the factory data folder, whether or not a filter object exists
    // (tools and thumbnail renders work without one). Without a factory folder the folder stays
    // empty: a lookup must never start at the root of the file system.
    QString factory;
    if (pGenFilter) {
        // The filter's answer is taken as given; only the fallback is checked to be a folder.
        factory = pGenFilter->GetFactorySettingsFolderPath();
    } else {
        const QFileInfo folder(ProductInfo::Current().GetFactoryDataFolder());
        if (folder.isDir())
            factory = QDir(folder.absoluteFilePath()).absolutePath();
    }
    if (factory.isEmpty())
        return QString();
    return factory + QStringLiteral("/Textures/");
}

void MultipleLayers::Reset()
{
    m_layers.clear();
    m_currentLayer = -1;
    m_textureFolder = DeriveTextureFolder();
}

void MultipleLayers::Sanitize()
{
    const int n = GetLayerCount();
    // E.g. two layers with current 2, or no layers with current 0, are invalid; Reset then drops
    // every layer, not just the index.
    const bool valid = (n == 0 && m_currentLayer < 0) || (m_currentLayer >= 0 && m_currentLayer < n);
    if (!valid)
        Reset();
    for (const auto& layer : m_layers)
        layer->Sanitize();
}

void MultipleLayers::AddNewLayer()
{
    m_layers.push_back(std::make_shared<SingleLayer>());
    m_currentLayer = GetLayerCount() - 1;
}

std::shared_ptr<SingleLayer> MultipleLayers::GetLayer(int index) const
{
    if (index < 0 || index >= GetLayerCount())
        return nullptr;
    return m_layers[static_cast<std::size_t>(index)];
}

QString MultipleLayers::GetValueAsText() const
{
    // An empty set writes only the count, which reads back through the count-below-1 path.
    if (m_layers.empty())
        return QStringLiteral("0");
    QStringList list;
    list << QString::number(m_layers.size()) << QString::number(m_currentLayer);
    for (const auto& layer : m_layers) {
        // The flag piece before each layer; the reader gives a default layer for any other value.
        list << QStringLiteral("0");
        layer->AppendValueToStringList(list);
    }
    return list.join(QLatin1String(s_Delimiter));
}

void MultipleLayers::SetValueWithText(const QString& text)
{
    QStringList list = text.split(QLatin1String(s_Delimiter), Qt::KeepEmptyParts);
    // An empty or unreadable count reads as 0 and empties the set.
    const int announced = ReadInt(list.takeFirst());
    if (announced < 1) {
        Reset();
        Sanitize();
        return;
    }
    if (list.isEmpty())
        return;  // no current-layer piece: nothing to read
    // Not range-checked here; the final Sanitize resets the set if it does not fit.
    m_currentLayer = ReadInt(list.takeFirst());

    // A layer takes at least a flag and the nine basic fields, so a huge count cannot make the
    // set grow beyond what the text carries.
    constexpr int MinimumPiecesPerLayer = 10;
    // E.g. "1000*^*0" followed by 28 pieces gives capacity 2, so at most two layers are built.
    const int capacity = static_cast<int>(list.size()) / MinimumPiecesPerLayer;
    const int n = announced < capacity ? announced : capacity;
    // Shrinking keeps the first n layer objects, and with them their images.
    if (GetLayerCount() > n)
        m_layers.resize(static_cast<std::size_t>(n));

    if (n >= 1) {
        // Pieces are shared evenly: 28 pieces for 2 layers give 13 fields each; 20 pieces give 9,
        // the older form.
        const int fields = static_cast<int>(list.size()) / n - 1;
        for (int e = 0; e < n; ++e) {
            if (list.size() < 1 + fields)
                break;  // a truncated last layer is not read
            const bool plain = list.takeFirst() == QLatin1String("0");
            std::shared_ptr<SingleLayer> layer;
            if (e < GetLayerCount()) {
                layer = m_layers[static_cast<std::size_t>(e)];
            } else {
                layer = std::make_shared<SingleLayer>();
                m_layers.push_back(layer);
            }
            if (plain) {
                layer->SetValueFromStringList(list, fields);
            } else {
                // The writer always writes "0"; another flag has no layer data this model can
                // hold, so the slot gets a default layer and its fields are skipped.
                m_layers[static_cast<std::size_t>(e)] = std::make_shared<SingleLayer>();
                list.erase(list.begin(), list.begin() + fields);
            }
        }
    }
    // A set whose current index falls outside the layers read is emptied here.
    Sanitize();
}
