#pragma once
// The about box's version query. The about box itself belongs to the editor window; until that
// is built, this class answers only the version the rest of the application needs.

#include <QString>

class AboutBox {
public:
    // The application's short version text ("5.0.0"); empty when the build has none.
    static QString GetVersion();
};
