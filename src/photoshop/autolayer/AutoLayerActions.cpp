// The replay of a filter run on a new layer: queries of the document, the layer actions played
// as host events (all silent), and the re-run of the filter's event.
#include "photoshop/autolayer/AutoLayerPlugin.h"

#include "platform/hostapi/PluginServices.h"

namespace {

// Packs a four-character literal such as "Lyr " into the host's 32-bit id. The array length 5
// counts the terminating NUL, so only literals of exactly four characters compile.
constexpr uint32_t C(const char (&c)[5]) { return LUMI_FOURCC(c[0], c[1], c[2], c[3]); }
// These are host error codes that PlayCopyToLayer and Execute handle themselves instead of letting
// them end the replay.
constexpr int32_t kErrorCannotMakeLayer = -25920;
constexpr int32_t kErrorCannotCopyLayer = -25570;

// Owns one host descriptor. The default constructor makes an empty one and throws on failure. The
// nullptr constructor leaves it empty for a Get to fill. Either way, the destructor frees whatever
// it holds.
struct Descriptor {
    PIActionDescriptor d = nullptr;
    Descriptor()
    {
        if (autokit::Descriptors().Make(&d) != kSPNoError)
            throw int32_t(-108);
    }
    explicit Descriptor(std::nullptr_t) {}
    ~Descriptor()
    {
        if (d)
            autokit::Descriptors().Free(d);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

// Owns one host reference, which is always made on construction. If Make fails the constructor
// throws and the destructor never runs, so Free only ever sees a made reference.
struct Reference {
    PIActionReference r = nullptr;
    Reference()
    {
        if (autokit::References().Make(&r) != kSPNoError)
            throw int32_t(-108);
    }
    ~Reference() { autokit::References().Free(r); }
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;
};

// Turns any host error into a thrown int32_t. Execute catches kErrorCannotMakeLayer itself; every
// other code reaches the free Execute.
void Check(SPErr error)
{
    if (error != kSPNoError)
        throw static_cast<int32_t>(error);
}

// The target layer: class 'Lyr ' by ordinal 'Ordn' 'Trgt'.
void TargetLayer(Reference& ref) { Check(autokit::References().PutEnumerated(ref.r, C("Lyr "), C("Ordn"), C("Trgt"))); }

// Looks up the host's id for a string key such as "smartObject", and throws when the lookup fails.
DescriptorTypeID StringId(const char* id)
{
    DescriptorTypeID type = 0;
    Check(autokit::Control().StringIDToTypeID(id, &type));
    return type;
}

// Plays one host event with dialogs silenced and discards the result descriptor. The error is
// returned rather than thrown, so callers can react to particular codes.
SPErr Play(DescriptorEventID event, PIActionDescriptor descriptor)
{
    PIActionDescriptor result = nullptr;
    const SPErr error = autokit::Control().Play(&result, event, descriptor, kPlayDialogSilent);
    if (result)
        autokit::Descriptors().Free(result);
    return error;
}

} // namespace

// ---- queries -----------------------------------------------------------------------------------

bool AutoLayerPlugin::DocumentHasBackgroundLayer()
{
    // Asks for the 'Bckg' property of the target document. A failed Get is read as no background
    // layer instead of being thrown.
    Reference ref;
    Check(autokit::References().PutProperty(ref.r, C("BckL"), C("Bckg")));
    Check(autokit::References().PutEnumerated(ref.r, C("Dcmn"), C("Ordn"), C("Trgt")));
    Descriptor answer(nullptr);
    return autokit::Control().Get(&answer.d, ref.r) == kSPNoError;
}

int32_t AutoLayerPlugin::GetIndexOfCurrentLayer()
{
    Reference ref;
    Check(autokit::References().PutProperty(ref.r, C("Prpr"), C("ItmI")));
    TargetLayer(ref);
    Descriptor answer(nullptr);
    Check(autokit::Control().Get(&answer.d, ref.r));
    uint8_t has = 0;
    Check(autokit::Descriptors().HasKey(answer.d, C("ItmI"), &has));
    // A reply without 'ItmI' is thrown as an error, which stops the replay.
    if (!has)
        throw int32_t(-1715);
    int32_t index = 0;
    Check(autokit::Descriptors().GetInteger(answer.d, C("ItmI"), &index));
    // With a background layer, the index is shifted down by one. For example, 'ItmI' 3 gives 2
    // when there is a background layer and 3 when there is not.
    return DocumentHasBackgroundLayer() ? index - 1 : index;
}

bool AutoLayerPlugin::GetIsLayerSmartObject(int32_t index)
{
    // Any failed step answers false instead of throwing, so a layer whose smartObject property
    // cannot be read is treated as a plain layer.
    const DescriptorTypeID smart = StringId("smartObject");
    Reference ref;
    Check(autokit::References().PutProperty(ref.r, C("Prpr"), smart));
    Check(autokit::References().PutIndex(ref.r, C("Lyr "), static_cast<uint32_t>(index)));
    Descriptor answer(nullptr);
    if (autokit::Control().Get(&answer.d, ref.r) != kSPNoError || !answer.d)
        return false;
    DescriptorClassID cls = 0;
    Descriptor object(nullptr);
    if (autokit::Descriptors().GetObject(answer.d, smart, &cls, &object.d) != kSPNoError)
        return false;
    // True only when the property holds an object whose class is the smartObject id itself.
    return cls == smart && object.d != nullptr;
}

int32_t AutoLayerPlugin::GetSmartLayerCount(int32_t index)
{
    // Records every step's code, success included, through SetErrorCode before Check throws on a
    // failure.
    auto keep = [this](SPErr error) {
        SetErrorCode(error);
        Check(error);
    };
    Reference ref;
    keep(autokit::References().PutIndex(ref.r, C("Lyr "), static_cast<uint32_t>(index)));
    Descriptor layer(nullptr);
    keep(autokit::Control().Get(&layer.d, ref.r));
    Descriptor smart(nullptr);
    DescriptorClassID cls = 0;
    keep(autokit::Descriptors().GetObject(layer.d, StringId("smartObject"), &cls, &smart.d));
    PIActionList list = nullptr;
    keep(autokit::Descriptors().GetList(smart.d, StringId("filterFX"), &list));
    uint32_t count = 0;
    // The list is freed before its count's error is checked, so a failed GetCount still releases
    // it.
    const SPErr counted = autokit::Lists().GetCount(list, &count);
    autokit::Lists().Free(list);
    keep(counted);
    return static_cast<int32_t>(count);
}

// ---- actions -----------------------------------------------------------------------------------

void AutoLayerPlugin::PlayCopyToLayer()
{
    // Plays 'CpTL' with no arguments. When the host answers kErrorCannotCopyLayer, the current
    // layer is duplicated instead; any other error is thrown.
    const SPErr error = Play(C("CpTL"), nullptr);
    if (error == kErrorCannotCopyLayer) {
        PlayDuplicateCurrentLayer();
        return;
    }
    Check(error);
}

void AutoLayerPlugin::PlayDuplicateCurrentLayer()
{
    // Builds a 'Dplc' event aimed at the target layer, with 'Vrsn' 2.
    Descriptor d;
    Reference target;
    TargetLayer(target);
    Check(autokit::Descriptors().PutReference(d.d, C("null"), target.r));
    Check(autokit::Descriptors().PutInteger(d.d, C("Vrsn"), 2));
    Check(Play(C("Dplc"), d.d));
}

void AutoLayerPlugin::PlayLoadOpacityChannelAsSelection()
{
    Descriptor d;
    Reference selection;
    // Sets the selection channel 'fsel' to the 'Trsp' channel through a 'setd' event.
    Check(autokit::References().PutProperty(selection.r, C("Chnl"), C("fsel")));
    Check(autokit::Descriptors().PutReference(d.d, C("null"), selection.r));
    Reference transparency;
    Check(autokit::References().PutEnumerated(transparency.r, C("Chnl"), C("Chnl"), C("Trsp")));
    Check(autokit::Descriptors().PutReference(d.d, C("T   "), transparency.r));
    Check(Play(C("setd"), d.d));
}

void AutoLayerPlugin::PlayMakeNewLayer(bool above)
{
    Descriptor d;
    Reference layer;
    Check(autokit::References().PutClass(layer.r, C("Lyr ")));
    Check(autokit::Descriptors().PutReference(d.d, C("null"), layer.r));
    // 'below' is the inverse of above: it is sent as 0 when above is true and as 1 otherwise.
    Check(autokit::Descriptors().PutBoolean(d.d, StringId("below"), above ? 0 : 1));
    const SPErr error = Play(C("Mk  "), d.d);
    // The code is recorded before the throw. Execute catches kErrorCannotMakeLayer from here and
    // shows an alert instead of aborting.
    SetErrorCode(error);
    Check(error);
}

void AutoLayerPlugin::PlaySetLayerName(const std::string& name)
{
    Descriptor d;
    Reference target;
    TargetLayer(target);
    Check(autokit::Descriptors().PutReference(d.d, C("null"), target.r));
    Descriptor layer;
    // The name is converted to a host Unicode string. A failed conversion returns an error, which
    // Check throws.
    Check(ActionDescriptorPutString(layer.d, C("Nm  "), name));
    Check(autokit::Descriptors().PutObject(d.d, C("T   "), C("Lyr "), layer.d));
    Check(Play(C("setd"), d.d));
}

void AutoLayerPlugin::PlaySetLayerOpacity(int32_t percent)
{
    Descriptor d;
    Reference target;
    TargetLayer(target);
    Check(autokit::Descriptors().PutReference(d.d, C("null"), target.r));
    Descriptor layer;
    // The integer percent goes out as a unit float in '#Prc' units, so 50 is sent as 50.0.
    Check(autokit::Descriptors().PutUnitFloat(layer.d, C("Opct"), C("#Prc"), percent));
    Check(autokit::Descriptors().PutObject(d.d, C("T   "), C("Lyr "), layer.d));
    Check(Play(C("setd"), d.d));
}

void AutoLayerPlugin::PlayRerunFilter(const std::string& eventStringId, bool smartObject)
{
    // The filter's event is named by its string id, which Execute reads from 'NLfi'.
    const DescriptorEventID event = StringId(eventStringId.c_str());
    Descriptor d;
    // 'NLap' is 1 for a plain layer and 0 for a smart object. A smart object also gets 'NLsl' set
    // to 1.
    Check(autokit::Descriptors().PutBoolean(d.d, C("NLap"), smartObject ? 0 : 1));
    if (smartObject)
        Check(autokit::Descriptors().PutBoolean(d.d, C("NLsl"), 1));
    const SPErr error = Play(event, d.d);
    SetErrorCode(error);
    Check(error);
}

void AutoLayerPlugin::PlayDeleteSmartFilterLayer(int32_t index)
{
    Descriptor d;
    Reference entry;
    // Addresses the filterFX entry at index on the target layer. Execute passes the list's count,
    // so with three entries, index 3 is deleted.
    Check(autokit::References().PutIndex(entry.r, StringId("filterFX"), static_cast<uint32_t>(index)));
    Check(autokit::References().PutEnumerated(entry.r, C("Lyr "), C("Ordn"), C("Trgt")));
    Check(autokit::Descriptors().PutReference(d.d, C("null"), entry.r));
    Check(Play(C("Dlt "), d.d));
}

void AutoLayerPlugin::PlayDropSelection()
{
    Descriptor d;
    Reference selection;
    Check(autokit::References().PutProperty(selection.r, C("Chnl"), C("fsel")));
    Check(autokit::Descriptors().PutReference(d.d, C("null"), selection.r));
    // Sets the selection to 'None', which drops whatever selection the replay loaded.
    Check(autokit::Descriptors().PutEnumerated(d.d, C("T   "), C("Ordn"), C("None")));
    Check(Play(C("setd"), d.d));
}

// ---- the replay --------------------------------------------------------------------------------

SPErr AutoLayerPlugin::Execute(PIActionDescriptor descriptor)
{
    const PSActionDescriptorProcs& descriptors = autokit::Descriptors();
    uint32_t count = 0;
    // Without a descriptor or a readable count, the plugin throws itself, and the free Execute
    // reports that object's ErrorCode.
    if (!descriptor || descriptors.GetCount(descriptor, &count) != kSPNoError)
        throw static_cast<const AutomationPlugin*>(this);

    char filterId[512] = {};
    uint8_t isolate = 0, nlab = 0, copy = 0, duplicate = 0;
    // 'NLfi', 'NLis' and 'NLab' are required. If any of them cannot be read, the replay ends
    // without playing anything and returns 0.
    if (descriptors.GetString(descriptor, C("NLfi"), filterId, sizeof filterId) != kSPNoError ||
        descriptors.GetBoolean(descriptor, C("NLis"), &isolate) != kSPNoError ||
        descriptors.GetBoolean(descriptor, C("NLab"), &nlab) != kSPNoError)
        return 0;
    // 'NLdu' and 'NLde' are optional and stay false when absent, so neither copy nor duplicate is
    // played.
    descriptors.GetBoolean(descriptor, C("NLdu"), &copy);
    descriptors.GetBoolean(descriptor, C("NLde"), &duplicate);
    // 'NLab' is the server's "not 2" byte: a new layer goes above the current one when it is set.
    bool layerWithTransparency = isolate != 0;
    const bool above = nlab != 0;

    const int32_t index = GetIndexOfCurrentLayer();
    // A smart object skips all layer creation. The filter reruns on it, and a filterFX entry is
    // deleted afterwards.
    const bool smart = GetIsLayerSmartObject(index);
    if (!smart) {
        try {
            const bool onBackground = DocumentHasBackgroundLayer() && index == 0;
            // A plain layer that is going below, and is either the background at index 0 or not
            // isolated, is first copied to a new layer. From then on it is treated as having
            // transparency.
            if ((onBackground || !layerWithTransparency) && !above) {
                PlayCopyToLayer();
                layerWithTransparency = true;
            }
            // Copy wins over duplicate, and either one replaces the new empty layer. Otherwise the
            // transparency selection is loaded when flagged, then an empty layer is made. For
            // example, with isolate 0, 'NLab' 0 and neither copy nor duplicate, the sequence is
            // CpTL, then the 'Trsp' selection, then a new layer with below 1.
            if (copy) {
                PlayCopyToLayer();
            } else if (duplicate) {
                PlayDuplicateCurrentLayer();
            } else {
                if (layerWithTransparency)
                    PlayLoadOpacityChannelAsSelection();
                PlayMakeNewLayer(above);
            }
        } catch (int32_t error) {
            // Only the cannot-make-layer code is shown to the user, and the replay then goes on
            // with naming and the filter. Every other error leaves Execute.
            if (error != kErrorCannotMakeLayer)
                throw;
            lumi::plugin::DisplayAlert(GetTranslatedString(PluginName), GetTranslatedString(ErrorNewLayer));
        }
    }

    ASZString name = nullptr;
    // 'NLln' and 'NLlo' are optional. When present, they name the layer and set its opacity before
    // the filter reruns.
    if (descriptors.GetZString(descriptor, C("NLln"), &name) == kSPNoError && name) {
        const std::string text = ConvertToString(name);
        // The host string is released as soon as it has been copied into UTF-8.
        autokit::ZStrings().Release(name);
        PlaySetLayerName(text);
    }
    int32_t opacity = 0;
    if (descriptors.GetInteger(descriptor, C("NLlo"), &opacity) == kSPNoError)
        PlaySetLayerOpacity(opacity);
    PlayRerunFilter(filterId, smart);
    // After the rerun on a smart object, the filterFX entry whose index equals the list's count is
    // deleted.
    if (smart)
        PlayDeleteSmartFilterLayer(GetSmartLayerCount(index));
    // The selection is dropped when this replay loaded one (transparency without copy or
    // duplicate), and always after a smart-object rerun.
    if ((layerWithTransparency && !copy && !duplicate) || smart)
        PlayDropSelection();
    return 0;
}
