#pragma once
// The one filter object of the process, reachable through pGenFilter: owns the filter
// definition (a LumivaneFilter) and the current parameters, and holds the host adapter.
//
// Hosts, windows and the preset store reach it through IGeneralFilter (CreateGeneralFilter /
// DeleteGeneralFilter) or pGenFilter. Applying a parameter set merges it into the current
// parameters (keys it lacks keep their values); UseTheseParameters then announces the new set
// with newSettingLoaded().
//
// Preset reference: a set of exactly the four entries 'SEca', 'SEus', 'SEna' and one more
// names a preset file instead of carrying values: <user or factory settings folder>/Lumivane/
// <SEca>__<SEna>.f1s. Such names come from hosts and files, so a category or name holding
// "/", "\\" or NUL, a name "." or "..", or a path that would leave the preset folder, is
// refused (-1), as is a reference while the settings folder is missing.
//
// Folders: factory settings folder = the product's "AppData" folder (not created); user
// settings folder = user data folder + "/Tesselwick/Lumivane 5" (created when missing). Both
// empty when missing / not creatable; no path is then built on the root of the file system.
//
// Thread rule: created and used on the GUI thread; pGenFilter is set before other threads
// start and read without a lock. GetFilterName and the two folder getters read fixed data only
// and may be called from any thread.

#include "filter/params/FilterParameters.h"
#include "filter/IGeneralFilter.h"
#include "imaging/ColorSpace.h"
#include "imaging/Vector2.h"

#include <QObject>
#include <QString>

#include <memory>

class Filter;
class IHostAdapter;

class GeneralFilter : public QObject, public IGeneralFilter
{
    Q_OBJECT
    Q_INTERFACES(IGeneralFilter)
public:
    // Sets pGenFilter, installs GeneralFilterConvertColor as TWColor's conversion hook, creates
    // the filter (which registers every parameter type) and initialises the current parameters
    // with the registered defaults.
    GeneralFilter(IHostAdapter* adapter, int filterIndex);
    ~GeneralFilter() override;  // clears pGenFilter and puts back the previous conversion hook

    // Index 0: a new LumivaneFilter with that index, its parameter types registered. Any other
    // index: empty (no other filter exists).
    static std::shared_ptr<Filter> CreateFilter(int index);

    const std::shared_ptr<Filter>& GetFilter() const { return m_filter; }
    IHostAdapter* GetHostAdapter() const { return m_adapter; }

    // The current parameters: always a complete set (every registered key).
    FilterParameters& CurrentParameters() { return m_currentParameters; }
    const FilterParameters& CurrentParameters() const { return m_currentParameters; }

    // Applies a parameter set or a preset reference (see above) by merging it into the current
    // parameters; string-coded per-locale maps are decoded, and the preset identity keys also
    // go to the filter definition. 0, or -1 when a referenced preset is refused or unreadable
    // (nothing changed then).
    virtual int SetParameters(const FilterParametersMap& parameters);
    // SetParameters, then newSettingLoaded() when it succeeded.
    int UseTheseParameters(const FilterParametersMap& parameters) override;
    // Reads and applies the preset of that category and name (file name rules of
    // FilenameFromCategoryAndName); no signal. 0, or -1 when it cannot be read.
    int UseThisSetting(bool factory, QString category, QString name) override;
    // The current parameters without the keys that are not serialised (for the current 'FiMO'
    // when the set holds one, otherwise by CanSerialize). Returns 0.
    int GetCurrentParameters(FilterParametersMap& out) const override;
    // Reads a preset's XML text into out; always 0 (the reader's result is not passed on).
    int GetParametersFromString(FilterParametersMap& out, const QString& xml) override;
    // The product word, translated ("Lumivane").
    QString GetFilterName() const override;
    // "Tesselwick Lumivane 5".
    QString GetFilterUniqueIdentifier() const override;
    QString GetFactorySettingsFolderPath() const override;
    QString GetUserSettingsFolderPath() const override;
    // The layer name for output on a new layer, from the current preset identity.
    QString GetNewLayerName() override;
    bool DrawsOutside() const override;
    bool SupportsAutoSelecting() const override;
    bool SupportsCMYK() const override;
    bool SupportsGrayscale() const override;
    int GetMinimumSelectionSize() const override;
    bool RequiresShape() const override;
    bool RequiresExplicitSelection() const override;
    int GetOutputLayerSupport() const override;

    // Company folder "/" product folder: "Tesselwick/Lumivane 5".
    QString GetProductSubpath() const;
    // The preset file name of a category and name (PresetFileNames::FilenameFromCategoryAndName).
    QString FilenameFromCategoryAndName(const QString& category, const QString& name) const;

    // The per-locale map coded as text by hosts that store only texts: triples of entry name,
    // type name (QVariant type names: QString, int, double, bool, ...) and value text, joined
    // by " -=- "; an incomplete last triple is ignored, an unknown type gives an invalid value.
    static QVariantMap DecodeStringCodedMap(const QString& text);
    // True when any image of the host adapter lacks 'FUsC' or has it set; false for none.
    bool ImagesHaveUnsavedChanges() const;
    // The output size of the current image: the filter's OutputSizeDesired for the full-size
    // preview pass, the current parameters and the size of the adapter's layer area (for this
    // product the layer size itself). (0, 0) without an adapter or filter.
    virtual Vector2<int> OutputSizeDesired() const;

signals:
    void newSettingLoaded();

private:
    std::shared_ptr<Filter> m_filter;
    FilterParameters m_currentParameters;
    IHostAdapter* m_adapter = nullptr;  // not owned; outlives the filter object
    void (*m_previousConvertColor)(ColorSpace, const short*, ColorSpace, short*) = nullptr;
};

extern GeneralFilter* pGenFilter;

// Makes the filter object for the adapter and filter index (the application passes 0); null
// when allocation or construction fails (nothing is left behind, pGenFilter included).
IGeneralFilter* CreateGeneralFilter(IHostAdapter* adapter, int filterIndex);
// Deletes the filter object behind the interface; nothing for null or another object.
void DeleteGeneralFilter(IGeneralFilter* filter);

// TWColor's conversion hook: hands the conversion to the host adapter of pGenFilter. Without a
// filter object or adapter the output is left as it is (TWColor's built-in conversion).
void GeneralFilterConvertColor(ColorSpace from, const short* in, ColorSpace to, short* out);
