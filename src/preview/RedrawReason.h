#pragma once
// Why the editor window redraws the preview. The preview view always reports a change of the
// visible geometry (2).

#include <QMetaType>

enum RedrawReason : int {
    RedrawGeometry = 2, // zoom, scroll position or view size changed
};

Q_DECLARE_METATYPE(RedrawReason)
