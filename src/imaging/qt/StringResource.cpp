/*
 * Looks up a localised string for a component in three stages: the identifier is checked, the
 * first root holding "Strings/<identifier>" as a folder is chosen, and a list of table paths is
 * built from most to least specific. Each table is then read whole and scanned by a small
 * hand-written parser for "key" = "value" entries. The first table that yields the key supplies
 * the result. A table that cannot be opened or is malformed simply falls through to the next one.
 */
#include "imaging/qt/StringResource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QStringList>
#include <QTextStream>

namespace {

// The search-path folders come before the environment folder, and the caller stops at the first
// root that has the component's folder, so an earlier root wins.
QStringList stringRoots()
{
    QStringList roots = QDir::searchPaths(QStringLiteral("AppData"));
    const QString env = qEnvironmentVariable("LUMIVANE_APPDATA");
    if (!env.isEmpty())
        roots << env;
    return roots;
}

// Keeps the identifier a single path component, so the candidate folder is always a direct child
// of "Strings".
bool isPlainName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
           && !name.contains(QChar(0));
}

// Reads one quoted string starting after the opening quote; false when it is not closed.
bool readQuoted(const QString& text, qsizetype& i, QString& out)
{
    out.clear();
    while (i < text.size()) {
        const QChar c = text.at(i++);
        if (c == QLatin1Char('"'))
            return true;
        // A backslash that is the last character of the text fails this test and is appended as
        // is; the loop then ends and the string counts as unclosed.
        if (c == QLatin1Char('\\') && i < text.size()) {
            const QChar e = text.at(i++);
            switch (e.unicode()) {
            case 'n': out += QLatin1Char('\n'); break;
            case 't': out += QLatin1Char('\t'); break;
            case 'r': out += QLatin1Char('\r'); break;
            default: out += e; break; // \" \\ and anything else: the character itself
            }
            continue;
        }
        out += c;
    }
    return false;
}

void skipSpaceAndComments(const QString& text, qsizetype& i)
{
    while (i < text.size()) {
        if (text.at(i).isSpace()) {
            ++i;
        } else if (text.mid(i, 2) == QLatin1String("//")) {
            while (i < text.size() && text.at(i) != QLatin1Char('\n'))
                ++i;
        } else if (text.mid(i, 2) == QLatin1String("/*")) {
            // An unclosed block comment skips to the end, so the caller's next quote test fails
            // and the table yields nothing.
            const qsizetype end = text.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? text.size() : end + 2;
        } else {
            return;
        }
    }
}

// Finds key in a strings table; a malformed entry ends the reading of the file.
bool lookUp(const QString& path, const QString& key, QString& value)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QTextStream stream(&file); // UTF-8 unless a byte-order mark says otherwise
    const QString text = stream.readAll();
    qsizetype i = 0;
    // Ends only through a return. Entries need no semicolon, so "a" = "b" "c" = "d" parses as two
    // entries; the first entry with the key wins and later duplicates are never reached.
    for (;;) {
        skipSpaceAndComments(text, i);
        if (i >= text.size() || text.at(i) != QLatin1Char('"'))
            return false;
        QString k, v;
        ++i;
        if (!readQuoted(text, i, k))
            return false;
        skipSpaceAndComments(text, i);
        if (i >= text.size() || text.at(i) != QLatin1Char('='))
            return false;
        ++i;
        skipSpaceAndComments(text, i);
        if (i >= text.size() || text.at(i) != QLatin1Char('"'))
            return false;
        ++i;
        if (!readQuoted(text, i, v))
            return false;
        skipSpaceAndComments(text, i);
        if (i < text.size() && text.at(i) == QLatin1Char(';'))
            ++i;
        if (k == key) {
            value = v;
            return true;
        }
    }
}

} // namespace

std::string GetStringResource(int id, const char* bundleIdentifier)
{
    // A null identifier becomes the empty name, which isPlainName rejects.
    const QString identifier = QString::fromUtf8(bundleIdentifier ? bundleIdentifier : "");
    if (!isPlainName(identifier))
        return "string not found";

    QString folder;
    for (const QString& root : stringRoots()) {
        const QString candidate = root + QStringLiteral("/Strings/") + identifier;
        if (QFileInfo(candidate).isDir()) {
            folder = candidate;
            break;
        }
    }
    if (folder.isEmpty())
        return "string not found";

    // For example "de_DE" becomes "de-de", and its language part below is "de".
    const QString locale = QLocale().name().toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
    QStringList tables;
    // For "de-de" the tables are de-de, de, en-us, then the base table; for "en-us" the language
    // "en" is added and the second "en-us" is skipped as a duplicate.
    for (const QString& l : {locale, locale.section(QLatin1Char('-'), 0, 0), QStringLiteral("en-us")}) {
        const QString path = folder + QLatin1Char('/') + l + QStringLiteral("/Localizable.strings");
        if (!l.isEmpty() && !tables.contains(path))
            tables << path;
    }
    tables << folder + QStringLiteral("/Localizable.strings");

    const QString key = QStringLiteral("string_%1").arg(id);
    QString value;
    for (const QString& table : tables)
        if (lookUp(table, key, value))
            return value.toStdString();
    // The component's folder exists here, but no table held the key or none could be opened.
    return "can't find";
}
