/*
 * Builds the product filter's two render pipelines, keeps the loaded preset's identity in the
 * filter parameters, sets up parameter defaults and answers the fixed questions of the preset
 * upgrade. Each identity setter and getter reads or writes one key ('SEca', 'SEna', 'SEmo',
 * 'SEus') in the parameter set that GetFilterParameters returns for the given mode. The upgrade
 * helpers give the previous version's user folder and the effect-group folder names whose partial
 * presets are brought forward.
 */
#include "filter/LumivaneFilter.h"

#include <QDir>

#include "filter/params/ParameterKeys.h"
#include "filter/ProductInfo.h"
#include "filter/RenderPipelineFactory.h"

LumivaneFilter::LumivaneFilter()
{
    // With no factory registered both pointers stay empty, so Get8BitRenderPipeline and
    // Get16BitRenderPipeline then return nullptr.
    if (const auto factory = RenderPipelineFactory::Registered()) {
        m_pipeline8 = factory->Create8BitPipeline(*this);
        m_pipeline16 = factory->Create16BitPipeline(*this);
    }
}

LumivaneFilter::~LumivaneFilter()
{
    // Resetting drops only this object's share of each pipeline; a pipeline still held elsewhere
    // lives on.
    m_pipeline16.reset();
    m_pipeline8.reset();
}

void LumivaneFilter::SetCategoryName(const QString& category, int filterMode)
{
    // The setters and getters all go through GetFilterParameters(filterMode) and differ only in
    // key and value type.
    GetFilterParameters(filterMode).SetParameter(Keys::SEca, category);
}

void LumivaneFilter::SetSettingName(const QString& name, int filterMode)
{
    GetFilterParameters(filterMode).SetParameter(Keys::SEna, name);
}

void LumivaneFilter::SetModified(bool modified, int filterMode)
{
    GetFilterParameters(filterMode).SetParameter(Keys::SEmo, modified);
}

void LumivaneFilter::SetUserSetting(bool user, int filterMode)
{
    GetFilterParameters(filterMode).SetParameter(Keys::SEus, user);
}

QString LumivaneFilter::GetCategoryName(int filterMode)
{
    return GetFilterParameters(filterMode).GetParameter<QString>(Keys::SEca);
}

QString LumivaneFilter::GetSettingName(int filterMode)
{
    return GetFilterParameters(filterMode).GetParameter<QString>(Keys::SEna);
}

bool LumivaneFilter::GetModified(int filterMode)
{
    return GetFilterParameters(filterMode).GetParameter<bool>(Keys::SEmo);
}

bool LumivaneFilter::GetUserSetting(int filterMode)
{
    return GetFilterParameters(filterMode).GetParameter<bool>(Keys::SEus);
}

void LumivaneFilter::InitializeParameters(FilterParameters& parameters)
{
    // Without Clear, keys left from an earlier use of the set that the registry does not know
    // would survive the base initialization.
    parameters.Clear();
    Filter::InitializeParameters(parameters);
}

QString LumivaneFilter::GetPreviousUserSettingPath(const QString& name)
{
    // Without a user data folder there is no previous version's folder either: never a path
    // built on the root of the file system.
    const QString base = ProductInfo::Current().GetUserApplicationDataPath();
    // An empty base would give a relative path starting with a backslash, and a root base a folder
    // on the root itself, so both give an empty path.
    if (base.isEmpty() || QDir(base).isRoot())
        return QString();
    QString path = base + QStringLiteral("\\Tesselwick\\Lumivane 4\\") + name;
    // Every backslash is replaced, the name's own too: base "/data" and name "Warm" give
    // "/data/Tesselwick/Lumivane 4/Warm".
    path.replace(QLatin1Char('\\'), QLatin1Char('/'), Qt::CaseSensitive);
    return path;
}

QStringList LumivaneFilter::GetListOfPartialPresetsModesToUpdate()
{
    // Ten effect-group folder names, one per group.
    return QStringList{QStringLiteral("ColorConversion"), QStringLiteral("ColorFilter"),
                       QStringLiteral("ColorSaturation"), QStringLiteral("Focus"),
                       QStringLiteral("Grain"),           QStringLiteral("IR"),
                       QStringLiteral("SplitToning"),     QStringLiteral("Textures"),
                       QStringLiteral("Tone"),            QStringLiteral("Vignette")};
}

QString LumivaneFilter::GetFilterName(int filterMode) const
{
    // Only the two mode codes have names; any other mode gets a null string.
    if (filterMode == Keys::l4cf)
        return QStringLiteral("ColorFilm");
    if (filterMode == Keys::l4bw)
        return QStringLiteral("BlackAndWhite");
    return QString();
}
