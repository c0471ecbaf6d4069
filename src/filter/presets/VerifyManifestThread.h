#pragma once
// The preset store's one-time background check of its manifest. It works only on the snapshot
// it was given (taken on the GUI thread) and reads the preset folders; its findings go back to
// the store by a queued call, so everything that changes the store happens on the GUI thread.
//
// Owned by the store (a child QObject); deletes itself after it finished. The store waits for
// it in its destructor, so the queued call never reaches a destroyed store.

#include "filter/presets/SettingsManager.h"

#include <QThread>

class VerifyManifestThread : public QThread
{
    Q_OBJECT
public:
    VerifyManifestThread(SettingsManager* store, ManifestCheckSnapshot snapshot);

protected:
    void run() override;

private:
    SettingsManager* m_store;  // outlives the thread (see above)
    const ManifestCheckSnapshot m_snapshot;
};
