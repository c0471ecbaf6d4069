// Upgrade of presets of the previous product version ("Lumivane 4").
//
// The old document: root "setting" (without "twxml_version", the version reads 0 and the root's
// "name" and "category" attributes are the texts of the user's locale), "lang" elements as in
// this version, and "param" elements with a decimal "keyid" and the value as text. Elements are
// matched by name at any depth.
#include "filter/Filter.h"
#include "filter/LumivaneFilter.h"

#include "filter/params/FilterParameters.h"
#include "filter/params/ParameterKeys.h"
#include "filter/ProductInfo.h"
#include "filter/TextureLayers.h"

#include <QCoreApplication>
#include <QXmlStreamReader>

#include <cmath>
#include <limits>

namespace {

// Merges one locale's text into the per-locale map at key. A missing key or a non-map value starts
// from an empty map. Other locales are kept and the same locale is overwritten. The map is written
// back because toMap returns a copy.
void SetLocaleText(FilterParametersMap& map, int key, const QString& locale, const QString& text)
{
    QVariantMap texts = map.value(key).toMap();
    texts.insert(locale, text);
    map.insert(key, texts);
}

// Gives an empty text when the key, its map or the locale entry is missing.
QString LocaleText(const FilterParametersMap& map, int key, const QString& locale)
{
    return map.value(key).toMap().value(locale).toString();
}

// An int read from an old preset: decimal, or a number truncated toward zero ("12.7" -> 12).
// Non-finite numbers and numbers outside the int range are unreadable.
bool ReadOldInt(const QString& text, int& out)
{
    bool ok = false;
    // Base-10 integer parsing comes first, so exact integers are taken as written. Only text that
    // fails it, such as "12.7" or "1e3", goes through double.
    const int whole = text.toInt(&ok, 10);
    if (ok) {
        out = whole;
        return true;
    }
    const double number = text.toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return false;
    const double truncated = std::trunc(number);
    // The range test comes before the cast because converting an out-of-range double to int is
    // undefined; "3e9" fails here.
    if (truncated < std::numeric_limits<int>::min() || truncated > std::numeric_limits<int>::max())
        return false;
    out = static_cast<int>(truncated);
    return true;
}

bool ReadOldDouble(const QString& text, double& out)
{
    bool ok = false;
    const double number = text.toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return false;
    out = number;
    return true;
}

}  // namespace

// Acts only on start elements named setting, lang or param, so nesting does not matter. Values are
// written only for keys already in map, converted by the type held there. A bad keyid, a param
// without text or an unconvertible number returns false, and earlier writes stay in map. report is
// only appended to.
bool Filter::UpdateSetting(const QString& text, const QString&, FilterParametersMap& map, QString& report)
{
    const ProductInfo& product = ProductInfo::Current();
    QXmlStreamReader reader(text);
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.tokenType() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes attributes = reader.attributes();

        if (reader.name() == QLatin1String("setting")) {
            bool ok = false;
            double version = attributes.value(QLatin1String("twxml_version")).toDouble(&ok);
            if (!ok)
                version = 0.0;
            // Only version-0 documents carry name and category on the root, and they are filed
            // under the user's current locale.
            if (version == 0.0) {
                const QString locale = product.GetUserLocaleName();
                SetLocaleText(map, Keys::SEls, locale, attributes.value(QLatin1String("name")).toString());
                SetLocaleText(map, Keys::SElc, locale, attributes.value(QLatin1String("category")).toString());
            }
            continue;
        }

        if (reader.name() == QLatin1String("lang")) {
            const QString locale =
                product.SanitizeLocaleNameFromSettingFile(attributes.value(QLatin1String("locale")).toString());
            const QString name = attributes.value(QLatin1String("name")).toString();
            // An entry whose sanitised locale or name is empty is skipped whole, category and
            // description included.
            if (!locale.isEmpty() && !name.isEmpty()) {
                SetLocaleText(map, Keys::SEls, locale, name);
                SetLocaleText(map, Keys::SElc, locale, attributes.value(QLatin1String("category")).toString());
                SetLocaleText(map, Keys::SEld, locale, attributes.value(QLatin1String("desc")).toString());
            }
            continue;
        }

        if (reader.name() != QLatin1String("param"))
            continue;
        const QString keyText = attributes.value(QLatin1String("keyid")).toString();
        bool ok = false;
        const uint keyBits = keyText.toUInt(&ok, 10);
        if (!ok) {
            report += QStringLiteral("keyid \"%1\" was not a number\n").arg(keyText);
            return false;
        }
        const int key = static_cast<int>(keyBits);
        const auto held = map.constFind(key);
        if (held == map.constEnd()) {
            report += QStringLiteral("keyid %1 does not exist in the new settings\n").arg(key);
            continue;
        }
        // The held value's type, not the document, decides the conversion below. For example, a
        // key prepared with an int reads "12.7" as 12.
        const int type = held->typeId();

        // Only the token right after the start tag is examined: text, or the end tag of an empty
        // element. Anything else, such as a nested element or a comment, ends the read.
        reader.readNext();
        if (reader.tokenType() == QXmlStreamReader::EndElement)
            continue;  // an empty element keeps the prepared value
        if (reader.tokenType() != QXmlStreamReader::Characters) {
            report += QStringLiteral("There were no characters for keyid \"%1\" \n").arg(keyText);
            return false;
        }
        const QString value = reader.text().toString();
        switch (type) {
        case QMetaType::Bool:
            // This uses QVariant's string-to-bool rule: empty, "0" and "false" in any case give
            // false, and any other text gives true.
            map.insert(key, QVariant(value).toBool());
            break;
        case QMetaType::Int: {
            int number = 0;
            if (!ReadOldInt(value, number)) {
                report += QStringLiteral("could not convert \"%1\" to int for key %2\n").arg(value).arg(key);
                return false;
            }
            map.insert(key, number);
            break;
        }
        case QMetaType::Double: {
            double number = 0.0;
            if (!ReadOldDouble(value, number)) {
                report += QStringLiteral("could not convert \"%1\" to double for key %2\n").arg(value).arg(key);
                return false;
            }
            map.insert(key, number);
            break;
        }
        case QMetaType::QString:
            map.insert(key, value);
            break;
        default:
            break;  // per-locale maps and other types are not read from parameters
        }
    }
    // Malformed XML stops the loop and is reported here, but values read before the error are
    // already written.
    if (reader.hasError()) {
        report += QStringLiteral("Error found while trying to read setting\n");
        return false;
    }
    return true;
}

bool Filter::UpdatePartialPreset(const QString& text, const QString& folder, FilterParametersMap& map,
                                 QString& report)
{
    return Filter::UpdateSetting(text, folder, map, report);
}

// ---- The product's conversion -----------------------------------------------------------------

namespace {

// The values 0 to 2 index newLayers in LumivaneFilter::UpdateSetting, where each index starts from
// GetDefaultTextureString of the same index, so this order must match those defaults.
enum TextureSlot
{
    BorderSlot,
    DustSlot,
    LightLeakSlot,
};

bool ContainsAny(const QString& text, std::initializer_list<const char*> words)
{
    for (const char* word : words)
        if (text.contains(QLatin1String(word), Qt::CaseInsensitive))
            return true;
    return false;
}

// The slot of an old layer, by its texture file name; the first matching row wins.
TextureSlot SlotOf(const QString& fileName)
{
    // Names matching no row also go to BorderSlot; "dust_border.png" lands there too, because the
    // border row is tested first.
    if (ContainsAny(fileName, {"border", "color_film", "koda", "painted", "varro_film"}))
        return BorderSlot;
    if (ContainsAny(fileName, {"dust", "scratch", "scan_brush", "papertexture"}))
        return DustSlot;
    if (ContainsAny(fileName, {"leak"}))
        return LightLeakSlot;
    return BorderSlot;
}

// The name under which this version's texture catalogue holds an old texture. The two
// colour-film frames are installed as "ColorFilmFrame5_rgb.jpg" and "ColorFilmFrame2_rgb.jpg".
QString UpgradeTextureFilename(const QString& oldName)
{
    QString name = oldName;
    // Every ".png" is removed case-sensitively before "_rgb.jpg" is added, so ".PNG" stays in the
    // name.
    name.remove(QStringLiteral(".png"), Qt::CaseSensitive);
    name += QStringLiteral("_rgb.jpg");
    static const char* const renames[][2] = {
        {"GrungeBorder1", "VerezaRured11"},
        {"GrungeBorder2", "GrungeFrame7"},
        {"varro_color_film_5_alpha", "ColorFilmFrame5"},
        {"varro_color_film_2", "ColorFilmFrame2"},
        {"varro_film1", "GrungeFrame1"},
        {"varro_film3", "GrungeFrame3"},
    };
    // Renames replace substrings in table order, so "varro_film1.png" becomes
    // "varro_film1_rgb.jpg" and then "GrungeFrame1_rgb.jpg".
    for (const auto& rename : renames)
        name.replace(QLatin1String(rename[0]), QLatin1String(rename[1]), Qt::CaseSensitive);
    return name;
}

}  // namespace

bool LumivaneFilter::UpdateSetting(const QString& text, const QString& folder, FilterParametersMap& map,
                                   QString& report)
{
    // The old layer list and intensity are read as a text and an int.
    map.insert(Keys::LLly, QString());
    map.insert(Keys::Intn, 100);
    const FilterParametersMap prepared = map;

    // Its result is checked only after the neutral test, so a neutral preset is accepted even when
    // the read failed part-way.
    const bool read = Filter::UpdateSetting(text, folder, map, report);

    const QString name = LocaleText(map, Keys::SEls, ProductInfo::Current().GetUserLocaleName());
    // The match is case-sensitive and looks only at the name in the user's locale. The preset
    // keeps its names, categories and descriptions in all locales, but every other value returns
    // to the snapshot.
    if (name.contains(QLatin1String("Neutral"))) {
        // The old neutral presets become this version's defaults under their own names.
        const QVariant names = map.value(Keys::SEls);
        const QVariant categories = map.value(Keys::SElc);
        const QVariant descriptions = map.value(Keys::SEld);
        map = prepared;
        map.insert(Keys::SEls, names);
        map.insert(Keys::SElc, categories);
        map.insert(Keys::SEld, descriptions);
        // A name holding both "Neutral" and "B&W" also gets FiMO set to l4bw.
        if (name.contains(QLatin1String("B&W")))
            map.insert(Keys::FiMO, Keys::l4bw);
        return true;
    }
    if (!read)
        return false;

    // values is taken before the edits below, so reads from it see the values as they were read.
    FilterParameters values(map);
    map.insert(Keys::OvIn, values.GetParameter<int>(Keys::Intn));
    map.remove(Keys::Intn);
    // For example, 7 becomes 3 and -7 becomes -3.
    map.insert(Keys::TLpr, values.GetParameter<int>(Keys::TLpr) / 2);  // C++ division truncates toward zero

    MultipleLayers oldLayers;
    oldLayers.Reset();
    oldLayers.SetValueWithText(values.GetParameter<QString>(Keys::LLly));

    // The factor scales dust and light-leak layers, so 50 gives 0.5. With 0, the map's TLop
    // becomes 100 while the factor stays 0.
    const int oldOpacity = values.GetParameter<int>(Keys::TLop);
    if (oldOpacity == 0)
        map.insert(Keys::TLop, 100);
    const float opacityFactor = static_cast<float>(oldOpacity) * 0.01f;

    // Each slot starts from its default texture text, so a slot with no old layer keeps the
    // default.
    SingleLayer newLayers[3];
    for (int kind = 0; kind < 3; ++kind)
        newLayers[kind].SetValueWithText(GetDefaultTextureString(kind));

    for (int i = 0; i < oldLayers.GetLayerCount(); ++i) {
        const std::shared_ptr<SingleLayer> old = oldLayers.GetLayer(i);
        if (!old)
            continue;
        const QString fileName = old->GetFilename();
        const TextureSlot slot = SlotOf(fileName);
        SingleLayer& layer = newLayers[slot];
        // An old layer replaces its slot's whole text, so when several old layers share a slot the
        // last one wins.
        layer.SetValueWithText(old->GetValueAsText());
        if (slot == BorderSlot) {
            // For these two old film borders, blend modes 0 and 1 become 8 and every other mode
            // becomes 2.
            if (fileName.contains(QLatin1String("varro_film1")) || fileName.contains(QLatin1String("varro_film3")))
                layer.blendMode = (layer.blendMode == 0 || layer.blendMode == 1) ? 8 : 2;
        } else {
            layer.opacity *= opacityFactor;
        }
        // This runs after SetValueWithText, so the upgraded name is the one kept; for example,
        // "GrungeBorder2.png" becomes "GrungeFrame7_rgb.jpg".
        layer.SetFilename(UpgradeTextureFilename(fileName));
    }

    map.insert(Keys::TBLy, newLayers[BorderSlot].GetValueAsText());
    map.insert(Keys::TDLy, newLayers[DustSlot].GetValueAsText());
    map.insert(Keys::TLLy, newLayers[LightLeakSlot].GetValueAsText());
    return true;
}

// Partial presets skip the conversion above and only fill the prepared keys.
bool LumivaneFilter::UpdatePartialPreset(const QString& text, const QString& folder, FilterParametersMap& map,
                                         QString& report)
{
    return Filter::UpdateSetting(text, folder, map, report);
}

// Appends the translated word to the category in the user's locale: "Portraits" becomes "Portraits
// - Upgraded", and an empty category becomes just "Upgraded". Other locales are untouched.
void LumivaneFilter::UpdateSettingMode(FilterParametersMap& map, const QString&)
{
    const QString locale = ProductInfo::Current().GetUserLocaleName();
    const QString category = LocaleText(map, Keys::SElc, locale);
    const QString upgraded = QCoreApplication::translate("QObject", "Upgraded");
    SetLocaleText(map, Keys::SElc, locale, category.isEmpty() ? upgraded : category + QStringLiteral(" - ") + upgraded);
}
