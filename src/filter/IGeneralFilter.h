#pragma once
// The host-facing side of the one filter object (GeneralFilter): what hosts, windows and the
// preset store ask of it. Obtained from CreateGeneralFilter and released with
// DeleteGeneralFilter; never deleted through this interface (its destructor is protected).
//
// Results: 0 for success, -1 for failure (a preset that cannot be read or is refused).

#include "filter/params/FilterParametersMap.h"

#include <QObject>
#include <QString>

class IGeneralFilter
{
public:
    virtual int UseTheseParameters(const FilterParametersMap& parameters) = 0;
    virtual int UseThisSetting(bool factory, QString category, QString name) = 0;
    virtual int GetCurrentParameters(FilterParametersMap& out) const = 0;
    virtual int GetParametersFromString(FilterParametersMap& out, const QString& xml) = 0;
    virtual QString GetFilterName() const = 0;
    virtual QString GetFilterUniqueIdentifier() const = 0;
    virtual QString GetNewLayerName() = 0;
    virtual QString GetFactorySettingsFolderPath() const = 0;
    virtual QString GetUserSettingsFolderPath() const = 0;
    virtual bool DrawsOutside() const = 0;
    virtual bool SupportsAutoSelecting() const = 0;
    virtual bool SupportsCMYK() const = 0;
    virtual bool SupportsGrayscale() const = 0;
    virtual int GetMinimumSelectionSize() const = 0;
    virtual bool RequiresShape() const = 0;
    virtual bool RequiresExplicitSelection() const = 0;
    virtual int GetOutputLayerSupport() const = 0;

protected:
    ~IGeneralFilter() = default;
};

Q_DECLARE_INTERFACE(IGeneralFilter, "IGeneralFilter")
