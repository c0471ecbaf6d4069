/*
 * Checks stored preset values and records toolkit warnings for the factory data tests.
 * CheckStoredValue first looks the key up in a table of numeric ranges. Keys outside that table go
 * through a switch that hands colours, curves, centres, mixer weights, texture layers and preset
 * references to their own checkers, each returning an empty string on success or a short reason.
 * Layer and reference checks also read the data folder, either texture files with their .f1s
 * presets or group preset files. WarningRecorder installs a process-wide message handler that
 * appends to the recorder's own list through statics shared under one mutex, and restores the
 * earlier handler when it is destroyed.
 */
#include "FactoryDataSupport.h"

#include "filter/params/FilterParametersMap.h"
#include "filter/XMLSettingReader.h"

#include <QFileInfo>
#include <QMap>
#include <QMutex>
#include <QtGlobal>

#include <optional>

namespace {

// Guards the list pointer that Record appends to, against the constructor and destructor that set
// and clear it.
QMutex s_recorderMutex;
// Points at the living recorder's list, or is null when no recorder is installed; Record then
// keeps nothing.
QStringList* s_messages = nullptr;
// The handler that was installed before the recorder's. Every message is passed on to it, so
// normal output still appears.
QtMessageHandler s_previous = nullptr;

// Keeps warning, critical and fatal messages and drops debug and info ones. It then forwards every
// message to the earlier handler outside the locked block, so that handler never runs while the
// mutex is held.
void Record(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    {
        QMutexLocker lock(&s_recorderMutex);
        if (s_messages && type != QtDebugMsg && type != QtInfoMsg)
            s_messages->append(message);
    }
    if (s_previous)
        s_previous(type, context, message);
}

// Inclusive bounds of a numeric value; integer requires that the text hold a whole number.
struct NumberRange
{
    double low;
    double high;
    bool integer;
};

// Built once, on the first call, by the lambda. A key absent from this table falls through to the
// switch in CheckStoredValue.
const QMap<int, NumberRange>& NumberRanges()
{
    // The ranges of the effect tabs' controls.
    static const QMap<int, NumberRange> ranges = [] {
        QMap<int, NumberRange> r;
        const NumberRange percent{0, 100, true};
        const NumberRange signedPercent{-100, 100, true};
        r[Keys::OvIn] = {20, 100, true};
        // The full signed 32-bit range, so any whole value an int can hold is accepted.
        r[Keys::RndS] = {-2147483648.0, 2147483647.0, true};
        for (int k : {Keys::CFbo, Keys::CFlb, Keys::CFfd, Keys::CGgo, Keys::CGgc, Keys::LVvf, Keys::LVda, Keys::IRco,
                      Keys::IRho, Keys::BW1s, Keys::BW1p, Keys::BW2s, Keys::BW2p, Keys::TLop, Keys::TLpr})
            r[k] = percent;
        for (int k : {Keys::CFwa, Keys::CFsb, Keys::CSbr, Keys::CSby, Keys::CSbg, Keys::CSbc, Keys::CSbb, Keys::CSbm,
                      Keys::CSsh, Keys::CSmi, Keys::CShi, Keys::LVva, Keys::LVvs, Keys::LVrn})
            r[k] = signedPercent;
        r[Keys::LVds] = {1, 100, true};
        for (int k : {Keys::CFr1, Keys::CFr2, Keys::CFr3, Keys::CFy1, Keys::CFy2, Keys::CFy3, Keys::CFg1, Keys::CFg2,
                      Keys::CFg3, Keys::CFc1, Keys::CFc2, Keys::CFc3, Keys::CFb1, Keys::CFb2, Keys::CFb3, Keys::CFm1,
                      Keys::CFm2, Keys::CFm3})
            r[k] = {-200, 200, true};
        // From here on integer is false, so fractional texts such as 12.5 pass as long as they lie
        // within the bounds.
        r[Keys::CFbr] = {1, 100, false};
        r[Keys::CFsa] = {0, 100, false};
        r[Keys::CFsr] = {1, 100, false};
        r[Keys::CFst] = {0, 100, false};
        r[Keys::CGst] = {0, 200, false};
        r[Keys::CGsh] = {0, 100, false};
        r[Keys::CGmi] = {0, 100, false};
        r[Keys::CGhi] = {0, 100, false};
        r[Keys::CGsr] = {0.2, 5, false};
        r[Keys::CGsa] = {1, 15, false};
        r[Keys::IRhg] = {1, 100, false};
        r[Keys::BWpu] = {0, 3, false};
        return r;
    }();
    return ranges;
}

std::optional<double> Number(const QString& text)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

QString CheckColour(const QString& text)
{
    // Expects "RGB: " followed by three groups of one to three digits, with one optional trailing
    // space. For example, "RGB: 255 128 0" passes, while "RGB: 256 0 0" matches the form but fails
    // the component check below.
    static const QRegularExpression form(QStringLiteral("^RGB: (\\d{1,3}) (\\d{1,3}) (\\d{1,3}) ?$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return QStringLiteral("not an RGB colour text");
    for (int i = 1; i <= 3; ++i)
        if (m.captured(i).toInt() > 255)
            return QStringLiteral("colour component above 255");
    return QString();
}

// A curve text is its channel prefix, a point count n from 2 to 25, four further numbers checked
// only for readability, then n input/output pairs from index 6 on; so n = 2 needs exactly 10
// words. Every pair value must lie in 0..1, and the inputs, at even indices, must strictly
// increase.
QString CheckCurve(int key, const QString& text)
{
    static const QMap<int, QString> prefixes{{Keys::CErg, "RGBCurve:"},
                                             {Keys::CEre, "RedCurve:"},
                                             {Keys::CEgr, "GreenCurve:"},
                                             {Keys::CEbl, "BlueCurve:"}};
    const QStringList words = text.split(QLatin1Char(' '));
    if (words.size() < 6 || words[0] != prefixes.value(key))
        return QStringLiteral("not a curve text of this channel");
    bool ok = false;
    const int n = words[1].toInt(&ok);
    if (!ok || n < 2 || n > 25 || words.size() != 6 + 2 * n)
        return QStringLiteral("wrong number of curve points");
    // Starts below 0 so that the first input passes the increasing check even when it is 0.0.
    double lastInput = -1.0;
    for (int i = 2; i < words.size(); ++i) {
        const std::optional<double> v = Number(words[i]);
        if (!v)
            return QStringLiteral("curve number unreadable");
        if (i >= 6 && (*v < 0.0 || *v > 1.0))
            return QStringLiteral("curve point outside 0..1");
        if (i >= 6 && i % 2 == 0) {
            if (*v <= lastInput)
                return QStringLiteral("curve inputs not increasing");
            lastInput = *v;
        }
    }
    return QString();
}

// Two space-separated numbers in 0..1, such as "0.5 0.5". A trailing or doubled space creates an
// extra word and fails the count.
QString CheckCentre(const QString& text)
{
    const QStringList words = text.split(QLatin1Char(' '));
    if (words.size() != 2)
        return QStringLiteral("a centre is two numbers");
    for (const QString& w : words) {
        const std::optional<double> v = Number(w);
        if (!v || *v < 0.0 || *v > 1.0)
            return QStringLiteral("centre outside 0..1");
    }
    return QString();
}

// A layer text has 13 fields joined by "*^*": field 0 is a texture file name and fields 1 to 12
// are numbers. Messages give field positions counted from 1.
QString CheckLayer(int key, const QString& text, const QString& dataFolder)
{
    const QStringList fields = text.split(QStringLiteral("*^*"));
    if (fields.size() != 13)
        return QStringLiteral("a layer text has 13 fields");
    for (int i = 1; i < 13; ++i)
        if (!Number(fields[i]))
            return QStringLiteral("layer field %1 unreadable").arg(i + 1);
    const int blend = fields[1].toInt();
    const double opacity = fields[3].toDouble();
    const double zoom = fields[12].toDouble();
    if (blend < 0 || blend > 8)
        return QStringLiteral("blend mode outside 0..8");
    if (opacity < 0.0 || opacity > 1.0)
        return QStringLiteral("opacity outside 0..1");
    if (zoom < 1.0 || zoom > 2.0)
        return QStringLiteral("zoom outside 1..2");
    // These flags must be the literal texts 0 or 1, so "1.0" is refused even though it reads as a
    // number.
    for (int flag : {4, 5, 6, 9, 10, 11})
        if (fields[flag] != QLatin1String("0") && fields[flag] != QLatin1String("1"))
            return QStringLiteral("layer flag %1 is not 0 or 1").arg(flag + 1);
    const QString file = fields[0];
    if (file.isEmpty() || file.contains(QLatin1Char('/')) || file.contains(QLatin1Char('\\')))
        return QStringLiteral("texture file is not a plain name");
    // Enabled or not, the layer names a texture of the catalogue of the layer's own kind.
    const QString folder = dataFolder + QStringLiteral("/Textures/");
    // The file must exist whether or not the layer's flags switch it on.
    if (!QFileInfo::exists(folder + file))
        return QStringLiteral("texture %1 is missing").arg(file);
    QString base = file;
    // Strips either image suffix to find the preset beside the image; for example, X_rgba.png
    // leads to X.f1s.
    base.remove(QStringLiteral("_rgba.png")).remove(QStringLiteral("_rgb.jpg"));
    FilterParametersMap preset;
    XMLSettingReader().ReadSettingsFromFile(folder + base + QStringLiteral(".f1s"), preset);
    const QString kind = preset.value(Keys::TxMO).toString();
    // TBLy wants Border and TLLy wants LightLeak; every other key that reaches here, which from
    // the switch is TDLy, wants DustScratch.
    const QString wanted = key == Keys::TBLy ? "Border" : (key == Keys::TLLy ? "LightLeak" : "DustScratch");
    if (kind != wanted)
        return QStringLiteral("texture %1 is of kind '%2', the layer wants '%3'").arg(file, kind, wanted);
    return QString();
}

// The custom marker passes without any file. A factory reference is "Factory: " plus a preset
// name; mid(9) strips that nine-character prefix. The name is resolved only in the first group
// folder whose preset key matches.
QString CheckReference(int key, const QString& text, const QString& dataFolder)
{
    if (text == QLatin1String("Custom: Custom"))
        return QString();
    if (!text.startsWith(QLatin1String("Factory: ")))
        return QStringLiteral("not a factory reference");
    for (const GroupFolder& group : kGroupFolders) {
        if (group.presetKey != key)
            continue;
        const QString path = dataFolder + QLatin1Char('/') + group.folder + QLatin1Char('/') +
                             text.mid(9) + QStringLiteral(".f1s");
        return QFileInfo::exists(path) ? QString() : QStringLiteral("%1 does not exist").arg(path);
    }
    // Reached only when no entry of kGroupFolders carries this key.
    return QStringLiteral("not a preset key");
}

}  // namespace

// The list pointer is set under the lock before Record is installed, so messages arriving once
// Record is active already have a target.
WarningRecorder::WarningRecorder()
{
    QMutexLocker lock(&s_recorderMutex);
    s_messages = &m_messages;
    s_previous = qInstallMessageHandler(Record);
}

// The earlier handler is reinstated before the list pointer is cleared, so Record stops being
// called before m_messages goes away.
WarningRecorder::~WarningRecorder()
{
    qInstallMessageHandler(s_previous);
    QMutexLocker lock(&s_recorderMutex);
    s_messages = nullptr;
    s_previous = nullptr;
}

// Ranged keys come first: the text must parse as a finite number, be whole if the range asks for
// it, and lie within the inclusive bounds. For example, "150" for a 0..100 key reports outside
// 0..100. Other keys pick a checker by key. A key with no case fails with its own message, so a
// new key needs a check here before the tests accept it.
QString CheckStoredValue(int key, const QString& text, const QString& dataFolder)
{
    const auto range = NumberRanges().constFind(key);
    if (range != NumberRanges().constEnd()) {
        const std::optional<double> v = Number(text);
        if (!v)
            return QStringLiteral("not a number");
        if (range->integer && *v != std::trunc(*v))
            return QStringLiteral("not a whole number");
        if (*v < range->low || *v > range->high)
            return QStringLiteral("outside %1..%2").arg(range->low).arg(range->high);
        return QString();
    }
    switch (key) {
    case Keys::CFsl:
    case Keys::CFpb:
    case Keys::CFs1:
    case Keys::CFs2:
    case Keys::CFs3:
    case Keys::CGau:
        // Only these lowercase words are accepted, not 1, 0 or other spellings.
        return text == QLatin1String("true") || text == QLatin1String("false") ? QString()
                                                                                : QStringLiteral("not a bool");
    case Keys::FiMO:
        // Compares the parsed integer with the allowed values; toInt yields 0 for unreadable text.
        return text.toInt() == Keys::l4cf || text.toInt() == Keys::l4bw ? QString() : QStringLiteral("no filter mode");
    case Keys::CGff:
        return text.toInt() == Keys::fiF1 || text.toInt() == Keys::fiF2 || text.toInt() == Keys::fiF3
                   ? QString()
                   : QStringLiteral("no film format");
    case Keys::CGcs:
        return text.toInt() == Keys::CGad || text.toInt() == Keys::CGsu ? QString() : QStringLiteral("no colour system");
    case Keys::CFwc:
    case Keys::CFco:
    case Keys::CFfc:
    case Keys::CFd1:
    case Keys::CFd2:
    case Keys::CFd3:
    case Keys::BW1c:
    case Keys::BW2c:
        return CheckColour(text);
    case Keys::CErg:
    case Keys::CEre:
    case Keys::CEgr:
    case Keys::CEbl:
        return CheckCurve(key, text);
    case Keys::LVce:
    case Keys::TLcp:
        return CheckCentre(text);
    // Six numbers separated by single spaces, each from -100 to 100.
    case Keys::BWcc: {
        const QStringList words = text.split(QLatin1Char(' '));
        if (words.size() != 6)
            return QStringLiteral("a mixer text has six numbers");
        for (const QString& w : words) {
            const std::optional<double> v = Number(w);
            if (!v || *v < -100.0 || *v > 100.0)
                return QStringLiteral("mixer weight outside -100..100");
        }
        return QString();
    }
    case Keys::TBLy:
    case Keys::TDLy:
    case Keys::TLLy:
        return CheckLayer(key, text, dataFolder);
    case Keys::PRfo:
    case Keys::PRgr:
    case Keys::PRto:
    case Keys::PRvi:
    case Keys::PRcf:
    case Keys::PRsa:
    case Keys::PRir:
    case Keys::PRcz:
    case Keys::PRcc:
    case Keys::PRtx:
        return CheckReference(key, text, dataFolder);
    default:
        return QStringLiteral("no check for this key");
    }
}
