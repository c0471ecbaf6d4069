/*
 * Keeps the registered preset panel factory in a function-local static, so it exists on first use,
 * and defines the shared panel pointer.
 */
#include "presetbrowser/PresetPanel.h"

IPresetPanel* tempLeftWidget = nullptr;

namespace {
PresetPanelFactory& factory()
{
    static PresetPanelFactory f;
    return f;
}
} // namespace

void SetPresetPanelFactory(PresetPanelFactory f)
{
    factory() = std::move(f);
}

const PresetPanelFactory& RegisteredPresetPanelFactory()
{
    return factory();
}
