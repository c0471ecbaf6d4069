#pragma once
// The one filter object of the process, reachable through pGenFilter: owns the filter
// definition (a LumivaneFilter) and the current parameters, and holds the host adapter.
//
// This is the part the parameter model needs (construction, filter creation, current
// parameters, host adapter, factory folder). The host-facing operations (applying parameter
// sets and presets, serialisable current parameters, folder getters for presets, host
// capability answers, CreateGeneralFilter/DeleteGeneralFilter) extend this class.
//
// Thread rule: created and used on the GUI thread; pGenFilter is set before other threads
// start and read without a lock. GetFactorySettingsFolderPath reads fixed data only and may be
// called from any thread.

#include "filter/FilterParameters.h"
#include "imaging/ColorSpace.h"
#include "imaging/Vector2.h"

#include <QObject>
#include <QString>

#include <memory>

class Filter;
class FilterWindow;
class IHostAdapter;
class QWidget;

class GeneralFilter : public QObject
{
    Q_OBJECT
public:
    // Sets pGenFilter, installs GeneralFilterConvertColor as TWColor's conversion hook, creates
    // the filter (which registers every parameter type) and initialises the current parameters
    // with the registered defaults.
    GeneralFilter(IHostAdapter* adapter, int filterIndex);
    ~GeneralFilter() override;  // clears pGenFilter and removes the conversion hook

    // Index 0: a new LumivaneFilter with that index, its parameter types registered. Any other
    // index: empty (no other filter exists).
    static std::shared_ptr<Filter> CreateFilter(int index);
    // The editor window for a filter index, made through the application's dialog factory
    // (ProductInfo::CreateFilterDialog); empty when none is available.
    std::shared_ptr<FilterWindow> CreateFilterDialog(QWidget* parent, int index);

    const std::shared_ptr<Filter>& GetFilter() const { return m_filter; }
    IHostAdapter* GetHostAdapter() const { return m_adapter; }

    // The current parameters: always a complete set (every registered key).
    FilterParameters& CurrentParameters() { return m_currentParameters; }
    const FilterParameters& CurrentParameters() const { return m_currentParameters; }

    // The factory settings folder ("AppData") as an absolute path without a trailing "/";
    // empty when it does not exist. Nothing is created.
    QString GetFactorySettingsFolderPath() const;

    // The current parameters without the keys that are not serialised (for the current 'FiMO'
    // when the set holds one, otherwise by CanSerialize). Returns 0.
    int GetCurrentParameters(FilterParametersMap& out) const;
    // True when any image of the host adapter lacks 'FUsC' or has it set; false for none.
    bool ImagesHaveUnsavedChanges() const;
    // The output size of the current image: the filter's OutputSizeDesired for the full-size
    // preview pass, the current parameters and the size of the adapter's layer area (for this
    // product the layer size itself). (0, 0) without an adapter or filter.
    Vector2<int> OutputSizeDesired() const;

signals:
    void newSettingLoaded();

private:
    std::shared_ptr<Filter> m_filter;
    FilterParameters m_currentParameters;
    IHostAdapter* m_adapter = nullptr;  // not owned; outlives the filter object
};

extern GeneralFilter* pGenFilter;

// TWColor's conversion hook: hands the conversion to the host adapter of pGenFilter. Without a
// filter object or adapter the output is left as it is (TWColor's built-in conversion).
void GeneralFilterConvertColor(ColorSpace from, const short* in, ColorSpace to, short* out);
