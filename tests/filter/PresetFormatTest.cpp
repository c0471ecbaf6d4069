// Preset documents: the exact written form, round trips of file and string forms, and the
// reader's answers to damaged, foreign and odd documents.
#include "filter/params/FilterParameters.h"
#include "filter/params/ParameterKeys.h"
#include "filter/XMLSettingReader.h"
#include "filter/presets/XMLSettingWriter.h"

#include "PresetTestSupport.h"
#include "QtPrinters.h"

#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

using PresetFormat = PresetFolders;

// Non-ASCII name built from raw UTF-8 bytes, so the tests can check that multi-byte text passes
// through the writer and reader unchanged; the golden file holds %1 where it goes.
const QString kJapaneseName = QString::fromUtf8("\xE6\x9A\x96\xE3\x81\x8B\xE3\x81\x84");

// Returns a fresh map on each call, so tests can change their copy. It covers the localized name
// maps, plain name fields, both flags, integers, doubles, strings, an empty string, a key of
// another filter mode and two keys registered as not serialised; FileFormIsByteExact compares what
// the writer makes of it with kGoldenFile.
FilterParametersMap GoldenMap()
{
    FilterParametersMap map;
    // Locale keys are written with "_" instead of "-", in the order en_us then ja_jp; ja_jp gets
    // empty category and desc attributes because SElc and SEld hold no ja-jp entry.
    map.insert(Keys::SEls, QVariantMap{{"ja-jp", kJapaneseName}, {"en-us", "Warm"}});
    // fr-fr exists only in the category map, and the golden file has no fr_fr element, so the
    // locales come from SEls alone.
    map.insert(Keys::SElc, QVariantMap{{"en-us", "Portraits"}, {"fr-fr", "only here"}});
    // Checks attribute escaping: in the golden file the ampersand, quotes and newline become
    // &amp;, &quot; and &#10;.
    map.insert(Keys::SEld, QVariantMap{{"en-us", "Soft & \"warm\"\nlight"}});
    map.insert(Keys::SEna, "Warm");
    map.insert(Keys::SEca, "Portraits");
    // The golden file shows desc taken from SEld, and this text appears nowhere, so the plain name
    // fields are not written as parameters.
    map.insert(Keys::SEde, "never a parameter");
    // SEus and SEmo are absent from the golden file but present in the string form (see
    // StringFormKeepsUserAndModifiedFlags).
    map.insert(Keys::SEus, true);
    map.insert(Keys::SEmo, true);
    // Choosing this mode limits the written parameters to its keys, which is why BWcc below is
    // left out.
    map.insert(Keys::FiMO, Keys::l4cf);
    map.insert(Keys::RndS, 7);
    map.insert(Keys::CFbr, 2.5);
    // Written as "100", with no decimal point or trailing zeros.
    map.insert(Keys::CFsr, 100.0);
    map.insert(Keys::CGsa, 0.1 + 0.2);  // 0.30000000000000004: written with 15 digits
    map.insert(Keys::CFpb, false);
    map.insert(Keys::CFwc, "RGB: 255 228 191");
    map.insert(Keys::CSbr, -20);
    // Written as an empty element; reading it back leaves the key absent.
    map.insert(Keys::PRfo, "");
    map.insert(Keys::BWcc, "0 40 -10 0 -40 10");  // black and white only
    map.insert(Keys::TxMO, "Border");             // registered as not serialised
    map.insert(Keys::FUsC, true);                 // registered as not serialised
    return map;
}

// The parameters appear in ascending keyid order, each preceded by a comment with its display
// name, indented four spaces per level; the text ends with a line feed.
const char* const kGoldenFile = R"(<?xml version="1.0" encoding="UTF-8"?>
<setting set="Lumivane 5" filter="Lumivane" twxml_version="1">
    <languages>
        <lang locale="en_us" name="Warm" category="Portraits" desc="Soft &amp; &quot;warm&quot;&#10;light"/>
        <lang locale="ja_jp" name="%1" category="" desc=""/>
    </languages>
    <parameters>
        <!--Blur Radius-->
        <param keyid="1128686194">2.5</param>
        <!--Preserve Brightness-->
        <param keyid="1128689762">false</param>
        <!--Sharpen Radius-->
        <param keyid="1128690546">100</param>
        <!--Warming Color-->
        <param keyid="1128691555">RGB: 255 228 191</param>
        <!--Absolute Grain Size-->
        <param keyid="1128756065">0.3</param>
        <!--Red Saturation-->
        <param keyid="1129538162">-20</param>
        <!--Filter Mode-->
        <param keyid="1181306191">1815372646</param>
        <!--Focus Preset-->
        <param keyid="1347577455"></param>
        <!--Random Seed-->
        <param keyid="1382966355">7</param>
    </parameters>
</setting>
)";

}  // namespace

// The writer's file output must match the golden text byte for byte: UTF-8 with no byte-order
// mark, and the name written as raw UTF-8 bytes, not character references.
TEST_F(PresetFormat, FileFormIsByteExact)
{
    const QString path = m_temp.path() + "/golden.f1s";
    ASSERT_TRUE(XMLSettingWriter().WriteSettingsToFile(path, GoldenMap(), "Lumivane"));
    // The placeholder is filled before encoding, so the expected bytes hold the name's UTF-8 form.
    const QByteArray expected = QString::fromUtf8(kGoldenFile).arg(kJapaneseName).toUtf8();
    const QByteArray written = ReadBytes(path);
    // Compared as std::string so that a failure prints both documents in full.
    EXPECT_EQ(written.toStdString(), expected.toStdString());
    EXPECT_TRUE(written.startsWith("<?xml"));  // no byte-order mark
    EXPECT_TRUE(written.contains("\xE6\x9A\x96"));
}

// The string form differs from the file form: it carries the SEus and SEmo parameters, and reading
// brings them back as boolean true.
TEST_F(PresetFormat, StringFormKeepsUserAndModifiedFlags)
{
    QString text;
    EXPECT_TRUE(XMLSettingWriter().WriteSettingsToXMLString(text, GoldenMap()));
    EXPECT_TRUE(text.contains(R"(filter="Lumivane")"));
    EXPECT_TRUE(text.contains(R"(<param keyid="1397060979">true</param>)"));  // 'SEus'
    EXPECT_TRUE(text.contains(R"(<param keyid="1397058927">true</param>)"));  // 'SEmo'

    FilterParametersMap back;
    EXPECT_TRUE(XMLSettingReader().ReadSettingsFromXMLString(text, back));
    EXPECT_EQ(back.value(Keys::SEus), QVariant(true));
    EXPECT_EQ(back.value(Keys::SEmo), QVariant(true));
}

TEST_F(PresetFormat, FileFormRoundTrip)
{
    // The nested folders do not exist yet; the write must create them.
    const QString path = m_temp.path() + "/deep/er/round.f1s";  // missing folders are made
    FilterParametersMap map = GoldenMap();
    // Leading and trailing spaces, markup characters, CR LF, a tab and non-ASCII text; exact
    // equality after reading means the CR survives the XML parser's line-end normalisation.
    const QString awkward = QString::fromUtf8(" lead & <tag> \"q\" 'a'\r\nCR\ttab trail ") + kJapaneseName;
    map.insert(Keys::CFco, awkward);
    // 1/3 is written with 15 significant digits, so it reads back as 0.333333333333333, not as the
    // original double.
    map.insert(Keys::CGsh, 1.0 / 3.0);
    ASSERT_TRUE(XMLSettingWriter().WriteSettingsToFile(path, map, "Lumivane"));

    FilterParametersMap back;
    ASSERT_TRUE(XMLSettingReader().ReadSettingsFromFile(path, back));
    for (int key : {Keys::FiMO, Keys::RndS, Keys::CFbr, Keys::CFsr, Keys::CFpb, Keys::CFwc, Keys::CSbr})
        EXPECT_EQ(back.value(key), map.value(key)) << KeyToText(key).toStdString();
    EXPECT_EQ(back.value(Keys::CFco).toString(), awkward);
    EXPECT_EQ(back.value(Keys::CGsh).toDouble(), 0.333333333333333);  // 15 significant digits
    // 0.30000000000000004 at 15 significant digits is 0.300000000000000; with trailing zeros
    // dropped it is written as "0.3" and reads back as exactly 0.3.
    EXPECT_EQ(back.value(Keys::CGsa).toDouble(), 0.3);
    // Not in the file form, never parameters, or not serialised: absent after reading.
    for (int key : {Keys::SEus, Keys::SEmo, Keys::BWcc, Keys::TxMO, Keys::FUsC, Keys::PRfo})
        EXPECT_FALSE(back.contains(key)) << KeyToText(key).toStdString();
    // Names travel in "languages" only; the reader picks en-us for the "C" locale.
    EXPECT_EQ(back.value(Keys::SEls).toMap(), (QVariantMap{{"en-us", "Warm"}, {"ja-jp", kJapaneseName}}));
    EXPECT_EQ(back.value(Keys::SEna).toString(), "Warm");
    EXPECT_EQ(back.value(Keys::SEca).toString(), "Portraits");
    // The &#10; entity comes back as a real newline, and the escaped ampersand and quotes are
    // restored.
    EXPECT_EQ(back.value(Keys::SEde).toString(), "Soft & \"warm\"\nlight");
    // A locale that only 'SElc' knows is not written.
    EXPECT_FALSE(back.value(Keys::SElc).toMap().contains("fr-fr"));
}

// Control characters that XML 1.0 cannot hold are dropped by the writer: "Name\x01" reads back as
// "Name" and "a\x02b" as "ab".
TEST_F(PresetFormat, CharactersXmlCannotCarryAreLeftOut)
{
    FilterParametersMap map = PresetMap("Name\x01", "Cat");
    // The literal is split in two because "\x02b" would otherwise be read as a single hex escape.
    map.insert(Keys::CFwc, QString("a\x02" "b"));
    QString text;
    XMLSettingWriter().WriteSettingsToXMLString(text, map);
    FilterParametersMap back;
    ASSERT_TRUE(XMLSettingReader().ReadSettingsFromXMLString(text, back));
    EXPECT_EQ(back.value(Keys::CFwc).toString(), "ab");
    EXPECT_EQ(back.value(Keys::SEna).toString(), "Name");
}

TEST_F(PresetFormat, WriterRefusesWhatItCannotWriteAndKeepsTheOldFile)
{
    // The target is a folder: nothing to replace it with.
    const QString folder = m_temp.path() + "/a-folder.f1s";
    QDir().mkpath(folder);
    // A path that is a folder cannot be written, and the folder is left in place.
    EXPECT_FALSE(XMLSettingWriter().WriteSettingsToFile(folder, GoldenMap(), "Lumivane"));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // The folder cannot be made because a file stands in its place.
    ASSERT_TRUE(WriteText(m_temp.path() + "/plain", "keep"));
    // The parent "plain" is a regular file, so its folder cannot be created; the write fails and
    // the file still holds "keep".
    EXPECT_FALSE(XMLSettingWriter().WriteSettingsToFile(m_temp.path() + "/plain/x.f1s", GoldenMap(), "Lumivane"));
    EXPECT_EQ(ReadBytes(m_temp.path() + "/plain"), "keep");
    // No temporary file stays behind after a successful write.
    const QString ok = m_temp.path() + "/ok/p.f1s";
    ASSERT_TRUE(XMLSettingWriter().WriteSettingsToFile(ok, GoldenMap(), "Lumivane"));
    // The listing must be exactly one entry, so any side file used during the save must have been
    // renamed or removed.
    EXPECT_EQ(QDir(m_temp.path() + "/ok").entryList(QDir::Files), QStringList{"p.f1s"});
}

// ---- Reading ----------------------------------------------------------------------------------

namespace {

// Builds a one-line preset. version is the whole attribute text, placed raw in the setting tag, so
// a case can pass "" to omit it. The placeholders map to set, filter, version, langs and params in
// that order.
QString Document(const QString& version, const QString& langs, const QString& params,
                 const QString& set = "Lumivane 5", const QString& filter = "Lumivane")
{
    return QString(R"(<?xml version="1.0" encoding="UTF-8"?><setting set="%1" filter="%2" %3>)"
                   "<languages>%4</languages><parameters>%5</parameters></setting>")
        .arg(set, filter, version, langs, params);
}

// A single en_us entry with a name, enough for validation to find a name.
const QString kEnglish = R"(<lang locale="en_us" name="Warm" category="Portraits" desc="d"/>)";

// The text goes in unescaped, so callers can pass entity references such as "&amp;" or broken
// markup.
QString Param(int key, const QString& text)
{
    return QString(R"(<param keyid="%1">%2</param>)").arg(key).arg(text);
}

}  // namespace

// A version is accepted when its value is numerically 1: "1" and "1.0" pass, while "1.1", "2", an
// empty value, a missing attribute and "x" fail.
TEST_F(PresetFormat, VersionMustBeExactlyOne)
{
    struct Case
    {
        const char* attribute;
        bool accepted;
    };
    const Case cases[] = {
        {R"(twxml_version="1")", true},   {R"(twxml_version="1.0")", true}, {R"(twxml_version="1.1")", false},
        {R"(twxml_version="2")", false},  {R"(twxml_version="")", false},   {"", false},
        {R"(twxml_version="x")", false},
    };
    for (const Case& c : cases) {
        const QString doc = Document(c.attribute, kEnglish, Param(Keys::RndS, "5"));
        FilterParametersMap map;
        // A value the document does not mention; if it is still 9.0 after a refusal, the reader
        // neither cleared nor filled the map.
        map.insert(Keys::CFbr, 9.0);
        EXPECT_EQ(XMLSettingReader().ReadSettingsFromXMLString(doc, map), c.accepted) << c.attribute;
        if (!c.accepted) {
            EXPECT_EQ(map.value(Keys::CFbr), QVariant(9.0)) << "refused early, map untouched";
        }
        QString name = "n", category = "c", description = "d";
        // An empty filter name accepts any filter. A refusal on the version leaves the outputs as
        // they were.
        EXPECT_EQ(XMLSettingReader().ValidateSettingInXMLString(doc, "", name, category, description), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(name, "n") << "outputs untouched";
        }
    }
}

// Each text is converted by the key's registered type. An invalid expected value means the text is
// rejected and the string "before" stays, type included.
TEST_F(PresetFormat, ValuesAreReadByTheRegisteredType)
{
    struct Case
    {
        int key;
        QString text;
        QVariant expected;  // invalid: the key keeps what the map held
    };
    const Case cases[] = {
        {Keys::RndS, "12.9", 12},
        {Keys::RndS, "-3.7", -3},
        {Keys::RndS, "1e3", 1000},
        {Keys::RndS, "3e10", QVariant()},  // outside the 32-bit range
        {Keys::RndS, "nan", QVariant()},
        {Keys::RndS, "twelve", QVariant()},
        {Keys::CFbr, "0.25", 0.25},
        {Keys::CFbr, "inf", QVariant()},
        {Keys::CFbr, "1e400", QVariant()},
        {Keys::CFbr, "1,5", QVariant()},
        {Keys::CFpb, "true", true},
        {Keys::CFpb, "True", false},
        {Keys::CFpb, "1", false},
        {Keys::CFwc, "  spaced  ", QString("  spaced  ")},
        {Keys::CFwc, "a &amp; b&#13;", QString("a & b\r")},
        {Keys::CFwc, "", QVariant()},                  // an empty element stores nothing
        {Keys::FiMO, QString::number(Keys::l4bw), Keys::l4bw},
        {Keys::FiMO, "12345", QVariant()},              // a filter mode without a render pipeline
        {MakeKey("Zzzz"), "5", QVariant()},           // unknown key: ignored
        {Keys::SEls, "text", QVariant()},             // map-typed keys are never read
    };
    for (const Case& c : cases) {
        FilterParametersMap map;
        map.remove(Keys::SEls);
        const QVariant before = QStringLiteral("before");
        map.insert(c.key, before);
        const bool ok = XMLSettingReader().ReadSettingsFromXMLString(
            Document(R"(twxml_version="1")", kEnglish, Param(c.key, c.text)), map);
        EXPECT_TRUE(ok) << c.text.toStdString();
        const QVariant expected = c.expected.isValid() ? c.expected : before;
        // SEls is replaced from the languages element on every read, so the "before" value cannot
        // be expected there.
        if (c.key != Keys::SEls) {
            EXPECT_EQ(map.value(c.key), expected) << KeyToText(c.key).toStdString() << " " << c.text.toStdString();
            // Types are compared too because QVariant equality can hold across numeric types, such
            // as int 12 and double 12.0.
            EXPECT_EQ(map.value(c.key).typeId(), expected.typeId()) << c.text.toStdString();
        }
    }
}

TEST_F(PresetFormat, DamagedDocumentsFailWithoutHarm)
{
    // Every truncation of a real preset fails, and the map comes back empty or untouched.
    const QString path = m_temp.path() + "/full.f1s";
    ASSERT_TRUE(XMLSettingWriter().WriteSettingsToFile(path, GoldenMap(), "Lumivane"));
    const QByteArray full = ReadBytes(path);
    const QString cut = m_temp.path() + "/cut.f1s";
    // The bound leaves out the prefix that lacks only the final line feed, since that prefix is
    // still a complete document; length 0 tests an empty file.
    for (int length = 0; length < full.size() - 1; ++length) {  // the last byte is a line feed
        ASSERT_TRUE(WriteText(cut, full.left(length)));
        FilterParametersMap map;
        EXPECT_FALSE(XMLSettingReader().ReadSettingsFromFile(cut, map)) << length;
        QString name, category, description;
        int mode = 0;
        EXPECT_FALSE(XMLSettingReader().ValidateSettingInFile(cut, "Lumivane", name, category, description, &mode))
            << length;
    }

    struct Case
    {
        const char* what;
        QString doc;
    };
    // In "keyid not a number" a valid RndS comes first, yet the map must come back empty, so
    // nothing read before the failure is kept.
    const Case cases[] = {
        {"not XML", "this is not a preset"},
        {"mismatched tags", Document(R"(twxml_version="1")", kEnglish, "<param keyid=\"1\">2</parm>")},
        {"keyid not a number", Document(R"(twxml_version="1")", kEnglish, Param(Keys::RndS, "1") +
                                                                              "<param keyid=\"RndS\">1</param>")},
        {"negative keyid", Document(R"(twxml_version="1")", kEnglish, "<param keyid=\"-5\">1</param>")},
    };
    for (const Case& c : cases) {
        FilterParametersMap map;
        EXPECT_FALSE(XMLSettingReader().ReadSettingsFromXMLString(c.doc, map)) << c.what;
        EXPECT_TRUE(map.isEmpty()) << c.what;
    }
    FilterParametersMap untouched;
    untouched.insert(Keys::RndS, 3);
    // A missing file fails and leaves the existing entry as it was.
    EXPECT_FALSE(XMLSettingReader().ReadSettingsFromFile(m_temp.path() + "/missing.f1s", untouched));
    EXPECT_EQ(untouched.value(Keys::RndS), QVariant(3));
}

TEST_F(PresetFormat, ValidationChecksProductFilterAndMode)
{
    const QString params = Param(Keys::RndS, "1") + Param(Keys::FiMO, QString::number(Keys::l4bw));
    QString name, category, description;
    int mode = 0;
    // The outputs are reset to "x" before each call, which shows what a refusal does to them: the
    // filter mismatch below sets them to "", while a version refusal leaves them alone.
    const auto validate = [&](const QString& doc, const QString& filter, int* modePointer) {
        name = "x";
        category = "x";
        description = "x";
        QXmlStreamReader reader(doc);
        return XMLSettingReader().ValidateSettings(reader, filter, name, category, description, modePointer);
    };

    EXPECT_TRUE(validate(Document(R"(twxml_version="1")", kEnglish, params), "Lumivane", &mode));
    EXPECT_EQ(mode, Keys::l4bw);
    EXPECT_EQ(name, "Warm");
    EXPECT_EQ(category, "Portraits");
    EXPECT_EQ(description, "d");

    // Any filter when none is asked for; "Tone" only for "Tone".
    const QString tone = Document(R"(twxml_version="1")", kEnglish, params, "Lumivane 5", "Tone");
    EXPECT_TRUE(validate(tone, "", nullptr));
    EXPECT_FALSE(validate(tone, "Lumivane", nullptr));
    EXPECT_EQ(name, "");
    EXPECT_EQ(category, "");
    // Another product: refused by validation, read by ReadSettings.
    const QString other = Document(R"(twxml_version="1")", kEnglish, params, "Lumivane 4");
    EXPECT_FALSE(validate(other, "", nullptr));
    FilterParametersMap map;
    EXPECT_TRUE(XMLSettingReader().ReadSettingsFromXMLString(other, map));

    // The filter mode must be a number when it is asked for.
    for (const QString& bad : {QString("l4bw"), QString(""), QString("nan"), QString("1e300")}) {
        const QString doc = Document(R"(twxml_version="1")", kEnglish, Param(Keys::FiMO, bad));
        EXPECT_FALSE(validate(doc, "", &mode)) << bad.toStdString();
        EXPECT_TRUE(validate(doc, "", nullptr)) << bad.toStdString();
    }
    // A keyid that is not a number also fails validation.
    EXPECT_FALSE(validate(Document(R"(twxml_version="1")", kEnglish, "<param keyid=\"x\">1</param>"), "", &mode));
    // No usable language: no name, so no preset.
    const QString nameless = Document(R"(twxml_version="1")", R"(<lang locale="en_us" name=""/><lang name="x"/>)",
                                      params);
    EXPECT_FALSE(validate(nameless, "", &mode));
    EXPECT_EQ(name, "");
    FilterParametersMap read;
    // Unlike damaged XML, which leaves the map empty, a nameless preset returns false but still
    // stores its parameters and an empty SEna.
    EXPECT_FALSE(XMLSettingReader().ReadSettingsFromXMLString(nameless, read));
    EXPECT_EQ(read.value(Keys::RndS), QVariant(1)) << "the parameters are still read";
    EXPECT_EQ(read.value(Keys::SEna).toString(), "");
}

// The reader matches the default QLocale against the file's locales and falls back to en_us. In
// the last case there is no en_us, the French entry is chosen over the earlier Japanese one, and
// its missing desc gives an empty description.
TEST_F(PresetFormat, LocalizedNamesFollowTheUsersLocale)
{
    const QString langs = R"(<lang locale="ja_jp" name="J" category="JC" desc="JD"/>)"
                          R"(<lang locale="FR_fr" name="F" category="FC"/>)"
                          R"(<lang locale="en_us" name="E" category="EC" desc="ED"/>)";
    struct Case
    {
        const char* locale;
        QString languages;
        const char* name;
        const char* category;
        const char* description;
    };
    const Case cases[] = {
        {"ja_JP", langs, "J", "JC", "JD"},
        {"de_DE", langs, "E", "EC", "ED"},  // no German: en-us
        {"en_GB", langs, "E", "EC", "ED"},  // matching is on the whole name
        {"de_DE", R"(<lang locale="ja_jp" name="J"/><lang locale="fr_fr" name="F" category="FC"/>)", "F", "FC", ""},
    };
    for (const Case& c : cases) {
        QLocale::setDefault(QLocale(c.locale));
        FilterParametersMap map;
        ASSERT_TRUE(XMLSettingReader().ReadSettingsFromXMLString(
            Document(R"(twxml_version="1")", c.languages, Param(Keys::RndS, "1")), map));
        EXPECT_EQ(map.value(Keys::SEna).toString(), c.name) << c.locale;
        EXPECT_EQ(map.value(Keys::SEca).toString(), c.category) << c.locale;
        EXPECT_EQ(map.value(Keys::SEde).toString(), c.description) << c.locale;
    }
    // Locales from files are lower case with "-".
    FilterParametersMap map;
    XMLSettingReader().ReadSettingsFromXMLString(
        Document(R"(twxml_version="1")", R"(<lang locale="JA_JP" name="J"/>)", ""), map);
    // "JA_JP" is stored as "ja-jp": lowercased, with "_" replaced by "-".
    EXPECT_EQ(map.value(Keys::SEls).toMap().keys(), QStringList{"ja-jp"});
}

TEST_F(PresetFormat, OnlyKeysOfTheMapsFilterModeAreWritten)
{
    FilterParametersMap map = GoldenMap();
    map.insert(Keys::FiMO, Keys::l4bw);
    map.insert(MakeKey("Zzzz"), 3);  // unknown to the registry: not for a mode with keys
    QString text;
    XMLSettingWriter().WriteSettingsToXMLString(text, map);
    // With mode l4bw, BWcc is written and CSbr, a key of another mode, is not.
    EXPECT_TRUE(text.contains(QString("keyid=\"%1\"").arg(Keys::BWcc)));
    EXPECT_FALSE(text.contains(QString("keyid=\"%1\"").arg(Keys::CSbr)));
    EXPECT_FALSE(text.contains(QString("keyid=\"%1\"").arg(MakeKey("Zzzz"))));

    // Without a filter mode every serialisable key is written; one without a description has
    // no comment.
    map.remove(Keys::FiMO);
    // With FiMO removed, every serialisable key is written, the unregistered one included.
    XMLSettingWriter().WriteSettingsToXMLString(text, map);
    EXPECT_TRUE(text.contains(QString("keyid=\"%1\"").arg(Keys::CSbr)));
    const QString unknown = QString("<param keyid=\"%1\">3</param>").arg(MakeKey("Zzzz"));
    ASSERT_TRUE(text.contains(unknown));
    // section(unknown, 0, 0) is the text before the unknown parameter; if, once trimmed, it does
    // not end in "-->", no comment sits just above it.
    EXPECT_FALSE(text.section(unknown, 0, 0).trimmed().endsWith("-->"));
    // Name, category and description keys never appear as parameters; they travel only in the
    // languages element.
    for (int key : {Keys::SEna, Keys::SEca, Keys::SEde, Keys::SEls, Keys::SElc, Keys::SEld})
        EXPECT_FALSE(text.contains(QString("keyid=\"%1\"").arg(key))) << KeyToText(key).toStdString();
}
