// The group preset reference: its text form, parsing, paths, display names and file ordering.
#include "PresetTestSupport.h"

#include "filter/PresetParameter.h"
#include "filter/presets/SettingsManager.h"

#include <QFile>

#include <algorithm>

namespace {

// Fixture whose helpers place single preset files into a named group folder under either the
// factory or the user root, so the tests can parse references against real files.
class GroupPresets : public PresetFolders
{
protected:
    // Builds the group folder path, for example user true and "Focus" gives the user settings root
    // plus "/Focus".
    QString Group(bool user, const QString& group) const
    {
        return (user ? UserSettings() : m_info.factoryData) + "/" + group;
    }
    void WriteGroupPreset(bool user, const QString& group, const QString& file, const QString& name)
    {
        FilterParametersMap map = PresetMap(name, "Cat");
        // The group is passed to the writer too, so the file belongs to the same group that the
        // reference names.
        ASSERT_TRUE(XMLSettingWriter().WriteSettingsToFile(Group(user, group) + "/" + file + ".f1s", map, group));
    }
};

}  // namespace

TEST_F(GroupPresets, TextFormsParseAndWriteBack)
{
    WriteGroupPreset(false, "Focus", "-8-Off", "Off");
    WriteGroupPreset(true, "Focus", "a b c", "Letters");
    // One parse case: the input text, then the mode, the reference and the text written back that
    // are expected, and the reason shown when an expectation fails.
    struct Case
    {
        const char* text;
        PresetParameter::SettingMode mode;
        const char* reference;
        const char* written;
        const char* why;
    } cases[] = {
        {"Factory: -8-Off", PresetParameter::Factory, "-8-Off", "Factory: -8-Off", "a factory reference"},
        {"User:   a  b\t c", PresetParameter::User, "a b c", "User: a b c", "runs of blanks collapse"},
        {"User: a b c ", PresetParameter::User, "a b c ", "User: a b c ", "trailing white space: one blank"},
        {"factory: -8-Off", PresetParameter::Custom, "Custom", "Custom: Custom", "prefixes are case-sensitive"},
        {"Custom_Factory: -8-Off", PresetParameter::Custom_Factory, "-8-Off", "Custom_Factory: -8-Off", ""},
        {"Factory:", PresetParameter::Factory, "", "Factory: ", "nothing after the prefix"},
        {"Factory: ../Tone/x", PresetParameter::Custom, "Custom", "Custom: Custom", "a path is no reference"},
        {"User: ..", PresetParameter::Custom, "Custom", "Custom: Custom", "the parent folder is no reference"},
        {"User: a\\b", PresetParameter::Custom, "Custom", "Custom: Custom", "a backslash is no reference"},
    };
    // Each case parses into a fresh parameter, so no case inherits the mode or previous mode of
    // another.
    for (const Case& c : cases) {
        PresetParameter p;
        p.SetValueWithText("Focus", c.text);
        EXPECT_EQ(p.GetMode(), c.mode) << c.why;
        EXPECT_EQ(p.GetReference(), c.reference) << c.why;
        EXPECT_EQ(p.GetValueAsText(), c.written) << c.why;
        // The group folder given to SetValueWithText is kept even when the text is rejected and
        // falls back to Custom.
        EXPECT_EQ(p.GetGroupFolder(), "Focus");
    }
    PresetParameter nul;
    // A NUL character inside the reference is rejected like a path, and the whole value becomes
    // "Custom: Custom".
    nul.SetValueWithText("Focus", QString("Factory: a") + QChar(0) + "b");
    EXPECT_EQ(nul.GetValueAsText(), "Custom: Custom");

    PresetParameter letters;
    letters.SetValueWithText("Focus", "User:   a  b c");
    EXPECT_EQ(letters.GetName(), "Letters");
    EXPECT_EQ(letters.GetCategory(), "Cat");
    EXPECT_FALSE(letters.isCustomSetting());

    EXPECT_EQ(PresetParameter(PresetParameter::Factory, "Focus", "*Off").GetValueAsText(), "Factory: -8-Off");
    EXPECT_EQ(PresetParameter().GetValueAsText(), "Custom: Custom");
    PresetParameter lower;
    lower.SetValueWithText("Focus", "factory: -8-Off");
    EXPECT_EQ(lower.GetName(), "Custom");
    // The rejected lower-case prefix still leaves Factory as the previous mode, although the
    // current mode is Custom.
    EXPECT_EQ(lower.GetPreviousMode(), PresetParameter::Factory);
}

TEST_F(GroupPresets, PathsAndCustomTests)
{
    PresetParameter customFactory;
    customFactory.SetValueWithText("Focus", "Custom_Factory: Crisp");
    EXPECT_EQ(customFactory.FullPathFromParameters(), m_info.factoryData + "/Focus/Crisp.f1s");
    PresetParameter user(PresetParameter::Custom, "Focus", "Mine");
    EXPECT_EQ(user.FullPathFromParameters(), UserSettings() + "/Focus/Mine.f1s");

    // An empty text is a factory reference with nothing named; asking makes it custom.
    PresetParameter empty;
    empty.SetValueWithText("Focus", "");
    // The empty reference keeps Factory mode and an empty name until isCustomSetting is asked, so
    // the name check must come before that call.
    EXPECT_EQ(empty.GetMode(), PresetParameter::Factory);
    EXPECT_TRUE(empty.GetName().isEmpty());
    EXPECT_TRUE(empty.isCustomSetting());
    EXPECT_EQ(empty.GetName(), "Custom");

    // A factory reference whose file is gone counts as custom once its name loads.
    WriteGroupPreset(false, "Focus", "Crisp", "Crisp");
    PresetParameter crisp;
    crisp.SetValueWithText("Focus", "Factory: Crisp");
    EXPECT_FALSE(crisp.isCustomSetting());
    EXPECT_EQ(crisp.GetModifiedName(), "Crisp");
    QFile::remove(m_info.factoryData + "/Focus/Crisp.f1s");
    // The name must be loaded again after the file is removed, because isCustomSetting answered
    // from the state loaded when the text was set.
    crisp.LoadSettingNameAndCategory("Focus");
    EXPECT_TRUE(crisp.isCustomSetting());

    // A file of another group keeps the name "Custom".
    WriteGroupPreset(false, "Focus", "Foreign", "Foreign");
    PresetParameter foreign;
    // The file exists, but the reference leaves the Tone group through "..", so it is rejected
    // like the path cases above.
    foreign.SetValueWithText("Tone", "Factory: ../Focus/Foreign");
    EXPECT_TRUE(foreign.isCustomSetting());
}

TEST(PresetParameterNames, SetKeepsTheFirstPreviousModeAndNamesShowTheState)
{
    // Set is called four times, and only the first change from User is kept as the previous mode
    // and name.
    PresetParameter p(PresetParameter::User, "Grain", "Mine");
    p.Set(PresetParameter::User, QString(), "Mine", "", "Mine");
    p.Set(PresetParameter::Custom, QString(), "Mine", "", "Mine");
    p.Set(PresetParameter::Custom, QString(), "Other", "", "Other");
    EXPECT_EQ(p.GetPreviousMode(), PresetParameter::User);
    EXPECT_EQ(p.GetPreviousName(), "Mine");
    // A changed name shows a trailing "*" in the short form and " (*modified)" in the long form.
    EXPECT_EQ(p.GetShortModifiedName(), "Other*");
    EXPECT_EQ(p.GetModifiedName(), "Other (*modified)");

    PresetParameter custom;
    custom.Set(PresetParameter::Custom, QString(), PresetParameter::CustomName(), "", "Custom");
    // A custom parameter holding the custom name shows no marker at all.
    EXPECT_EQ(custom.GetShortModifiedName(), "Custom");
    PresetParameter changed(PresetParameter::Custom_Factory, "Grain", "x");
    changed.Set(PresetParameter::Custom_Factory, QString(), "Fine", "", "Fine");
    // A Custom_Factory parameter whose name changed from "x" to "Fine" shows the marker too.
    EXPECT_EQ(changed.GetShortModifiedName(), "Fine*");
}

TEST(PresetParameterNames, ChoppedOrderPutsAPrefixFirst)
{
    QStringList files{"Warm Sepia.f1s", "Warm.f1s", "Cool.f1s"};
    // A plain sort puts "Warm Sepia.f1s" before "Warm.f1s", because the blank (code 32) sorts
    // before "." (code 46).
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (QStringList{"Cool.f1s", "Warm Sepia.f1s", "Warm.f1s"}));
    // The comparer puts "Warm.f1s" before "Warm Sepia.f1s", so a name that is a prefix of another
    // comes first; stable_sort keeps the order of items that compare equal.
    std::stable_sort(files.begin(), files.end(), PresetParameter::qLessThanChopped());
    EXPECT_EQ(files, (QStringList{"Cool.f1s", "Warm.f1s", "Warm Sepia.f1s"}));
}
