#include "filter/GeneralFilter.h"

#include "filter/LumivaneFilter.h"
#include "filter/ProductInfo.h"

#include <QDir>
#include <QFileInfo>

GeneralFilter* pGenFilter = nullptr;

GeneralFilter::GeneralFilter(IHostAdapter* adapter, int filterIndex) : QObject(nullptr), m_adapter(adapter)
{
    ProductInfo::Current().InitProductSpecificResources();
    pGenFilter = this;
    m_filter = CreateFilter(filterIndex);
    if (m_filter)
        m_filter->InitializeParameters(m_currentParameters);
}

GeneralFilter::~GeneralFilter()
{
    if (pGenFilter == this)
        pGenFilter = nullptr;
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
