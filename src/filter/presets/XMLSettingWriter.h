#pragma once
// Writes a parameter map as a preset document (".f1s" file or string). The writer owns the
// format; XMLSettingReader reads it back.
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <setting set="Lumivane 5" filter="Lumivane" twxml_version="1">
//       <languages>
//           <lang locale="en_us" name="Warm" category="Portraits" desc="..."/>
//       </languages>
//       <parameters>
//           <!--Filter Mode-->
//           <param keyid="1181306191">1815372646</param>
//       </parameters>
//   </setting>
//
// - "lang": one per locale of 'SEls' (ascending), locale written with "_"; category and
//   description from 'SElc' / 'SEld' of the same locale (empty when missing).
// - "param": ascending key order (signed 32-bit), each after a comment holding the registry's
//   description when it has one. Written only when the key is serialisable (for the map's
//   filter mode when the map holds 'FiMO'); the preset identity texts and per-locale maps never;
//   'SEus' and 'SEmo' only in the string form.
// - Values: bool "true"/"false", int decimal, double with 15 significant digits ('g'), strings
//   as they are (a carriage return as "&#13;" so it survives the parser's line-end
//   normalisation), maps as an empty element. Characters that XML 1.0 cannot carry (C0 controls
//   other than tab, line feed and carriage return, U+FFFE/U+FFFF, unpaired surrogates) are left
//   out of texts.
// - UTF-8 without byte-order mark, four blanks of indentation per level.
//
// Stateless; any thread, as long as the registry is not being filled at the same time.

#include "filter/params/FilterParametersMap.h"

#include <QString>

class QXmlStreamWriter;

class XMLSettingWriter
{
public:
    // The file form (user and modified flags left out). Creates the folder of the path with its
    // parents; writes into a temporary file in that folder and renames it over the path only
    // when every write succeeded, so an existing preset is never left half-written. False when
    // the folder, the temporary file or any write fails (the old file, if any, is then intact).
    bool WriteSettingsToFile(const QString& path, const FilterParametersMap& map, const QString& filterName);

    // The string form (user and modified flags kept), with the filter name of the process's
    // filter object. Always true.
    bool WriteSettingsToXMLString(QString& out, const FilterParametersMap& map);

    // The whole document on an open stream writer. fileForm true leaves 'SEus' and 'SEmo' out.
    // Turns automatic formatting on. Returns false when the stream writer reports an error.
    bool WriteSettings(QXmlStreamWriter& writer, const FilterParametersMap& map, const QString& filterName,
                       bool fileForm);
    // The same with the filter name of the process's filter object.
    bool WriteSettings(QXmlStreamWriter& writer, const FilterParametersMap& map, bool fileForm);

    // The internal filter name of pGenFilter's filter; the product filter's name when there is
    // no filter object (tests, tools).
    static QString CurrentFilterName();
    // The text a value is written as (see above).
    static QString ValueToText(const QVariant& value);
};
