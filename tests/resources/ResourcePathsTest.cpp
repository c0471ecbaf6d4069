// Every compiled-in resource the code names (":/…" and ":name" texts in the sources) exists in
// the resources linked into the product; a picture missing from a .qrc file shows as a blank
// button, which nothing else would notice.
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>

#include <map>

// The three resource sets of the product, registered as the application does.
static void RegisterProductResources()
{
    Q_INIT_RESOURCE(lumivane);
    Q_INIT_RESOURCE(about);
    Q_INIT_RESOURCE(presetboxes);
}

namespace {

// Texts the code completes before use: "%1" takes each value, a prefix gets each ending.
const std::map<QString, QStringList> kCompletions = {
    // The tool bar's tool buttons ("inpreview" only for a filter with in-preview controls,
    // which the product's filter has not).
    {":/icons/%1_24_normal.png", {"hand", "magnifying_glass"}},
    {":/icons/%1_24_active.png", {"hand", "magnifying_glass"}},
    {":/icons/%1_24_activated.png", {"hand", "magnifying_glass"}},
    // The roll-up panel's folded arrow points away from its side.
    {":/icons/%1-Arrow-Side-Passive", {"L", "R"}},
    {":/icons/%1-Arrow-Side-Hover", {"L", "R"}},
    // The consent page per language; English is the one every language falls back to.
    {":/analyticsDisclaimer_", {"en-us.htm", "ja-jp.htm"}},
};

// Pictures the code shows only when present.
const QStringList kOptional = {":/company_logo.png", ":/Flickr-header.png"};

struct Named
{
    QString path;
    QString where;
};

QList<Named> NamedResourcePaths()
{
    // A quoted text that starts with ":" and a letter or "/" and a letter: ":/icons/x.png",
    // ":styles/gray.txt"; not ":", "::" or ": ".
    static const QRegularExpression quoted(QStringLiteral(R"re("(:/?[A-Za-z_][^"\s]*)")re"));
    QList<Named> found;
    for (const char* folder : {"src", "tools"}) {
        QDirIterator it(QStringLiteral(LUMI_SOURCE_ROOT "/") + QLatin1String(folder),
                        {"*.cpp", "*.h", "*.txt", "*.htm"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            QFile in(file);
            if (!in.open(QIODevice::ReadOnly | QIODevice::Text))
                continue;
            int line = 0;
            while (!in.atEnd()) {
                const QString text = QString::fromUtf8(in.readLine());
                ++line;
                for (const QRegularExpressionMatch& m : quoted.globalMatch(text))
                    found.append({m.captured(1), file.mid(sizeof(LUMI_SOURCE_ROOT)) + ":" + QString::number(line)});
            }
        }
    }
    return found;
}

TEST(ResourcePaths, EveryPathTheCodeNamesIsCompiledIn)
{
    RegisterProductResources();
    const QList<Named> named = NamedResourcePaths();
    ASSERT_GT(named.size(), 50) << "the sources were not found under " LUMI_SOURCE_ROOT;
    int checked = 0;
    for (const Named& n : named) {
        if (kOptional.contains(n.path))
            continue;
        QStringList paths;
        const auto completion = kCompletions.find(n.path);
        if (completion != kCompletions.end()) {
            for (const QString& value : completion->second)
                paths << (n.path.contains("%1") ? n.path.arg(value) : n.path + value);
        } else {
            EXPECT_FALSE(n.path.contains("%1")) << n.where.toStdString() << ": add the values of " << n.path.toStdString()
                                                << " to kCompletions";
            paths << n.path;
        }
        for (const QString& path : paths) {
            EXPECT_TRUE(QFile::exists(path)) << n.where.toStdString() << ": " << path.toStdString() << " is not compiled in";
            ++checked;
        }
    }
    EXPECT_GT(checked, 50);
}

TEST(ResourcePaths, CompletionsAndOptionalPicturesStillNameCode)
{
    // A table entry for a text the code no longer uses hides nothing but would go stale.
    QStringList named;
    for (const Named& n : NamedResourcePaths())
        named << n.path;
    for (const auto& [text, values] : kCompletions)
        EXPECT_TRUE(named.contains(text)) << text.toStdString();
    for (const QString& text : kOptional)
        EXPECT_TRUE(named.contains(text)) << text.toStdString();
}

}  // namespace
