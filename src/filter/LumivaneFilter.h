#pragma once
// The product filter: the film-look filter with its two filter modes, colour film ('l4cf') and
// black and white ('l4bw'). It owns one render pipeline per bit depth (made through the
// RenderPipelineFactory that the render library registers), answers hosts with the product's
// fixed values, keeps the loaded preset's identity ('SEna', 'SEca', 'SEmo', 'SEus') in its own
// parameter set — one identity for both modes — and registers the product parameter table.

#include "filter/Filter.h"

#include <memory>

class ParameterTypeRegistry;

// The built-in text of a texture layer kind: 0 border, 1 dust and scratches, 2 light leak
// (13-field layer texts ending in "1.0"); an empty string for any other kind.
QString GetDefaultTextureString(int kind);

class LumivaneFilter : public Filter
{
public:
    // Builds both pipelines, 8-bit first. Registers nothing: GeneralFilter::CreateFilter does.
    LumivaneFilter();
    // Destroys the 16-bit pipeline, then the 8-bit one.
    ~LumivaneFilter() override;

    bool Requires_Shape() const override { return false; }

    void SetCategoryName(const QString& category, int filterMode) override;
    void SetSettingName(const QString& name, int filterMode) override;
    void SetModified(bool modified, int filterMode) override;
    void SetUserSetting(bool user, int filterMode) override;
    QString GetCategoryName(int filterMode) override;
    QString GetSettingName(int filterMode) override;
    bool GetModified(int filterMode) override;
    bool GetUserSetting(int filterMode) override;

    int GetPreviewStartHint() const override { return 3; }
    int GetOutputLayerSupport(int filterMode, const FilterParameters& parameters) const override { return 3; }
    bool OutputIntensityEnabled() const override { return false; }
    // Clears the set first: afterwards it holds exactly the registered keys with their defaults.
    void InitializeParameters(FilterParameters& parameters) override;
    const char* GetFilterUniqueString() const override { return "Tesselwick Lumivane 5"; }

    // The product parameter table, then the framework keys, then the own preset identity.
    void RegisterParameterTypes() override;
    void RegisterParameterTypes(ParameterTypeRegistry& registry);

    QString GetInternalFilterName() const override { return QStringLiteral("Lumivane"); }
    QString GetInternalSubFilterName(int) const override { return QString(); }

    RenderPipeline<unsigned char>* Get8BitRenderPipeline() override { return m_pipeline8.get(); }
    RenderPipeline<unsigned short>* Get16BitRenderPipeline() override { return m_pipeline16.get(); }

    // Upgrade of a whole preset of the previous version: Filter::UpdateSetting, then the old
    // keys converted (see FilterUpgrade.cpp). A preset whose name in the user's language holds
    // "Neutral" becomes this version's defaults under its own names (and black and white when
    // the name also holds "B&W"), whatever the reader found.
    bool UpdateSetting(const QString& text, const QString& folder, FilterParametersMap& map, QString& report) override;
    // Effect-group presets are read as they are (no conversion).
    bool UpdatePartialPreset(const QString& text, const QString& folder, FilterParametersMap& map,
                             QString& report) override;
    // Appends " - Upgraded" (translated) to the category of the user's locale ("Upgraded" alone
    // for an empty category).
    void UpdateSettingMode(FilterParametersMap& map, const QString& folder) override;
    // The user's data folder + "/Tesselwick/Lumivane 4/" + name (folder of the previous version).
    QString GetPreviousUserSettingPath(const QString& name) override;
    QStringList GetListOfSettingModesToUpdate() override { return QStringList{QStringLiteral("Lumivane")}; }
    QStringList GetListOfPartialPresetsModesToUpdate() override;
    int GetNumberOfFilters() const override { return 1; }
    // "ColorFilm" for 'l4cf', "BlackAndWhite" for 'l4bw', a null string otherwise.
    QString GetFilterName(int filterMode) const override;

private:
    std::shared_ptr<RenderPipeline<unsigned char>> m_pipeline8;
    std::shared_ptr<RenderPipeline<unsigned short>> m_pipeline16;
};
