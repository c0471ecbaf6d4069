#pragma once
// Localised strings of a component (a plug-in or tool) by its identifier.
//
// A component's strings live in a strings folder named after its identifier under
// "<root>/Strings/", where the roots are the folders of the search path "AppData" followed by
// $LUMIVANE_APPDATA. The folder holds "Localizable.strings" (the base table) and optionally
// "<locale>/Localizable.strings" per locale (lower case with "-", e.g. "en-us"). A table is a
// text file (UTF-8, or UTF-16 with a byte-order mark) of entries
//     "string_3" = "Some text";
// with C escapes (\" \\ \n \t) inside the quotes and // or /* */ comments between entries.
#include <string>

// The component's string for the key "string_<id>" in UTF-8, looked up in the tables of the
// user's locale, its language, "en-us" and the base table, in this order. "can't find" when no
// table has the key; "string not found" when no component has that identifier (identifiers
// are names: one holding "/", "\" or NUL, or "." or "..", names no component).
std::string GetStringResource(int id, const char* bundleIdentifier);
