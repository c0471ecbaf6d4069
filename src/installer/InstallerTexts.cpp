/*
 * Keeps the installer's user-facing strings in fixed in-memory hash tables and hands them out by
 * key. Text and InstallerTableText both go through LookUpText, which returns the stored string or
 * falls back to the key itself, so a missing entry shows on screen as its key instead of failing.
 * The licence is one UTF-8 C string, decoded on each call. Rich texts are looked up on their own
 * path, which logs a warning and yields "nil" when a name is absent. The tables are
 * namespace-scope constants built during static initialisation, so no setup call is needed before
 * any lookup.
 */
#include "installer/InstallerTexts.h"

#include <QDebug>

namespace lumi::installer {

namespace {

// Product settings read by ProductName and CompanyName through the keys "product_name" and
// "company_name"; renaming a key here makes those functions return the key text itself.
const QHash<QString, QString> kInstallerTable = {
    {QStringLiteral("product_name"), QStringLiteral("Lumivane 5")},
    {QStringLiteral("company_name"), QStringLiteral("Tesselwick")},
};

// Entries whose keys end in _fmt, _format or _format_string hold %1 or %2 placeholders that are
// returned as they stand; nothing in this file substitutes them.
const QHash<QString, QString> kTextTable = {
    // Buttons
    {QStringLiteral("continue"), QStringLiteral("Continue")},
    {QStringLiteral("quit"), QStringLiteral("Quit")},
    {QStringLiteral("install_again"), QStringLiteral("Install Again")},
    {QStringLiteral("go_back"), QStringLiteral("Go Back")},
    {QStringLiteral("finish"), QStringLiteral("Finish")},
    // Window and menus
    {QStringLiteral("main_wnd_title_fmt"), QStringLiteral("%1 Installer")},
    {QStringLiteral("about_menu_fmt"), QStringLiteral("About %1 Installer")},
    {QStringLiteral("quit_menu_fmt"), QStringLiteral("Quit %1 Installer")},
    {QStringLiteral("hide_window_menu_fmt"), QStringLiteral("Hide %1 Installer")},
    {QStringLiteral("allow_custom"), QStringLiteral("Allow Custom Install")},
    {QStringLiteral("launch_help_url_string"), QStringLiteral("Open the online guide when I click Finish")},
    {QStringLiteral("help_url_format"), QStringLiteral("https://www.tesselwick.com/help/%1/")},
    // Licence step
    {QStringLiteral("license_blue_dot"), QStringLiteral("Licence")},
    {QStringLiteral("license_instructions"), QStringLiteral("Please read the licence agreement")},
    {QStringLiteral("agree_button"), QStringLiteral("Agree")},
    {QStringLiteral("disagree_button"), QStringLiteral("Disagree")},
    {QStringLiteral("agree_message"), QStringLiteral("Do you agree to the terms of the licence agreement?")},
    {QStringLiteral("agree_information"),
     QStringLiteral("Click Agree to continue the installation, or Disagree to read the agreement again.")},
    // Host step
    {QStringLiteral("select_host"), QStringLiteral("Choose where to install")},
    {QStringLiteral("host_selection"), QStringLiteral("Destination")},
    {QStringLiteral("select_host_instructions"),
     QStringLiteral("Tick the applications that should receive the plug-ins.")},
    {QStringLiteral("custom_path"), QStringLiteral("Folder of my own")},
    {QStringLiteral("custom_install_browse_button"), QStringLiteral("Choose…")},
    {QStringLiteral("custom_install_label_path"), QStringLiteral("Plug-in folder:")},
    {QStringLiteral("custom_install_button"), QStringLiteral("Custom Install…")},
    {QStringLiteral("custom_install_panels_checkbox"), QStringLiteral("Install scripts and panels")},
    {QStringLiteral("custom_install_no_folder"), QStringLiteral("No folder chosen")},
    {QStringLiteral("custom_install_list_button"), QStringLiteral("Show Applications")},
    {QStringLiteral("custom_install_plugin_checkbox"), QStringLiteral("Install the plug-ins into this folder")},
    {QStringLiteral("custom_install_host_label"),
     QStringLiteral("Choose the plug-in folder of your application. The filter goes into "
                    "<folder>/Tesselwick/Lumivane 5, the automation plug-in into <folder>/Tesselwick.")},
    {QStringLiteral("browse_path_msg"), QStringLiteral("Choose the plug-in folder")},
    {QStringLiteral("browse_path_prompt"), QStringLiteral("Choose")},
    {QStringLiteral("browse_path_title"), QStringLiteral("Plug-in folder")},
    // Running hosts
    {QStringLiteral("host_running_title"), QStringLiteral("Please quit the running application")},
    {QStringLiteral("running_blue_dot"), QStringLiteral("Applications")},
    // Copying
    {QStringLiteral("copy_files_title"), QStringLiteral("Installing %1 files")},
    {QStringLiteral("copy_files_blue_dot"), QStringLiteral("Installation")},
    {QStringLiteral("copy_files_text"), QStringLiteral("Preparing to copy the files…")},
    {QStringLiteral("installing_file"), QStringLiteral("Installing ")},
    {QStringLiteral("done"), QStringLiteral("Done.")},
    {QStringLiteral("auth_error"),
     QStringLiteral("The installer did not receive administrator rights. Quit and start it again.")},
    {QStringLiteral("install_error_title"), QStringLiteral("A file could not be installed")},
    {QStringLiteral("install_error_format_string"), QStringLiteral("%1Could not install %2.")},
    {QStringLiteral("install_error_proceed"), QStringLiteral("Continue")},
    // Aperture
    {QStringLiteral("aperture_title"), QStringLiteral("Preparing Aperture")},
    {QStringLiteral("aperture_blue_dot"), QStringLiteral("Aperture")},
    // Final step
    {QStringLiteral("finish_blue_dot"), QStringLiteral("Finish")},
    {QStringLiteral("thank_you"), QStringLiteral("Thank you")},
    {QStringLiteral("install_failed"),
     QStringLiteral("Some files could not be installed. Please contact %1 support.")},
};

// Paragraphs are separated by blank lines written as \n\n; LicenseText decodes the whole string
// with fromUtf8, so any non-ASCII character added here must be UTF-8 encoded.
const char* kLicense =
    "LUMIVANE 5 SOFTWARE LICENCE AGREEMENT\n\n"
    "Please read this agreement before you install the software. By clicking Agree you accept it.\n\n"
    "1. Licence. Tesselwick grants you a non-exclusive licence to install and use one copy of "
    "Lumivane 5 on the computers you own or control, for your own photographs.\n\n"
    "2. Restrictions. You may not rent, lease, sublicense or distribute the software, and you may "
    "not remove any notice of ownership from it.\n\n"
    "3. Your photographs. The software changes only the copies you tell it to change. You remain "
    "the owner of every image you edit.\n\n"
    "4. Usage reports. With your consent the software sends anonymous usage reports. You can "
    "withdraw your consent in the preferences at any time.\n\n"
    "5. No warranty. The software is provided as it is, without any warranty. Tesselwick is not "
    "liable for any damage that arises from its use, as far as the law allows.\n\n"
    "6. End. This licence ends when you break its terms; you then delete every copy of the "
    "software.\n";

// The %HOSTNAME% and %PRODUCTNAME% markers come back from RichText untouched; whichever code shows
// the page must replace them.
const QHash<QString, QString> kRichTexts = {
    {QStringLiteral("host_running"),
     QStringLiteral("<p><b>%HOSTNAME%</b> is running.</p>"
                    "<p>Please quit %HOSTNAME% before the files are copied. The installer goes on "
                    "as soon as it has quit.</p>")},
    {QStringLiteral("proceed"),
     QStringLiteral("<p>No application that uses %PRODUCTNAME% is running.</p>"
                    "<p>Click Continue to copy the files.</p>")},
    {QStringLiteral("aperture"),
     QStringLiteral("<p>When you click Continue the installer starts the application once, without a "
                    "window, so that Aperture can find it as an external editor.</p>"
                    "<p>It ends by itself after two seconds.</p>")},
};

} // namespace

// A reference to the static table, valid for the whole run, so it can be handed back into
// LookUpText.
const QHash<QString, QString>& DefaultTextTable()
{
    return kTextTable;
}

QString LookUpText(const QHash<QString, QString>& table, const QString& key)
{
    // A single constFind tells a missing key apart from a stored value, so an entry that exists is
    // returned exactly as written.
    const auto it = table.constFind(key);
    if (it != table.constEnd())
        return *it;
    // Only "continue" has its own fallback. For example, with no entry, LookUpText(table,
    // "continue") gives "can't find", while a missing "quit" gives "quit".
    if (key == QLatin1String("continue"))
        return QStringLiteral("can't find");
    // Echoing the key keeps a missing text visible on screen as its key rather than as an empty
    // label.
    return key;
}

// Always the built-in table; to look up in another table, call LookUpText directly.
QString Text(const QString& key)
{
    return LookUpText(kTextTable, key);
}

// Shares LookUpText's fallback, so an unknown key comes back as itself.
QString InstallerTableText(const QString& key)
{
    return LookUpText(kInstallerTable, key);
}

// The table's "product_name" value; if that entry were removed, the literal "product_name" would
// be returned.
QString ProductName()
{
    return InstallerTableText(QStringLiteral("product_name"));
}

QString CompanyName()
{
    return InstallerTableText(QStringLiteral("company_name"));
}

// Builds a new QString from the UTF-8 bytes on every call; the text is not cached.
QString LicenseText()
{
    return QString::fromUtf8(kLicense);
}

// Unlike LookUpText, this lookup never echoes the name back as its text.
QString RichText(const QString& name)
{
    const auto it = kRichTexts.constFind(name);
    if (it != kRichTexts.constEnd())
        return *it;
    // noquote prints the name without surrounding quotes, so the log line reads as plain words.
    qWarning().noquote() << "no rich text resource" << name;
    // The literal "nil" is what a page shows when its resource is missing.
    return QStringLiteral("nil");
}

} // namespace lumi::installer
