/*
 * Implements the process-wide filter object. The constructor publishes it in pGenFilter, routes
 * TWColor conversions to the host adapter, creates the filter definition and fills the current
 * parameters; the destructor withdraws the pointer and the hook while they are still its own.
 * Parameter sets from hosts, preset files and XML strings flow through SetParameters, which merges
 * them into m_currentParameters and forwards preset identity keys to the filter definition.
 * GetCurrentParameters hands them back filtered by ParameterTypeRegistry. Folder getters build
 * settings paths from ProductInfo, and capability queries forward to the filter definition.
 */
#include "filter/GeneralFilter.h"

#include "filter/IHostAdapter.h"
#include "filter/LumivaneFilter.h"
#include "filter/params/ParameterKeys.h"
#include "filter/params/ParameterTypeRegistry.h"
#include "filter/ProductInfo.h"
#include "filter/PresetFileNames.h"
#include "filter/XMLSettingReader.h"
#include "imaging/qt/TWColor.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaType>

// Set by the constructor and cleared by the destructor only while it still points to that object;
// GeneralFilterConvertColor reaches the adapter through it.
GeneralFilter* pGenFilter = nullptr;

GeneralFilter::GeneralFilter(IHostAdapter* adapter, int filterIndex) : QObject(nullptr), m_adapter(adapter)
{
    ProductInfo::Current().InitProductSpecificResources();
    pGenFilter = this;
    // exchange returns the hook in place before, which is kept so the destructor can put it back.
    m_previousConvertColor = TWColor::fnConvertColor.exchange(&GeneralFilterConvertColor);
    m_filter = CreateFilter(filterIndex);
    // With an index other than 0 there is no filter, and the current parameters are not
    // initialised by one.
    if (m_filter)
        m_filter->InitializeParameters(m_currentParameters);
}

GeneralFilter::~GeneralFilter()
{
    if (pGenFilter == this) {
        pGenFilter = nullptr;
        TWColor::ConvertColorFunction ours = &GeneralFilterConvertColor;
        // The previous hook is restored only if the hook is still GeneralFilterConvertColor, so a
        // hook installed later is not overwritten.
        TWColor::fnConvertColor.compare_exchange_strong(ours, m_previousConvertColor);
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

QString GeneralFilter::GetFactorySettingsFolderPath() const
{
    const QFileInfo folder(ProductInfo::Current().GetFactoryDataFolder());
    // A missing folder, or a file in its place, gives an empty result, so callers never build a
    // path on the root of the file system.
    if (!folder.isDir())
        return QString();
    return QDir(folder.absoluteFilePath()).absolutePath();
}

int GeneralFilter::GetCurrentParameters(FilterParametersMap& out) const
{
    out = m_currentParameters;
    const ParameterTypeRegistry& registry = ParameterTypeRegistry::single;
    // keys() is a snapshot, so removing entries inside the loop does not disturb the iteration.
    for (int key : out.keys()) {
        // The test looks at 'FiMO' as the map holds it at that moment.
        const bool hasMode = out.contains(Keys::FiMO);
        // hasMode is tested again on each pass: once FiMO itself fails the test and is removed,
        // every later key is judged by CanSerialize.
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
    // Maps are fetched one image at a time, and the loop stops at the first image counted as
    // unsaved.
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
    // A layer rectangle with left 10 and right 110 gives a width of 100; the same applies to the
    // height.
    const Vector2<int> size(layer.right - layer.left, layer.bottom - layer.top);
    Vector2<int> out;
    m_filter->OutputSizeDesired(PreviewParameters::PreviewFullPass, m_currentParameters, size, out);
    return out;
}

void GeneralFilterConvertColor(ColorSpace from, const short* in, ColorSpace to, short* out)
{
    // pGenFilter is read once into a local, so the test and the call use the same object.
    GeneralFilter* general = pGenFilter;
    if (general && general->GetHostAdapter())
        general->GetHostAdapter()->ConvertColor(from, in, to, out);
}

// ---- Creation ---------------------------------------------------------------------------------

IGeneralFilter* CreateGeneralFilter(IHostAdapter* adapter, int filterIndex)
{
    // Both globals are captured before construction, because the constructor replaces them before
    // its later steps, which may throw.
    GeneralFilter* const previous = pGenFilter;
    const TWColor::ConvertColorFunction previousHook = TWColor::fnConvertColor.load();
    try {
        return new GeneralFilter(adapter, filterIndex);
    } catch (...) {
        // The constructor may have published itself before it failed.
        pGenFilter = previous;
        TWColor::fnConvertColor = previousHook;
        return nullptr;
    }
}

void DeleteGeneralFilter(IGeneralFilter* filter)
{
    // dynamic_cast yields null for null or another implementation, and then nothing is deleted.
    if (auto* general = dynamic_cast<GeneralFilter*>(filter))
        delete general;
}

// ---- Applying parameters ----------------------------------------------------------------------

namespace {

// A category or preset name taken from a host or a file: a name, never a path.
bool IsSafePresetName(const QString& text)
{
    // Separators and NUL are refused so the text cannot add path components.
    return !text.contains(QLatin1Char('/')) && !text.contains(QLatin1Char('\\')) && !text.contains(QChar(u'\0')) &&
           text != QLatin1String(".") && text != QLatin1String("..");
}

// The path lies directly in the folder (after resolving "." and ".." lexically).
bool IsDirectlyIn(const QString& path, const QString& folder)
{
    // "/s/L/a__b.f1s" has parent "/s/L" and passes for folder "/s/L". "/s/L/../x.f1s" cleans to
    // "/s/x.f1s", whose parent is "/s", so it fails.
    return QFileInfo(QDir::cleanPath(path)).path() == QDir::cleanPath(folder);
}

}  // namespace

QVariantMap GeneralFilter::DecodeStringCodedMap(const QString& text)
{
    QVariantMap result;
    const QStringList parts = text.split(QStringLiteral(" -=- "), Qt::KeepEmptyParts, Qt::CaseSensitive);
    // "en -=- QString -=- Hi -=- de -=- QString" splits into 5 parts. i=0 takes the first triple;
    // at i=3, 5<5 fails, so the incomplete triple is dropped.
    for (qsizetype i = 0; i + 2 < parts.size(); i += 3) {
        // An unknown type name or a failed conversion leaves an invalid QVariant. A repeated entry
        // name keeps the last value.
        const QMetaType type = QMetaType::fromName(parts.at(i + 1).toLatin1());
        QVariant value;
        if (type.isValid()) {
            value = QVariant(parts.at(i + 2));
            if (!value.convert(type))
                value = QVariant();
        }
        result.insert(parts.at(i), value);
    }
    return result;
}

int GeneralFilter::SetParameters(const FilterParametersMap& given)
{
    FilterParametersMap working = given;

    // The fourth entry can be any key. Whatever the file provides is added to working, which still
    // holds the four given entries.
    if (given.size() == 4 && given.contains(Keys::SEca) && given.contains(Keys::SEus) && given.contains(Keys::SEna)) {
        if (!m_filter)
            return -1;
        const bool user = given.value(Keys::SEus).toBool();
        const QString category = given.value(Keys::SEca).toString();
        const QString name = given.value(Keys::SEna).toString();
        // Every refusal returns before m_currentParameters is touched.
        if (!IsSafePresetName(category) || !IsSafePresetName(name))
            return -1;
        const QString settingsFolder = user ? GetUserSettingsFolderPath() : GetFactorySettingsFolderPath();
        if (settingsFolder.isEmpty())
            return -1;
        const QString presetFolder = settingsFolder + QLatin1Char('/') + m_filter->GetInternalFilterName();
        const QString path = presetFolder + QLatin1Char('/') + category + QStringLiteral("__") + name +
                             QStringLiteral(".f1s");
        // This guard catches paths that leave the folder despite the name checks, for example
        // through the filter name.
        if (!IsDirectlyIn(path, presetFolder))
            return -1;
        if (!XMLSettingReader().ReadSettingsFromFile(path, working))
            return -1;
        // Set after the read so the applied set records which folder it came from, whatever the
        // file holds.
        working.insert(Keys::SEus, user);
    }

    // The filter mode for the preset identity. A set without 'FiMO' keeps the current mode: it
    // must not blank the current 'FiMO' (a set that changes only 'RndS' changes only 'RndS').
    const int mode = working.contains(Keys::FiMO) ? FilterParameters(working).GetParameter<int>(Keys::FiMO)
                                                   : m_currentParameters.GetParameter<int>(Keys::FiMO);

    const ParameterTypeRegistry& registry = ParameterTypeRegistry::single;
    for (auto it = working.cbegin(); it != working.cend(); ++it) {
        const int key = it.key();
        const QVariant& value = it.value();
        // Keys registered as maps but given as text are decoded, and they skip the identity
        // forwarding below.
        if (value.typeId() == QMetaType::QString && registry.GetTypeForKey(key) == QMetaType::QVariantMap) {
            m_currentParameters.SetParameter(key, DecodeStringCodedMap(value.toString()));
            continue;
        }
        // Only keys in the set change; every other current value stays.
        m_currentParameters.SetParameter(key, value);
        if (!m_filter)
            continue;
        // Each identity call gets the mode computed before the loop, so a FiMO anywhere in the set
        // applies regardless of iteration order.
        if (key == Keys::SEca)
            m_filter->SetCategoryName(value.toString(), mode);
        else if (key == Keys::SEmo)
            m_filter->SetModified(value.toBool(), mode);
        else if (key == Keys::SEna)
            m_filter->SetSettingName(value.toString(), mode);
        else if (key == Keys::SEus)
            m_filter->SetUserSetting(value.toBool(), mode);
    }
    return 0;
}

int GeneralFilter::UseTheseParameters(const FilterParametersMap& parameters)
{
    const int result = SetParameters(parameters);
    if (result == 0)
        emit newSettingLoaded();
    return result;
}

int GeneralFilter::UseThisSetting(bool factory, QString category, QString name)
{
    // Slashes are not checked here; FilenameFromCategoryAndName takes care of them.
    if (!m_filter || category.contains(QChar(u'\0')) || name.contains(QChar(u'\0')))
        return -1;
    const QString settingsFolder = factory ? GetFactorySettingsFolderPath() : GetUserSettingsFolderPath();
    if (settingsFolder.isEmpty())
        return -1;
    // The file name rules replace "/" and "\\", so the file lies in the preset folder.
    const QString path = settingsFolder + QLatin1Char('/') + m_filter->GetInternalFilterName() + QLatin1Char('/') +
                         FilenameFromCategoryAndName(category, name);
    FilterParametersMap map;
    if (!XMLSettingReader().ReadSettingsFromFile(path, map))
        return -1;
    // The read map is applied like any other set; no newSettingLoaded is emitted, and 0 is
    // returned whatever SetParameters gives.
    SetParameters(map);
    return 0;
}

int GeneralFilter::GetParametersFromString(FilterParametersMap& out, const QString& xml)
{
    XMLSettingReader().ReadSettingsFromXMLString(xml, out);
    return 0;
}

// ---- Names and folders ------------------------------------------------------------------------

QString GeneralFilter::GetFilterName() const
{
    // Without a filter, index 0's name is used.
    return ProductInfo::Current().GetLocalizedFilterName(m_filter ? m_filter->GetFilterIndex() : 0);
}

QString GeneralFilter::GetFilterUniqueIdentifier() const
{
    return m_filter ? QString::fromLatin1(m_filter->GetFilterUniqueString()) : QString();
}

QString GeneralFilter::GetNewLayerName()
{
    return m_filter ? m_filter->GetNewLayerName(m_currentParameters) : QString();
}

QString GeneralFilter::GetProductSubpath() const
{
    const ProductInfo& product = ProductInfo::Current();
    return product.GetCompanyName() + QLatin1Char('/') + product.GetProductFolderName();
}

QString GeneralFilter::GetUserSettingsFolderPath() const
{
    const QString base = ProductInfo::Current().GetUserApplicationDataPath();
    if (base.isEmpty())
        return QString();
    const QString folder = base + QLatin1Char('/') + GetProductSubpath();
    // mkpath also succeeds when the folder already exists; failure gives an empty path.
    if (!QDir().mkpath(folder))
        return QString();
    return QDir(folder).absolutePath();
}

QString GeneralFilter::FilenameFromCategoryAndName(const QString& category, const QString& name) const
{
    return PresetFileNames::FilenameFromCategoryAndName(category, name);
}

// ---- Capabilities -----------------------------------------------------------------------------

bool GeneralFilter::DrawsOutside() const { return m_filter && m_filter->Draws_Outside(); }
// Each capability query answers false, or 0 for the minimum selection size, when no filter
// definition exists.
bool GeneralFilter::SupportsAutoSelecting() const { return m_filter && m_filter->Support_AutoSelecting(); }
bool GeneralFilter::SupportsCMYK() const { return m_filter && m_filter->Supports_CMYK(); }
bool GeneralFilter::SupportsGrayscale() const { return m_filter && m_filter->Supports_Grayscale(); }
int GeneralFilter::GetMinimumSelectionSize() const { return m_filter ? m_filter->GetMinimumSelectionSize() : 0; }
bool GeneralFilter::RequiresShape() const { return m_filter && m_filter->Requires_Shape(); }
bool GeneralFilter::RequiresExplicitSelection() const { return m_filter && m_filter->Requires_Explicit_Selection(); }

int GeneralFilter::GetOutputLayerSupport() const
{
    if (!m_filter)
        return 0;
    // The output layer support depends on the current FiMO as well as the whole parameter set.
    return m_filter->GetOutputLayerSupport(m_currentParameters.GetParameter<int>(Keys::FiMO), m_currentParameters);
}
