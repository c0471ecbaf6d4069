#pragma once
// What the preset store needs of the preset browser's scene: the store tells the scene which
// presets to show (by setting ID, under a category, with a tooltip and item data values),
// selects, removes and re-renders items, and asks for the display order when it writes the
// manifest. The browser's SettingsScene implements this interface; tests use a recording fake.
//
// Thread rule: every operation is called on the GUI thread, and only while the scene is
// attached to the store (SettingsManager::setScene).
//
// Lifetime: the store holds the scene through a guarded pointer on AsQObject(); once that
// object is destroyed the store behaves as if no scene were attached.

#include "filter/params/ParameterKeys.h"

#include <QString>
#include <QStringList>
#include <QVariant>

class QObject;

// Item data keys the store sets besides 'SEus' and 'FiMO' (Keys::SEus, Keys::FiMO).
namespace SceneKeys {
inline constexpr int favs = MakeKey("favs");  // bool: favourite star
inline constexpr int recs = MakeKey("recs");  // bool: recently used preset
inline constexpr int seID = MakeKey("seID");  // QString: the setting ID
}  // namespace SceneKeys

class ISettingsScene
{
public:
    virtual ~ISettingsScene() = default;

    // The QObject whose destruction ends the scene's life (usually the scene itself).
    virtual QObject* AsQObject() = 0;

    // Removes every category and preset item; forgets the ID index and the display order.
    virtual void removeAllObjects() = 0;
    // Shows one preset (replacing an item already shown under the ID) under its category,
    // creating the category when there is none.
    virtual void addSetting(const QString& id, const QString& category, const QString& name,
                            const QString& tooltip) = 0;
    // Sets an item data value ('favs' also sets the favourite star). Unknown IDs are ignored.
    virtual void setSettingProperty(const QString& id, int key, const QVariant& value) = 0;
    // Marks the preset selected; on the next event-loop turn the scene applies it through
    // SettingsManager::SettingSelected (id, false) and records an undo step. Nothing when the
    // ID is already selected.
    virtual void SettingSelected(const QString& id) = 0;
    // Removes the item of the ID (when shown); selectNext moves the selection to the next one.
    virtual void RemoveSetting(const QString& id, bool selectNext) = 0;
    // Renders the item's thumbnail again from the current image.
    virtual void forceNewThumbnail(const QString& id) = 0;
    // Filter buttons: every preset / the user's own presets.
    virtual void showAll() = 0;
    virtual void showUser() = 0;
    // Setting IDs of all items in display order (category by category, then grid order).
    virtual QStringList getOrder() = 0;
    // The setting ID of the selected preset; empty when none is selected.
    virtual QString selectedID() const = 0;
};
