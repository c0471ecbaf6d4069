/*
 * Turns a parameter map into an XML preset document, either as a file written through QSaveFile or
 * as a string built in a memory buffer. Both paths run through the four-argument WriteSettings. It
 * writes a root element with three attributes, then a languages block built from three maps keyed
 * by locale, then a parameters block filtered by IsWrittenAsParameter. Every text passes through
 * XmlSafe first; comments also go through CommentSafe, and element text goes through WriteText.
 */
#include "filter/presets/XMLSettingWriter.h"

#include "filter/Filter.h"
#include "filter/params/FilterParameters.h"
#include "filter/GeneralFilter.h"
#include "filter/params/ParameterKeys.h"
#include "filter/params/ParameterTypeRegistry.h"
#include "filter/ProductInfo.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QXmlStreamWriter>

namespace {

// Gets single UTF-16 units from XmlSafe, so c never exceeds 0xFFFF; valid surrogate pairs are
// handled by the caller and never reach this function.
bool IsXmlCharacter(char32_t c)
{
    if (c == 0x9 || c == 0xA || c == 0xD)
        return true;
    if (c < 0x20)
        return false;
    if (c >= 0xD800 && c <= 0xDFFF)  // only reached for unpaired surrogates
        return false;
    return c != 0xFFFE && c != 0xFFFF;
}

// The text without the characters XML 1.0 cannot carry. Unchanged (and not copied) in the
// usual case.
QString XmlSafe(const QString& text)
{
    // The first pass only scans and stops at the first bad unit, so clean text returns without
    // building a second string.
    bool clean = true;
    for (qsizetype i = 0; i < text.size() && clean; ++i) {
        const QChar c = text.at(i);
        // A high surrogate followed by a low one is a valid pair and is skipped as a whole; a lone
        // half falls through to IsXmlCharacter and is rejected.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        clean = IsXmlCharacter(c.unicode());
    }
    if (clean)
        return text;
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            result += c;
            result += text.at(++i);
            continue;
        }
        if (IsXmlCharacter(c.unicode()))
            result += c;
    }
    return result;
}

// A comment may not hold "--" nor end with "-".
QString CommentSafe(const QString& text)
{
    QString result = XmlSafe(text);
    // One replace can leave a new "--": "---" becomes "- --", and the second pass turns it into "-
    // - -".
    while (result.contains(QLatin1String("--")))
        result.replace(QLatin1String("--"), QLatin1String("- -"));
    // A trailing "-" would run into the closing "-->"; "- - -" becomes "- - - ".
    if (result.endsWith(QLatin1Char('-')))
        result += QLatin1Char(' ');
    return result;
}

// Element text. A carriage return written as it is would come back as a line feed (XML
// line-end normalisation), so it goes out as a character reference.
void WriteText(QXmlStreamWriter& writer, const QString& text)
{
    const QString safe = XmlSafe(text);
    if (!safe.contains(QLatin1Char('\r'))) {
        writer.writeCharacters(safe);
        return;
    }
    // "a\rb" splits into "a" and "b" and goes out as a, &#13;, b; a lone "\r" gives two empty
    // parts and one reference.
    const QStringList parts = safe.split(QLatin1Char('\r'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
            writer.writeEntityReference(QStringLiteral("#13"));
        writer.writeCharacters(parts.at(i));
    }
}

bool IsWrittenAsParameter(int key, bool hasMode, int mode, bool fileForm)
{
    const ParameterTypeRegistry& registry = ParameterTypeRegistry::single;
    // When the map names a filter mode, serialisability is checked for that mode; otherwise the
    // general check applies.
    if (hasMode ? !registry.CanSerializeForFilter(key, mode) : !registry.CanSerialize(key))
        return false;
    // SEls, SElc and SEld already go out in the languages block, so they are not repeated as
    // params.
    if (key == Keys::SEna || key == Keys::SEca || key == Keys::SEls || key == Keys::SElc || key == Keys::SEld)
        return false;
    if (fileForm && (key == Keys::SEus || key == Keys::SEmo))
        return false;
    return true;
}

}  // namespace

QString XMLSettingWriter::CurrentFilterName()
{
    if (pGenFilter && pGenFilter->GetFilter())
        return pGenFilter->GetFilter()->GetInternalFilterName();
    // Used when there is no general filter object, or it holds no filter.
    return QStringLiteral("Lumivane");
}

QString XMLSettingWriter::ValueToText(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Double:
    case QMetaType::Float:
        // Qt 6 would give the shortest round-trip form; presets keep 15 significant digits.
        return QString::number(value.toDouble(), 'g', 15);
    case QMetaType::QVariantMap:
        // A map leaves its param element without text.
        return QString();
    default:
        return value.toString();
    }
}

bool XMLSettingWriter::WriteSettings(QXmlStreamWriter& writer, const FilterParametersMap& map,
                                     const QString& filterName, bool fileForm)
{
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(4);
    writer.writeStartDocument();

    writer.writeStartElement(QStringLiteral("setting"));
    writer.writeAttribute(QStringLiteral("set"), XmlSafe(ProductInfo::Current().GetProductFolderName()));
    writer.writeAttribute(QStringLiteral("filter"), XmlSafe(filterName));
    // 1.0 in 'g' form is written as "1".
    writer.writeAttribute(QStringLiteral("twxml_version"), QString::number(1.0, 'g', 6));

    const QVariantMap names = map.value(Keys::SEls).toMap();
    const QVariantMap categories = map.value(Keys::SElc).toMap();
    const QVariantMap descriptions = map.value(Keys::SEld).toMap();
    writer.writeStartElement(QStringLiteral("languages"));
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        writer.writeEmptyElement(QStringLiteral("lang"));
        // The key is copied before the replace, so "en-us" becomes "en_us" in the file while the
        // category and description lookups still use the original key; a missing entry is written
        // as an empty attribute.
        writer.writeAttribute(QStringLiteral("locale"), XmlSafe(QString(it.key()).replace(QLatin1Char('-'), QLatin1Char('_'))));
        writer.writeAttribute(QStringLiteral("name"), XmlSafe(it.value().toString()));
        writer.writeAttribute(QStringLiteral("category"), XmlSafe(categories.value(it.key()).toString()));
        writer.writeAttribute(QStringLiteral("desc"), XmlSafe(descriptions.value(it.key()).toString()));
    }
    writer.writeEndElement();

    const bool hasMode = map.contains(Keys::FiMO);
    // The mode is read only when FiMO is present; otherwise the 0 goes unused because hasMode is
    // false.
    const int mode = hasMode ? FilterParameters(map).GetParameter<int>(Keys::FiMO) : 0;
    const ParameterTypeRegistry& registry = ParameterTypeRegistry::single;
    writer.writeStartElement(QStringLiteral("parameters"));
    // The map iterates in ascending key order, which sets the order of the params.
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!IsWrittenAsParameter(it.key(), hasMode, mode, fileForm))
            continue;
        const QString description = registry.GetDescriptionForKey(it.key());
        if (!description.isEmpty())
            writer.writeComment(CommentSafe(description));
        writer.writeStartElement(QStringLiteral("param"));
        writer.writeAttribute(QStringLiteral("keyid"), QString::number(it.key()));
        WriteText(writer, ValueToText(it.value()));
        writer.writeEndElement();
    }
    writer.writeEndElement();

    writer.writeEndElement();
    writer.writeEndDocument();
    // The stream writer's error flag covers every write above, so a failing device is only
    // reported here.
    return !writer.hasError();
}

bool XMLSettingWriter::WriteSettings(QXmlStreamWriter& writer, const FilterParametersMap& map, bool fileForm)
{
    return WriteSettings(writer, map, CurrentFilterName(), fileForm);
}

bool XMLSettingWriter::WriteSettingsToFile(const QString& path, const FilterParametersMap& map,
                                           const QString& filterName)
{
    const QFileInfo info(path);
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(info.absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QXmlStreamWriter writer(&file);
    // cancelWriting drops the temporary file, so an existing target stays as it was; only commit
    // replaces it.
    if (!WriteSettings(writer, map, filterName, true)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool XMLSettingWriter::WriteSettingsToXMLString(QString& out, const FilterParametersMap& map)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter writer(&buffer);
    // fileForm false keeps SEus and SEmo. The writer emits UTF-8 into the buffer, so the bytes are
    // decoded as UTF-8.
    WriteSettings(writer, map, CurrentFilterName(), false);
    buffer.close();
    out = QString::fromUtf8(bytes);
    return true;
}
