/*
 * Scan turns one catalogue folder into entries. It lists the images, derives each entry's
 * thumbnail and preset paths from the image's base name, and reads the preset to learn the kind.
 * It then frees entries of other kinds and sorts the rest by name. LoadParams and the sort
 * predicate share paramsLoaded, so a preset is read at most once, and Icon reads its thumbnail
 * only on the first call.
 */
#include "controls/TextureDef.h"

#include "filter/params/ParameterKeys.h"
#include "filter/TextureLayers.h"
#include "filter/XMLSettingReader.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

TextureDef::TextureDef(const QString& imagePath, const QString& thumbnailPath, const QString& presetPath)
    : imagePath(imagePath), thumbnailPath(thumbnailPath), presetPath(presetPath)
{
}

void TextureDef::LoadParams()
{
    bool read = false;
    if (!presetPath.isEmpty()) {
        XMLSettingReader reader;
        read = reader.ReadSettingsFromFile(presetPath, params);
    }
    if (read) {
        category = params.value(Keys::SEca).toString();
        name = params.value(Keys::SEna).toString();
        textureType = params.value(Keys::TxMO).toString();
    } else {
        category.clear();
        textureType.clear();
    }
    // Set on failure too, so no later call reads the preset again.
    paramsLoaded = true;
}

QPixmap TextureDef::Icon()
{
    if (!iconLoaded) {
        if (QFileInfo::exists(thumbnailPath))
            icon.load(thumbnailPath, "PNG");
        else
            icon = QPixmap();
        // Set even when no picture was found, so a missing thumbnail is not looked for again.
        iconLoaded = true;
    }
    return icon;
}

bool TextureDef::deRefLessThan(TextureDef* a, TextureDef* b)
{
    if (!a->paramsLoaded)
        a->LoadParams();
    if (!b->paramsLoaded)
        b->LoadParams();
    return a->name < b->name;
}

QString TextureDef::CatalogueFolder()
{
    return MultipleLayers::DeriveTextureFolder();
}

QVector<TextureDef*> TextureDef::Scan(const QString& folder, const QString& kind)
{
    QVector<TextureDef*> kept;
    if (folder.isEmpty())
        return kept;
    const QDir dir(folder);
    if (!dir.exists())
        return kept;
    QStringList files;
    for (const char* pattern : {"*_rgba.png", "*_rgb.jpg"})
        files += dir.entryList({QString::fromLatin1(pattern)}, QDir::Files, QDir::Unsorted);  // any letter case
    const QString base = dir.absolutePath();
    for (const QString& file : files) {
        // For example "sand_rgba.png" gives the stem "sand", the thumbnail "sand_thumb.png" and
        // the preset "sand.f1s".
        QString stem = file;
        stem.remove(QStringLiteral("_rgba.png"));
        stem.remove(QStringLiteral("_rgb.jpg"));
        auto* def = new TextureDef(base + QLatin1Char('/') + file, base + QLatin1Char('/') + stem + QStringLiteral("_thumb.png"),
                                   base + QLatin1Char('/') + stem + QStringLiteral(".f1s"));
        def->LoadParams();
        // Entries of another kind are freed here; the caller owns only those returned.
        if (def->textureType == kind)
            kept.append(def);
        else
            delete def;
    }
    // Equal names keep the order of the listing.
    std::stable_sort(kept.begin(), kept.end(), &TextureDef::deRefLessThan);
    return kept;
}
