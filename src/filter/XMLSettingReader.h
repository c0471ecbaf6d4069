#pragma once
// Reads preset documents (see XMLSettingWriter.h for the form): checks a document without
// loading it (ValidateSettings), reads it into a parameter map (ReadSettings) and picks the
// name, category and description for the user's language (FindLocalizedNames).
//
// Version: "twxml_version" must read exactly 1.0 ("1", "1.0"); anything else, a missing
// attribute included, refuses the document at once.
//
// Values are converted by the type the registry gives for the key:
//   bool    true exactly for the text "true";
//   int     read as a number and truncated toward zero ("12.9" -> 12, "-3.7" -> -3);
//   double  read as a number (decimal point ".");
//   string  the text unchanged (not trimmed).
// A number that does not convert, is not finite, or (int) lies outside the 32-bit range leaves
// the key as the map held it. Keys the registry does not know, map-typed keys and empty
// elements are not stored.
//
// Locales read from "lang" are lower-cased with "_" turned into "-" before they key the
// per-locale maps; a "lang" without locale or name is ignored.
//
// Stateless; any thread, as long as the registry is not being filled at the same time.

#include "filter/params/FilterParametersMap.h"

#include <QString>

class QXmlStreamReader;

class XMLSettingReader
{
public:
    // Opens the file read-only (false, outputs untouched, when that fails) and validates it.
    bool ValidateSettingInFile(const QString& path, const QString& filterName, QString& name, QString& category,
                               QString& description, int* mode);
    // Validates a document held as text, without a filter mode.
    bool ValidateSettingInXMLString(const QString& text, const QString& filterName, QString& name,
                                    QString& category, QString& description);
    // True for a preset of this product (and of the given filter, unless filterName is empty)
    // that is well-formed, has version 1.0 and names itself in at least one locale; name,
    // category and description are then those for the user's language. With a mode pointer
    // the 'FiMO' parameter must be a number and is stored there (truncated); a "keyid" that is
    // not a decimal number refuses the document. On a version mismatch the outputs are left
    // untouched; on any other failure name and category are emptied.
    bool ValidateSettings(QXmlStreamReader& reader, const QString& filterName, QString& name, QString& category,
                          QString& description, int* mode);

    // Opens the file read-only (false, map untouched, when that fails) and reads it.
    bool ReadSettingsFromFile(const QString& path, FilterParametersMap& map);
    bool ReadSettingsFromXMLString(const QString& text, FilterParametersMap& map);
    // Adds what the document holds to the map. Not well-formed XML or a "keyid" that is not a
    // decimal number: the map is cleared and the result is false. A wrong version: false, the
    // map untouched. Otherwise the result of FindLocalizedNames (so a document without a usable
    // "lang" reads its parameters but answers false).
    bool ReadSettings(QXmlStreamReader& reader, FilterParametersMap& map);

    // Sets 'SEna', 'SEca' and 'SEde' from the per-locale maps: the user's locale, else "en-us",
    // else the smallest locale present. False (with 'SEna' and 'SEca' emptied) when 'SEls' is
    // empty.
    bool FindLocalizedNames(FilterParametersMap& map);
};
