#pragma once
// The installer's texts, looked up by key.
//
// Two tables: the default table ("Localizable") with every text the user sees, and the table
// "installer" with the two product settings "product_name" and "company_name". A key without
// an entry yields the key itself, except "continue", whose fallback is "can't find". Rich texts
// (the licence, the running-host and Aperture pages) are HTML; "%HOSTNAME%" and
// "%PRODUCTNAME%" in them are filled in by the steps that show them.

#include <QHash>
#include <QString>

namespace lumi::installer {

// The default table, or a table a test supplies.
const QHash<QString, QString>& DefaultTextTable();

// key's text in table; the key itself (or "can't find" for "continue") when it has none.
QString LookUpText(const QHash<QString, QString>& table, const QString& key);

// key's text in the default table.
QString Text(const QString& key);

// key's text in the table "installer".
QString InstallerTableText(const QString& key);
QString ProductName(); // "Lumivane 5"
QString CompanyName(); // "Tesselwick"

// The licence agreement, plain UTF-8 text.
QString LicenseText();

// The rich-text resources "host_running", "proceed" and "aperture" as HTML; "nil" (and a log
// line) for a name that has none.
QString RichText(const QString& name);

} // namespace lumi::installer
