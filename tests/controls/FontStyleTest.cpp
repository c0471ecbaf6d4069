/*
 * Checks TWFontControl::GetFontStyle, which fills the style-sheet pattern "selector {
 * font-size:Npt; extra}" from a selector, a size class and extra declarations. The rows show the
 * spacing: with no extra text the size is followed by " }", and with extra text by a space, the
 * text and "}" with no space before the brace.
 */
#include "controls/core/TWFontControl.h"

#include <gtest/gtest.h>

namespace {

struct FontStyleCase
{
    const char* selector;
    TWFontControl::FontSizeClass size;
    const char* extra;
    const char* expected;
};

// Each row below runs once through FillsThePattern.
class FontStyleTest : public ::testing::TestWithParam<FontStyleCase> {};

TEST_P(FontStyleTest, FillsThePattern)
{
    const FontStyleCase& c = GetParam();
    EXPECT_EQ(TWFontControl::GetFontStyle(QString::fromUtf8(c.selector), c.size, QString::fromUtf8(c.extra)),
              QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, FontStyleTest,
    ::testing::Values(FontStyleCase{"QLabel", TWFontControl::Size12, "", "QLabel { font-size:12pt; }"},
                      FontStyleCase{"QLabel", TWFontControl::Size12, "color: red;",
                                    "QLabel { font-size:12pt; color: red;}"},
                      FontStyleCase{"QPushButton", TWFontControl::Size14, "", "QPushButton { font-size:14pt; }"},
                      FontStyleCase{"*", TWFontControl::Size17, "", "* { font-size:17pt; }"},
                      FontStyleCase{"QLabel", TWFontControl::Size36, "font-weight:bold;",
                                    "QLabel { font-size:36pt; font-weight:bold;}"},
                      FontStyleCase{"QGroupBox", TWFontControl::Size10, "", "QGroupBox { font-size:10pt; }"}));

// A selector or extra text holding "%1"-like markers is taken literally, not substituted again.
TEST(FontStyle, PlaceholdersInTheArgumentsStayLiteral)
{
    // "%2" in the selector and "%1" in the extra text come out unchanged, so the arguments are
    // never substituted a second time.
    EXPECT_EQ(TWFontControl::GetFontStyle(QStringLiteral("Q%2"), TWFontControl::Size12, QStringLiteral("x:%1;")),
              QStringLiteral("Q%2 { font-size:12pt; x:%1;}"));
}

} // namespace
