/*
 * Checks the single application object that the fixture sets up, as seen through Qt's global
 * state: its organisation and product names, where settings and the "AppData" and "UserData"
 * search paths point, how the style sheet is chosen, the locale, the library path order and the
 * base class's default answers. Every test reaches the same instance through app(). State one test
 * changes is put back before it ends: the search paths are registered again, the style file is
 * rewritten with the startup sheet, and the filter-dialog factory is cleared. Expected paths are
 * built from TestRoot().
 */
#include "AppObjectFixture.h"

#include "app/BaseGraphicsApplication.h"
#include "app/FakeProcessFacts.h"
#include "app/StandaloneHostAdapter.h"
#include "filter/GeneralFilter.h"
#include "filter/params/ParameterKeys.h"
#include "support/EnvironmentGuard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

// Returns the process-wide instance as a reference; when there is no instance, EXPECT_NE records a
// failure.
BaseGraphicsApplication& app()
{
    BaseGraphicsApplication* a = BaseGraphicsApplication::Instance();
    EXPECT_NE(a, nullptr);
    return *a;
}

// Truncate replaces any earlier content completely, so an empty array leaves a zero-length file
// rather than the old sheet.
void writeFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

} // namespace

// ProductInfo::Current() must be the application object itself, seen through its ProductInfo base.
TEST(ApplicationObject, SettingsStoreIsTheProductsUnderTheConfigHome)
{
    EXPECT_EQ(QCoreApplication::organizationName(), QStringLiteral("Tesselwick"));
    EXPECT_EQ(QCoreApplication::organizationDomain(), BaseGraphicsApplication::GetCompanyDomain());
    EXPECT_EQ(&ProductInfo::Current(), static_cast<ProductInfo*>(&app()));
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("lumivane5"));
    // A default-constructed QSettings takes the organisation and application names set on
    // QCoreApplication, so its file name shows how both names combine under the config folder.
    QSettings settings;
    EXPECT_EQ(settings.fileName(), TestRoot() + QStringLiteral("/config/Tesselwick/lumivane5.conf"));
}

// "AppData" is the factory folder; "UserData" is the product's own folder below
// data/<organisation>/.
TEST(ApplicationObject, SearchPathsNameTheFactoryAndUserFolders)
{
    EXPECT_EQ(QDir::searchPaths(QStringLiteral("AppData")), QStringList{TestRoot() + QStringLiteral("/appdata")});
    const QString user = TestRoot() + QStringLiteral("/data/Tesselwick/Lumivane 5");
    EXPECT_EQ(QDir::searchPaths(QStringLiteral("UserData")), QStringList{user});
    EXPECT_TRUE(QFileInfo(user).isDir());
    // GetUserApplicationDataPath gives the data root, not the product folder inside it.
    EXPECT_EQ(ProductInfo::Current().GetUserApplicationDataPath(), TestRoot() + QStringLiteral("/data"));
    // The "AppData:" prefix resolves through the registered search path, so the factory style file
    // can be reached by that name.
    EXPECT_TRUE(QFileInfo(QStringLiteral("AppData:styles/gray.txt")).isFile());
}

// With XDG_DATA_HOME unset and HOME set to "/", no user data path can be formed, and
// RegisterSearchPaths registers nothing rather than a folder under the root.
TEST(ApplicationObject, WithoutAUsableHomeUserDataIsDisabledNotTheRoot)
{
    {
        EnvironmentGuard env;
        env.Set("XDG_DATA_HOME", std::nullopt);
        env.Set("HOME", "/");
        EXPECT_TRUE(ProductInfo::Current().GetUserApplicationDataPath().isEmpty());
        BaseGraphicsApplication::RegisterSearchPaths();
        EXPECT_TRUE(QDir::searchPaths(QStringLiteral("UserData")).isEmpty());
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("UserData:")));
    }
    // Once the guard's block has closed, the paths are registered again, so the tests that follow
    // see exactly one UserData folder.
    BaseGraphicsApplication::RegisterSearchPaths();
    EXPECT_EQ(QDir::searchPaths(QStringLiteral("UserData")).size(), 1);
}

// Precedence of the style sources: a factory file wins even when it is empty; without the file,
// the sheet compiled into the resources applies.
TEST(ApplicationObject, StyleSheetFromFactoryDataWinsAlsoWhenEmpty)
{
    EXPECT_EQ(app().styleSheet(), QString::fromUtf8(StartupStyleSheet()));
    const QString path = TestRoot() + QStringLiteral("/appdata/styles/gray.txt");

    writeFile(path, QByteArray());
    app().initApplicationStyle();
    EXPECT_TRUE(app().styleSheet().isEmpty());

    // Without the file the compiled-in sheet applies.
    app().setStyleSheet(QStringLiteral("QLabel { color: red; }"));
    // The red sheet set just before this means the check below only passes if initApplicationStyle
    // replaced the sheet, not merely left it alone.
    QFile::remove(path);
    app().initApplicationStyle();
    // The leading ":" names Qt's resource system, which holds the sheet compiled into the program.
    QFile compiledIn(QStringLiteral(":styles/gray.txt"));
    ASSERT_TRUE(compiledIn.open(QIODevice::ReadOnly | QIODevice::Text));
    EXPECT_EQ(app().styleSheet(), QString::fromUtf8(compiledIn.readAll()));

    // Writing the startup sheet back restores the state that the first expectation of this test
    // depends on.
    writeFile(path, StartupStyleSheet());
    app().initApplicationStyle();
    EXPECT_EQ(app().styleSheet(), QString::fromUtf8(StartupStyleSheet()));
}

TEST(ApplicationObject, LocaleAndTranslationFollowTheFirstInterfaceLanguage)
{
    EXPECT_EQ(QLocale().name(), QStringLiteral("de_DE"));
    // The user locale name is lower case with a hyphen ("de-de"), whereas QLocale gives "de_DE".
    EXPECT_EQ(ProductInfo::Current().GetUserLocaleName(), QStringLiteral("de-de"));
#ifdef LUMI_TEST_TRANSLATION
    // "Lumivane 5_de.qm" in the factory data folder serves de_DE through the locale-based lookup.
    EXPECT_EQ(ProductInfo::Current().GetFactoryDefaultCategory(), QStringLiteral("Neutral (de)"));
#else
    GTEST_SKIP() << "lrelease not installed: no compiled translation";
#endif
}

// The program folder must come first and must not be duplicated later in the list.
TEST(ApplicationObject, ProgramFolderComesFirstAmongLibraryPaths)
{
    const QStringList paths = QCoreApplication::libraryPaths();
    ASSERT_FALSE(paths.isEmpty());
    EXPECT_EQ(paths.first(), QCoreApplication::applicationDirPath());
    EXPECT_EQ(paths.count(QCoreApplication::applicationDirPath()), 1);
}

// Answers of the base class when no derived window type is involved: four accepted extensions and
// no windows.
TEST(ApplicationObject, VirtualOperationsOfTheBase)
{
    EXPECT_FALSE(app().ShowOriginal());
    EXPECT_EQ(app().AllowedExtensions(),
              (QStringList{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("tif"), QStringLiteral("tiff")}));
    EXPECT_EQ(app().getMainWindow(), nullptr);
    EXPECT_FALSE(app().getFilterWindow());
}

TEST(ApplicationObject, EditorWindowComesFromTheRegisteredFactory)
{
    // With no factory registered, creating a dialog throws.
    BaseGraphicsApplication::SetFilterDialogFactory({});
    EXPECT_THROW(app().CreateFilterDialog(nullptr, 0), std::runtime_error);

    // A non-null starting value, so the later check proves that the factory received the null
    // parent.
    QWidget* seenParent = reinterpret_cast<QWidget*>(0x1);
    int seenKind = -1;
    BaseGraphicsApplication::SetFilterDialogFactory([&](QWidget* parent, int kind) {
        seenParent = parent;
        seenKind = kind;
        return std::shared_ptr<FilterWindow>();
    });
    app().CreateFilterDialog(nullptr, 3);
    EXPECT_EQ(seenParent, nullptr);
    EXPECT_EQ(seenKind, 3);

    // An exception thrown by the factory reaches the caller of CreateFilterDialog unchanged.
    BaseGraphicsApplication::SetFilterDialogFactory([](QWidget*, int) -> std::shared_ptr<FilterWindow> {
        throw std::runtime_error("window failed");
    });
    EXPECT_THROW(app().CreateFilterDialog(nullptr, 0), std::runtime_error);
    // Clears the registration so that no later test calls a factory made here, including the one
    // that captured this test's locals by reference.
    BaseGraphicsApplication::SetFilterDialogFactory({});
}

TEST(ApplicationObject, AnswersThatDependOnTheFilterObject)
{
    // The first adapter gets fake process facts that describe a parent program; the second gets
    // empty facts, as for a run started by the user.
    auto facts = std::make_shared<FakeProcessFacts>();
    facts->Add(50, {1, QStringLiteral("/opt/Adobe/Lightroom"), {}, QStringLiteral("5.0")}).StartedBy(50);
    StandaloneHostAdapter::Environment environment;
    environment.processFacts = facts;
    StandaloneHostAdapter external(environment);
    StandaloneHostAdapter::Environment byUser;
    byUser.processFacts = std::make_shared<FakeProcessFacts>();
    StandaloneHostAdapter standalone(byUser);

    // Without a filter object the window is that of a stand-alone run.
    EXPECT_EQ(int(app().GetDefaultDialogFlags()), 0x0A00D000);
    {
        GeneralFilter general(&external, 0);
        // While a filter object built on the first adapter exists, the flags take a different
        // value; after its block ends, they are back to the stand-alone value.
        EXPECT_EQ(int(app().GetDefaultDialogFlags()), 0x0A009000);
    }
    GeneralFilter general(&standalone, 0);
    EXPECT_EQ(int(app().GetDefaultDialogFlags()), 0x0A00D000);

    // The factory default preset follows the film mode ("Neutral" is translated for de_DE when the
    // compiled translation exists).
    general.CurrentParameters().SetParameter(Keys::FiMO, Keys::l4bw);
    // The film mode parameter picks the factory default name: l4bw gives a fixed name, while l4cf
    // or no film mode at all gives the factory default category.
    EXPECT_EQ(ProductInfo::Current().GetFactoryDefaultSettingName(), QStringLiteral("Neutral (B&W)"));
    general.CurrentParameters().SetParameter(Keys::FiMO, Keys::l4cf);
    EXPECT_EQ(ProductInfo::Current().GetFactoryDefaultSettingName(), ProductInfo::Current().GetFactoryDefaultCategory());
    general.CurrentParameters().remove(Keys::FiMO);
    EXPECT_EQ(ProductInfo::Current().GetFactoryDefaultSettingName(), ProductInfo::Current().GetFactoryDefaultCategory());
}
