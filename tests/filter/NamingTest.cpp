// File-name characters of preset names, preset references and the channel-mixer text.
#include "filter/params/ColorConverterData.h"
#include "filter/PresetParameter.h"
#include "filter/presets/SettingsManager.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

TEST(SettingNameToFilenameCharacters, TheElevenReplacements)
{
    struct Case
    {
        QString in;
        QString out;
    };
    // Blanks go in pairs: each pair becomes '_' and an odd one stays a blank, so three give "_ "
    // and four "__"; each listed character becomes its place in the list between hyphens.
    const Case cases[] = {
        {"\\", "-1-"},
        {":", "-2-"},
        {"<", "-3-"},
        {">", "-4-"},
        {"/", "-5-"},
        {"|", "-6-"},
        {"\"", "-7-"},
        {"*", "-8-"},
        {"?", "-9-"},
        {"'", "-10-"},
        {"a  b", "a_b"},
        {"a   b", "a_ b"},     // three blanks: an underscore and a blank
        {"a    b", "a__b"},    // four blanks: two underscores
        {"*Off", "-8-Off"},
        {"B&W: High/Low", "B&W-2- High-5-Low"},
        {"x / y", "x -5- y"},
        {"Portraits__B&W: High/Low.f1s", "Portraits__B&W-2- High-5-Low.f1s"},
        {"plain-1-name", "plain-1-name"},  // not escaped: cannot be undone
        {"", ""},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
    };
    // Hyphens are never escaped, so a name already holding "-1-" and one holding a backslash give
    // the same file name, as checked next.
    for (const Case& c : cases)
        EXPECT_EQ(SettingsManager::ConvertSettingNameToFilenameCharacters(c.in), c.out) << c.in.toStdString();
    // A backslash and its replacement give the same name.
    EXPECT_EQ(SettingsManager::ConvertSettingNameToFilenameCharacters("a\\b"),
              SettingsManager::ConvertSettingNameToFilenameCharacters("a-1-b"));
}

TEST(PresetParameter, TextIsKindTagAndConvertedName)
{
    // The text is the kind's tag, ": " and the third argument after file-name conversion; the
    // second argument is what GetGroupFolder returns.
    EXPECT_EQ(PresetParameter(PresetParameter::Factory, "*Off", "*Off").GetValueAsText(), "Factory: -8-Off");
    EXPECT_EQ(PresetParameter(PresetParameter::User, "Mine", "a  b?").GetValueAsText(), "User: a_b-9-");
    EXPECT_EQ(PresetParameter(PresetParameter::Custom_Factory, "", "x").GetValueAsText(), "Custom_Factory: x");
    EXPECT_EQ(PresetParameter(PresetParameter::Custom, "C", "y").GetValueAsText(), "Custom: y");
    EXPECT_EQ(PresetParameter(PresetParameter::Factory, "Cat", "Default").GetGroupFolder(), "Cat");
}

TEST(ColorConverterData, TextFormAndMalformedTexts)
{
    ColorConverterData d;
    d.SetValueWithText("0 40 -10 0 -40 10");
    EXPECT_DOUBLE_EQ(d.yellows, 40.0);
    EXPECT_DOUBLE_EQ(d.blues, -40.0);
    EXPECT_EQ(d.GetValueAsText(), "0 40 -10 0 -40 10");
    d.greens = 12.5;
    d.magentas = 1.0 / 3.0;
    // Values print in their shortest form with at most six significant digits: 12.5 stays 12.5 and
    // 1/3 becomes 0.333333.
    EXPECT_EQ(d.GetValueAsText(), "0 40 12.5 0 -40 0.333333");

    ColorConverterData e;
    e.SetValueWithText("1 2 3 4 5 6");
    // Five or seven fields, an empty field from a double blank, or no text at all: each is ignored
    // whole, keeping the earlier six values.
    for (const char* bad : {"1 2 3 4 5", "1 2 3 4 5 6 7", "1  2 3 4 5 6", ""})
        e.SetValueWithText(bad);
    EXPECT_EQ(e.GetValueAsText(), "1 2 3 4 5 6");
    e.SetValueWithText("nan inf x 4 -inf 1e999");
    // Six fields are accepted, and each non-finite or unreadable one becomes 0 on its own; 1e999
    // overflows a double and counts as unreadable.
    EXPECT_EQ(e.GetValueAsText(), "0 0 0 4 0 0");
}
