#pragma once
// The abstract definition of one filter product: what it tells hosts about itself, how it
// registers and initialises its parameters, the identity of the loaded preset per filter mode,
// its render pipeline per bit depth, the upgrade of previous-version presets, and the trimming
// of a parameter set before it goes back to a host. LumivaneFilter is the one implementation.
//
// Filters are created only by GeneralFilter::CreateFilter and held by std::shared_ptr<Filter>.
// Several instances live at once (filter object, batch strip, batch renderer, thumbnails); each
// has its own parameter set and pipelines and all share ParameterTypeRegistry::single.
// Thread rule: GUI thread, except that the render engine reads the pipelines and the filter's
// parameter set while a render it owns runs.

#include "filter/params/FilterParameters.h"
#include "filter/params/FilterParametersMap.h"
#include "filter/params/PreviewParameters.h"
#include "imaging/IntRect.h"
#include "imaging/Vector2.h"

#include <QString>
#include <QStringList>

template <typename T>
class RenderPipeline;
class ParameterTypeRegistry;

class Filter
{
public:
    Filter();
    virtual ~Filter();

    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;

    // Capabilities (hosts and windows).
    virtual bool Draws_Outside() const { return false; }
    virtual bool Requires_Explicit_Selection() const { return false; }
    virtual bool Requires_Shape() const { return false; }
    virtual bool Prefers_Selection() const { return false; }
    virtual bool Support_AutoSelecting() const { return false; }
    virtual bool Supports_CMYK() const { return true; }
    virtual bool Supports_Grayscale() const { return true; }
    virtual bool PreviewChannelPorts() const { return true; }
    virtual int MethodToDivideThreadBlocks() const { return 0; }
    // Default: false, the rectangle untouched.
    virtual bool Require_PreRenderFrame_Input_Image(bool finalRender, const FilterParameters& parameters,
                                                    const FilterParameters& previousParameters, IntRect& area);

    // Preset identity. The default keeps one parameter set for every filter mode and ignores
    // the setters; the product filter stores the identity in that set.
    virtual FilterParameters& GetFilterParameters(int filterMode);
    virtual void SetCategoryName(const QString& category, int filterMode);
    virtual void SetSettingName(const QString& name, int filterMode);
    virtual void SetModified(bool modified, int filterMode);
    virtual void SetUserSetting(bool user, int filterMode);
    virtual QString GetCategoryName(int filterMode);
    virtual QString GetSettingName(int filterMode);
    virtual bool GetModified(int filterMode);
    virtual bool GetUserSetting(int filterMode);

    virtual bool Supports_Scripting() const { return true; }
    // 0, 1 or 2: the live preview starts at 1:1; 3: fitted to its view.
    virtual int GetPreviewStartHint() const { return 3; }
    // Non-zero: output on a new layer is supported (the framework then registers 'NLnl').
    virtual int GetOutputLayerSupport(int filterMode, const FilterParameters& parameters) const;
    virtual bool OutputIntensityEnabled() const { return false; }
    virtual int GetMinimumSelectionSize() const { return 0; }

    // Sets every registered key to its registered default (keys not registered keep theirs).
    virtual void InitializeParameters(FilterParameters& parameters);

    // Default: out = area (the filter renders exactly the requested area).
    virtual void OutputAreaDesired(const IntRect& area, const IntRect& documentArea, double scale,
                                   const FilterParameters& parameters, IntRect& out);
    virtual bool Supports_Preview_Resizing() const { return false; }
    // Default: out = size.
    virtual void OutputSizeDesired(PreviewParameters::PreviewMode mode, const FilterParameters& parameters,
                                   const Vector2<int>& size, Vector2<int>& out) const;

    virtual const char* GetFilterUniqueString() const = 0;
    // "<full product name> - <preset name>", plus the translated " (modified)" when modified.
    virtual QString GetNewLayerName(const FilterParameters& parameters);
    virtual void RegisterParameterTypes() = 0;
    virtual QString GetInternalFilterName() const = 0;
    virtual QString GetInternalSubFilterName(int filterMode) const { return GetInternalFilterName(); }

    // The filter's pipelines; owned by the filter, null when none could be made.
    virtual RenderPipeline<unsigned char>* Get8BitRenderPipeline() = 0;
    virtual RenderPipeline<unsigned short>* Get16BitRenderPipeline() = 0;

    // Upgrade of presets of the previous version (text of the old preset, folder name, the
    // prepared map, report). UpdateSetting reads the old document into the prepared map: only
    // keys the map already holds are read, converted by the type the map holds; each problem
    // adds a line to the report; false on malformed XML or an unreadable value (what was stored
    // before stays). The folder name is not used. UpdatePartialPreset does the same.
    virtual bool UpdateSetting(const QString& text, const QString& folder, FilterParametersMap& map, QString& report);
    virtual bool UpdatePartialPreset(const QString& text, const QString& folder, FilterParametersMap& map,
                                     QString& report);
    virtual void UpdateSettingMode(FilterParametersMap& map, const QString& folder) {}
    virtual QString GetPreviousUserSettingPath(const QString& name) = 0;
    virtual QStringList GetListOfSettingModesToUpdate() { return QStringList{GetInternalFilterName()}; }
    virtual QStringList GetListOfPartialPresetsModesToUpdate() { return QStringList(); }

    virtual bool HasInPreviewControls() const { return false; }
    virtual int GetNumberOfFilters() const = 0;
    virtual QString GetFilterName(int filterMode) const { return QString(); }

    // Keeps, when the map holds 'FiMO', only the keys serialisable for that mode plus the
    // preset identity ('SEca', 'SEde', 'SEmo', 'SEna', 'SEus'); per-locale maps come out empty,
    // 'NLnl' and 'TWsf' are dropped. A map without 'FiMO' is left unchanged.
    virtual void ProcessParametersMapForWritingToHost(FilterParametersMap& map) const;

    // Registers the framework keys ('NLnl' when output layers are supported, 'TWsf', the preset
    // identity 'SE..' keys, 'RndS') into the registry.
    void RegisterFrameworkParameterTypes();
    void RegisterFrameworkParameterTypes(ParameterTypeRegistry& registry);

    int GetFilterIndex() const { return m_filterIndex; }
    void SetFilterIndex(int index) { m_filterIndex = index; }

protected:
    FilterParameters m_parameters;  // the filter's own set (preset identity of the product filter)
    int m_filterIndex = 0;
};
