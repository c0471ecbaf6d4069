// Identity answers that do not need the application object (these tests run under a plain
// QApplication); the constructed object is tested in appobject/.
#include "app/AboutBox.h"
#include "app/BaseGraphicsApplication.h"

#include "support/EnvironmentGuard.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The preferences name equals the stripped form of the translation base name (StripNonAlpha turns
// "Lumivane 5" into the same text in the next test); Instance() is null because the running object
// is a plain QApplication, not one of the product's own type.
TEST(ProductIdentity, NamesOfTheShell)
{
    EXPECT_EQ(BaseGraphicsApplication::GetTranslationFileBaseName(), QStringLiteral("Lumivane 5"));
    EXPECT_EQ(BaseGraphicsApplication::GetApplicationNameForPreferences(), QStringLiteral("lumivane5"));
    EXPECT_EQ(AboutBox::GetVersion(), QStringLiteral("5.0.0"));
    EXPECT_EQ(BaseGraphicsApplication::Instance(), nullptr); // a plain QApplication here
}

// Spaces, punctuation and letters outside ASCII are dropped and the rest is lowered: "Ä-b_C.9 é"
// keeps only b, C and 9, giving "bc9"; a null string stays null.
TEST(ProductIdentity, StripNonAlphaKeepsAsciiLettersAndDigitsInLowerCase)
{
    EXPECT_EQ(StripNonAlpha(QStringLiteral("Lumivane 5")), QStringLiteral("lumivane5"));
    EXPECT_EQ(StripNonAlpha(QStringLiteral("Ä-b_C.9 é")), QStringLiteral("bc9"));
    EXPECT_EQ(StripNonAlpha(QString()), QString());
}

TEST(ProductIdentity, ConstantAnswers)
{
    // ScaleForLargeFonts gives back its size unchanged whichever flag is passed.
    EXPECT_EQ(BaseGraphicsApplication::ScaleForLargeFonts(20, true), 20);
    EXPECT_EQ(BaseGraphicsApplication::ScaleForLargeFonts(20, false), 20);
    const QString copyright = BaseGraphicsApplication::GetCopyrightText();
    EXPECT_TRUE(copyright.contains(QStringLiteral("Tesselwick Software")));
    EXPECT_TRUE(copyright.contains(QStringLiteral("Lumivane")));
    EXPECT_FALSE(copyright.contains(QStringLiteral("%")));
}

TEST(ProductIdentity, DialogFlagsByLaunchMode)
{
    // Modes 2 and 3 share one flag set; mode 1 differs from it only in bit 0x4000.
    EXPECT_EQ(int(BaseGraphicsApplication::DialogFlagsForLaunchMode(1)), 0x0A00D000);
    EXPECT_EQ(int(BaseGraphicsApplication::DialogFlagsForLaunchMode(2)), 0x0A009000);
    EXPECT_EQ(int(BaseGraphicsApplication::DialogFlagsForLaunchMode(3)), 0x0A009000);
}

// The getters read flickr.ini from the folder named by LUMIVANE_APPDATA, and they read it again on
// each call, since the answers follow each rewrite of the file in the same process.
TEST(ProductIdentity, FlickrCredentialsComeFromTheDeploymentConfiguration)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    EnvironmentGuard env;
    env.Set("LUMIVANE_APPDATA", data.path().toStdString());
    // Nothing configured: nothing answered.
    EXPECT_TRUE(BaseGraphicsApplication::GetFlickrApikey().isEmpty());
    EXPECT_TRUE(BaseGraphicsApplication::GetFlickrApiSecret().isEmpty());

    auto write = [&](const QByteArray& text) {
        QFile f(data.path() + QStringLiteral("/flickr.ini"));
        // Truncate makes the second write replace the whole file instead of overlaying the longer
        // first text.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    };
    write("[Flickr]\nApiKey=0123456789abcdef0123456789abcdef\nApiSecret=0123456789abcdef\nGroupID=1234567@N22\n");
    EXPECT_EQ(BaseGraphicsApplication::GetFlickrApikey(), QStringLiteral("0123456789abcdef0123456789abcdef"));
    EXPECT_EQ(BaseGraphicsApplication::GetFlickrApiSecret(), QStringLiteral("0123456789abcdef"));
    EXPECT_EQ(BaseGraphicsApplication::GetFlickrGroupID(), QStringLiteral("1234567@N22"));

    // Values of the wrong form count as absent.
    write("[Flickr]\nApiKey=0123456789ABCDEF0123456789abcdef\nApiSecret=0123456789abcdef0\nGroupID=x\n");
    // The key has upper-case hex letters, the secret is 17 characters instead of 16, and the group
    // ID is a single letter; each getter then answers empty, not the raw text.
    EXPECT_TRUE(BaseGraphicsApplication::GetFlickrApikey().isEmpty());
    EXPECT_TRUE(BaseGraphicsApplication::GetFlickrApiSecret().isEmpty());
    EXPECT_TRUE(BaseGraphicsApplication::GetFlickrGroupID().isEmpty());
}
