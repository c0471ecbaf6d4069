#pragma once
// Every key of the film-look filter described once: its readable name beside the code, value
// type, default, registration group and serialisation flag, the range the render holds it to,
// the control's label, tool tip and panel, and the rules by which other keys enable or show its
// control. The type registry (LumivaneFilter::RegisterParameterTypes), the render's clamp
// (RenderRanges), the editor window's controls and their enabling (ProductControls,
// LumivaneDialog::UpdateUIState) all read this table.
//
// Labels and tool tips are the untranslated source texts of the translation context
// "LumivaneDialog". The table is constant after its first use; any thread may read it.

#include <QList>
#include <QMetaType>
#include <QVariant>

namespace ParameterTable {

// The editor panel a key's control sits in.
enum class Panel {
    None, // no control of its own
    Color,
    ToneCurve,
    Strips,
    Focus,
    Grain,
    IR,
    Vignette,
    BordersAndTextures,
    OverallIntensity, // the frame above the panels
};

// A test on one key's value, read as the key's type (an Int key as int, a Double key as double).
enum class Test {
    Positive, // > 0
    NonZero,  // != 0
    On,       // a true flag
    Off,      // a false flag
};

struct Condition
{
    int key = 0; // 0: no condition
    Test test = Test::On;
};

// When the trigger key changes, the control of the row's key is enabled (or shown) exactly when
// the trigger's new value passes its test, the other key's current value passes its test and,
// for grain controls, the grain feature is switched on. Each rule acts on its own trigger's
// change: the last change decides.
struct Rule
{
    enum Effect { Enable, Show };
    Effect effect = Enable;
    Condition trigger;
    Condition also;
    bool grainSwitch = false;
};

struct Parameter
{
    int key = 0;
    const char* name = "";   // readable name; the registry's display name and the comment in presets
    QMetaType::Type type = QMetaType::UnknownType; // Bool, Int, Double or QString
    QVariant defaultValue;   // of that type
    int group = 0;           // 'FMAF' every filter mode, 'l4cf' or 'l4bw' one mode
    bool serialise = true;   // written into presets and handed back to hosts

    bool bounded = false;    // the render holds the value to [minimum, maximum]
    double minimum = 0;
    double maximum = 0;
    double step = 0;         // a slider's step; 0 where no slider edits the key
    double controlMinimum = 0; // the slider's lower end; the same as minimum but for 'OvIn'

    Panel panel = Panel::None;
    const char* label = "";  // "" where the control brings its own texts
    const char* toolTip = "";
    QList<Rule> rules;
};

// The product's keys in registration order.
const QList<Parameter>& Parameters();
// The row of a key; null for a key the table does not hold.
const Parameter* Find(int key);
// Whether a value passes a test, the value read as the given type.
bool Passes(Test test, const QVariant& value, QMetaType::Type type);

} // namespace ParameterTable
