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
    // Sets pGenFilter, creates the filter (which registers every parameter type) and
    // initialises the current parameters with the registered defaults.
    GeneralFilter(IHostAdapter* adapter, int filterIndex);
    ~GeneralFilter() override;  // clears pGenFilter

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

signals:
    void newSettingLoaded();

private:
    std::shared_ptr<Filter> m_filter;
    FilterParameters m_currentParameters;
    IHostAdapter* m_adapter = nullptr;  // not owned; outlives the filter object
};

extern GeneralFilter* pGenFilter;
