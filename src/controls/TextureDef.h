#pragma once
// One entry of the texture catalogue, and the scan that lists the entries of one kind.
//
// The catalogue is one folder (the factory data folder + "/Textures/"; no sub-folders) holding,
// per texture of base name B: the image B + "_rgba.png" or B + "_rgb.jpg" (with B + "_alpha.jpg"
// as the JPEG's alpha, never listed itself), the thumbnail B + "_thumb.png" (optional, shown at
// 100 x 100) and the preset B + ".f1s", whose 'SEna', 'SEca' and 'TxMO' give the display name,
// the category and the kind ("Border", "LightLeak" or "DustScratch"), and whose 'TBLy', 'TLLy'
// or 'TDLy' holds the layer text that choosing the texture applies.
//
// An entry reads its preset once (LoadParams; a failed read is not retried and leaves kind,
// category and name empty, so no chooser offers it) and its thumbnail once, on first use
// (Icon; a missing or undecodable file gives a null picture). Nothing on disk is read again
// while the program runs.
//
// GUI thread only.

#include "filter/params/FilterParametersMap.h"

#include <QPixmap>
#include <QString>
#include <QVector>

class TextureDef
{
public:
    TextureDef(const QString& imagePath, const QString& thumbnailPath, const QString& presetPath);
    TextureDef(const TextureDef&) = delete;
    TextureDef& operator=(const TextureDef&) = delete;

    void LoadParams();
    QPixmap Icon();

    // Sort predicate of the scan: plain (case-sensitive, not locale-aware) order of the names;
    // loads either preset first when it is not loaded yet.
    static bool deRefLessThan(TextureDef* a, TextureDef* b);

    // The catalogue folder of the factory data (ending in "/"); empty when there is no factory
    // folder, so nothing is ever looked up at the root of the file system.
    static QString CatalogueFolder();

    // The entries of kind `kind` in `folder`, sorted by name; the caller owns them. An empty or
    // missing folder gives none. Images ending in "_rgba.png" are listed before those ending in
    // "_rgb.jpg" (either suffix in any case); the base name drops the suffixes only where they
    // are written in lower case.
    static QVector<TextureDef*> Scan(const QString& folder, const QString& kind);

    QString imagePath;
    QString thumbnailPath;
    QString presetPath;
    QString textureType;
    QString category;
    QString name;
    QPixmap icon;
    bool iconLoaded = false;
    bool paramsLoaded = false;
    FilterParametersMap params;
};
