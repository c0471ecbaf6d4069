#include "filter/GeneralFilter.h"

#include "filter/IHostAdapter.h"
#include "filter/LumivaneFilter.h"
#include "filter/ParameterKeys.h"
#include "filter/ParameterTypeRegistry.h"
#include "filter/ProductInfo.h"
#include "imaging/qt/TWColor.h"

#include <QDir>
#include <QFileInfo>

GeneralFilter* pGenFilter = nullptr;

GeneralFilter::GeneralFilter(IHostAdapter* adapter, int filterIndex) : QObject(nullptr), m_adapter(adapter)
{
    ProductInfo::Current().InitProductSpecificResources();
    pGenFilter = this;
    TWColor::fnConvertColor = &GeneralFilterConvertColor;
    m_filter = CreateFilter(filterIndex);
    if (m_filter)
        m_filter->InitializeParameters(m_currentParameters);
}

GeneralFilter::~GeneralFilter()
{
    if (pGenFilter == this) {
        pGenFilter = nullptr;
        TWColor::ConvertColorFunction ours = &GeneralFilterConvertColor;
        TWColor::fnConvertColor.compare_exchange_strong(ours, nullptr);
    }
    ProductInfo::Current().CleanupProductSpecificResources();
}

std::shared_ptr<Filter> GeneralFilter::CreateFilter(int index)
{
    if (index != 0)
        return nullptr;
    auto filter = std::make_shared<LumivaneFilter>();
    filter->SetFilterIndex(index);
    filter->RegisterParameterTypes();
    return filter;
}

std::shared_ptr<FilterWindow> GeneralFilter::CreateFilterDialog(QWidget* parent, int index)
{
    return ProductInfo::Current().CreateFilterDialog(parent, index);
}

QString GeneralFilter::GetFactorySettingsFolderPath() const
{
    const QFileInfo folder(ProductInfo::Current().GetFactoryDataFolder());
    if (!folder.isDir())
        return QString();
    return QDir(folder.absoluteFilePath()).absolutePath();
}

int GeneralFilter::GetCurrentParameters(FilterParametersMap& out) const
{
    out = m_currentParameters;
    const ParameterTypeRegistry& registry = ParameterTypeRegistry::single;
    for (int key : out.keys()) {
        // The test looks at 'FiMO' as the map holds it at that moment.
        const bool hasMode = out.contains(Keys::FiMO);
        const bool keep = hasMode ? registry.CanSerializeForFilter(key, FilterParameters(out).GetParameter<int>(Keys::FiMO))
                                  : registry.CanSerialize(key);
        if (!keep)
            out.remove(key);
    }
    return 0;
}

bool GeneralFilter::ImagesHaveUnsavedChanges() const
{
    if (!m_adapter)
        return false;
    for (int id : m_adapter->GetAllIDs()) {
        const FilterParametersMap map = m_adapter->GetParametersMap(id);
        const auto unsaved = map.constFind(Keys::FUsC);
        if (unsaved == map.constEnd() || unsaved->toBool())
            return true;
    }
    return false;
}

Vector2<int> GeneralFilter::OutputSizeDesired() const
{
    if (!m_adapter || !m_filter)
        return Vector2<int>();
    const IntRect layer = m_adapter->GetLayerArea();
    const Vector2<int> size(layer.right - layer.left, layer.bottom - layer.top);
    Vector2<int> out;
    m_filter->OutputSizeDesired(PreviewParameters::PreviewFullPass, m_currentParameters, size, out);
    return out;
}

void GeneralFilterConvertColor(ColorSpace from, const short* in, ColorSpace to, short* out)
{
    GeneralFilter* general = pGenFilter;
    if (general && general->GetHostAdapter())
        general->GetHostAdapter()->ConvertColor(from, in, to, out);
}
