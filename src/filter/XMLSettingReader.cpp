/*
 * Parses preset XML with QXmlStreamReader in one forward pass, acting only on start elements.
 * ValidateSettings checks the "setting" element's version, product and filter, and reads the
 * "lang" texts. When given a mode pointer it also reads the 'FiMO' value, but it stores no other
 * parameters. ReadSettings stores every "param" by the type the key registry gives for it. Both
 * gather per-locale texts into the 'SEls', 'SElc' and 'SEld' maps and end with FindLocalizedNames,
 * which copies one locale's texts into 'SEna', 'SEca' and 'SEde'.
 */
#include "filter/XMLSettingReader.h"

#include "filter/params/ParameterKeys.h"
#include "filter/params/ParameterTypeRegistry.h"
#include "filter/ProductInfo.h"
#include "filter/params/RenderRanges.h"

#include <QFile>
#include <QXmlStreamReader>

#include <climits>
#include <cmath>

namespace {

bool VersionIsSupported(const QXmlStreamReader& reader)
{
    bool ok = false;
    const double version = reader.attributes().value(QLatin1String("twxml_version")).toDouble(&ok);
    return ok && version == 1.0;
}

// The key of a "param": the unsigned decimal "keyid" taken as a 32-bit key.
bool ParseKeyId(const QXmlStreamReader& reader, int& key)
{
    bool ok = false;
    // Decimal only, up to 4294967295. Values above INT_MAX wrap to negative keys, as MakeKey does
    // for codes whose first byte is 0x80 or higher, so "4294967295" gives -1.
    const uint value = reader.attributes().value(QLatin1String("keyid")).toUInt(&ok, 10);
    if (!ok)
        return false;
    key = static_cast<int>(value);
    return true;
}

// A finite number, or nothing (QString::toDouble also accepts "nan" and "inf").
bool ParseDouble(const QString& text, double& value)
{
    bool ok = false;
    value = text.toDouble(&ok);
    return ok && std::isfinite(value);
}

// A number truncated toward zero that fits an int.
bool ParseTruncatedInt(const QString& text, int& value)
{
    double d = 0.0;
    if (!ParseDouble(text, d))
        return false;
    d = std::trunc(d);
    // The range is checked after truncation, so "-2147483648.9" reads as INT_MIN while
    // "2147483648" is refused.
    if (d < double(INT_MIN) || d > double(INT_MAX))
        return false;
    value = static_cast<int>(d);
    return true;
}

// Reads the token after a "param" start tag. Returns true when it is text, with the text of
// every adjacent text token (character references may split a text into several tokens). The
// reader is left on the first token after the text (normally the end tag).
bool ReadParamText(QXmlStreamReader& reader, QString& text)
{
    reader.readNext();
    // An empty element such as <param keyid="1"/> yields its end tag here: the result is false and
    // the reader is left on that tag.
    if (reader.tokenType() != QXmlStreamReader::Characters)
        return false;
    text = reader.text().toString();
    while (reader.readNext() == QXmlStreamReader::Characters)
        text += reader.text();
    return true;
}

// Stores a "lang" element's texts into the map's per-locale maps.
void ReadLanguage(const QXmlStreamReader& reader, FilterParametersMap& map)
{
    const QXmlStreamAttributes attributes = reader.attributes();
    const QString locale = ProductInfo::Current().SanitizeLocaleNameFromSettingFile(
        attributes.value(QLatin1String("locale")).toString());
    const QString name = attributes.value(QLatin1String("name")).toString();
    if (locale.isEmpty() || name.isEmpty())
        return;
    // Merges into the per-locale map already stored under the key, so a second "lang" with the
    // same locale replaces only that locale's text. A missing category or description is stored as
    // an empty text.
    const auto store = [&](int key, const QString& value) {
        QVariantMap texts = map.value(key).toMap();
        texts.insert(locale, value);
        map.insert(key, texts);
    };
    store(Keys::SEls, name);
    store(Keys::SElc, attributes.value(QLatin1String("category")).toString());
    store(Keys::SEld, attributes.value(QLatin1String("desc")).toString());
}

void StoreValue(FilterParametersMap& map, int key, const QString& text)
{
    switch (ParameterTypeRegistry::single.GetTypeForKey(key)) {
    case QMetaType::Bool:
        // Any other text, "TRUE" and "1" included, is stored as false rather than left out.
        map.insert(key, text == QLatin1String("true"));
        break;
    case QMetaType::Int: {
        int value = 0;
        // A filter mode without a render pipeline is as unreadable as a number that is none.
        if (ParseTruncatedInt(text, value) && (key != Keys::FiMO || RenderRanges::IsKnownFilterMode(value)))
            map.insert(key, value);
        break;
    }
    case QMetaType::Double: {
        double value = 0.0;
        if (ParseDouble(text, value))
            map.insert(key, value);
        break;
    }
    case QMetaType::QString:
        map.insert(key, text);
        break;
    default:
        break;  // unknown keys and map-typed keys are never read
    }
}

}  // namespace

bool XMLSettingReader::ValidateSettingInFile(const QString& path, const QString& filterName, QString& name,
                                             QString& category, QString& description, int* mode)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QXmlStreamReader reader(&file);
    return ValidateSettings(reader, filterName, name, category, description, mode);
}

bool XMLSettingReader::ValidateSettingInXMLString(const QString& text, const QString& filterName, QString& name,
                                                  QString& category, QString& description)
{
    QXmlStreamReader reader(text);
    return ValidateSettings(reader, filterName, name, category, description, nullptr);
}

bool XMLSettingReader::ValidateSettings(QXmlStreamReader& reader, const QString& filterName, QString& name,
                                        QString& category, QString& description, int* mode)
{
    FilterParametersMap found;
    const QString productFolderName = ProductInfo::Current().GetProductFolderName();
    int foundMode = 0;
    bool hasMode = false;

    // The loop stops at the end or on a parse error; the error is judged after the loop.
    while (!reader.atEnd() && !reader.hasError()) {
        reader.readNext();
        if (reader.tokenType() != QXmlStreamReader::StartElement)
            continue;
        const auto element = reader.name();
        if (element == QLatin1String("setting")) {
            if (!VersionIsSupported(reader))
                return false;
            const QXmlStreamAttributes attributes = reader.attributes();
            // Product and filter are checked only when a "setting" element appears; an empty
            // filterName accepts any filter.
            if (attributes.value(QLatin1String("set")) != productFolderName ||
                (!filterName.isEmpty() && attributes.value(QLatin1String("filter")) != filterName)) {
                name = QString();
                category = QString();
                return false;
            }
        } else if (element == QLatin1String("lang")) {
            ReadLanguage(reader, found);
        } else if (element == QLatin1String("param") && mode) {
            int key = 0;
            if (!ParseKeyId(reader, key)) {
                // Outputs untouched: the document is refused before it was understood.
                return false;
            }
            // Only the one token after the start tag is taken, unlike ReadParamText. An empty
            // 'FiMO' element gives an empty text, which fails to parse and refuses the document.
            reader.readNext();
            if (key == Keys::FiMO) {
                const QString text =
                    reader.tokenType() == QXmlStreamReader::Characters ? reader.text().toString() : QString();
                if (!ParseTruncatedInt(text, foundMode))
                    return false;
                hasMode = true;
            }
        }
    }

    // Emptied before the checks below, so a failure leaves name and category empty; description
    // changes only on success.
    name = QString();
    category = QString();
    if (reader.hasError())
        return false;
    if (!FindLocalizedNames(found))
        return false;
    name = found.value(Keys::SEna).toString();
    category = found.value(Keys::SEca).toString();
    description = found.value(Keys::SEde).toString();
    // The mode output is written only on success, and only when a 'FiMO' value was found.
    if (mode && hasMode)
        *mode = foundMode;
    return true;
}

bool XMLSettingReader::ReadSettingsFromFile(const QString& path, FilterParametersMap& map)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QXmlStreamReader reader(&file);
    return ReadSettings(reader, map);
}

bool XMLSettingReader::ReadSettingsFromXMLString(const QString& text, FilterParametersMap& map)
{
    QXmlStreamReader reader(text);
    return ReadSettings(reader, map);
}

bool XMLSettingReader::ReadSettings(QXmlStreamReader& reader, FilterParametersMap& map)
{
    bool keyFailed = false;
    bool onToken = false;  // the reader already stands on a token not yet looked at
    while (!reader.atEnd() && !reader.hasError() && !keyFailed) {
        if (!onToken)
            reader.readNext();
        onToken = false;
        if (reader.tokenType() != QXmlStreamReader::StartElement)
            continue;
        const auto element = reader.name();
        if (element == QLatin1String("setting")) {
            if (!VersionIsSupported(reader))
                return false;
        } else if (element == QLatin1String("lang")) {
            ReadLanguage(reader, map);
        } else if (element == QLatin1String("param")) {
            int key = 0;
            if (!ParseKeyId(reader, key)) {
                keyFailed = true;
                break;
            }
            QString text;
            if (ReadParamText(reader, text))
                StoreValue(map, key, text);
            // ReadParamText, or its failed look after the start tag, left the reader on a token
            // not yet examined. That may be an end tag or a nested start tag that must still be
            // handled, so the next turn starts from it instead of reading past it.
            onToken = true;
        }
    }
    if (reader.hasError() || keyFailed) {
        // Clearing also removes the per-locale maps, so the caller's map ends fully empty, not in
        // the default-constructed state.
        map.clear();
        return false;
    }
    return FindLocalizedNames(map);
}

bool XMLSettingReader::FindLocalizedNames(FilterParametersMap& map)
{
    // Emptied first so a failure below leaves no stale name or category; 'SEde' is written only
    // when a locale is found.
    map.insert(Keys::SEna, QString());
    map.insert(Keys::SEca, QString());

    const QVariantMap names = map.value(Keys::SEls).toMap();
    const QVariantMap categories = map.value(Keys::SElc).toMap();
    const QVariantMap descriptions = map.value(Keys::SEld).toMap();
    const auto take = [&](const QString& locale) {
        map.insert(Keys::SEna, names.value(locale).toString());
        map.insert(Keys::SEca, categories.value(locale).toString());
        map.insert(Keys::SEde, descriptions.value(locale).toString());
    };

    const QString userLocale = ProductInfo::Current().GetUserLocaleName();
    if (names.contains(userLocale)) {
        take(userLocale);
        return true;
    }
    const QString fallback = QStringLiteral("en-us");
    if (names.contains(fallback)) {
        take(fallback);
        return true;
    }
    if (names.isEmpty())
        return false;
    // QMap keys are ordered, so this takes the smallest locale text: with "de-de" and "fr-fr"
    // present and a user locale of "it-it", "de-de" is taken.
    take(names.firstKey());
    return true;
}
