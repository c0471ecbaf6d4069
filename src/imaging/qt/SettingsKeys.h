#pragma once
// Keys of the native settings store (QSettings) that several subsystems read or write, with
// their defaults. Header only, beside the console lines at the bottom of the Qt layers, so that
// any library (image reading and writing too) may include it.
//
// Groups nest: "FilterDialog" / <filter> is the sub-group of FILTER_DIALOG_GROUP named by the
// filter's internal name (Filter::GetInternalFilterName, "Lumivane").
//
//     QSettings settings;
//     settings.beginGroup(FILTER_DIALOG_GROUP);
//     settings.beginGroup(filter->GetInternalFilterName());
//     const bool all = !settings.value(PROCESS_SELECTION_STR, false).toBool();

// --- root ---------------------------------------------------------------------------------------
inline constexpr char SPEED_FAVOR_FACTOR_STR[] = "Favor Speed Factor"; // int 0..100
inline constexpr int SPEED_FAVOR_FACTOR_DEFAULT = 50;
inline constexpr char JPEG_COMPRESSION_LEVEL[] = "JPEG Compression Level"; // int 0..100
inline constexpr int JPEG_COMPRESSION_LEVEL_DEFAULT = 80;

// --- "FilterDialog" -----------------------------------------------------------------------------
inline constexpr char FILTER_DIALOG_GROUP[] = "FilterDialog";
inline constexpr char OUTPUT_ON_NEW_LAYER_STR[] = "Output On New Layer"; // int
inline constexpr int OUTPUT_ON_NEW_LAYER_DEFAULT = 1;
inline constexpr char ANALYTICS_ENABLED_STR[] = "AnalyticsEnabled";     // bool; absent until answered
inline constexpr char REPORT_COUNT_LIMIT_REACHED_STR[] = "ReportCountLimitReached"; // int, default 0
inline constexpr char UNSAVED_WARNING_ENABLED_STR[] = "UnavedWarningEnabled"; // bool = true (sic)
inline constexpr char TOOLTIPS_ENABLED_STR[] = "TooltipsEnabled";             // bool = true
inline constexpr char USER_SETTINGS_IMPORTED_STR[] = "User Settings Imported"; // bool = false

// --- "FilterDialog" / <filter> ------------------------------------------------------------------
inline constexpr char USE_PROGRESSIVE_PREVIEW_STR[] = "Use Progressive Preview"; // bool = true
inline constexpr char DISABLE_GRAIN_STR[] = "Disable Grain";                     // bool = false
inline constexpr char FOLDER_FOR_EXPORT_STR[] = "Export Folder";                 // text
// The save dialog's choices.
inline constexpr char PROCESS_SELECTION_STR[] = "Process Selection";            // bool = false
inline constexpr char SAVE_TO_ORIGINAL_FOLDER_STR[] = "Save To Original Folder"; // bool = false
inline constexpr char SAVE_FOLDER_STR[] = "Save Folder";                        // text, ends in "/"
inline constexpr char SAVE_FILE_SUFFIX_STR[] = "Save File Suffix";              // text

// --- "RSSFeed" ----------------------------------------------------------------------------------
inline constexpr char RSS_FEED_GROUP[] = "RSSFeed";
inline constexpr char ALLOW_NETWORK_CONNECTION_STR[] = "Allow Network Connection"; // bool = true
inline constexpr char LAST_MESSAGE_VIEW_TIME_STR[] = "Last Message View Time";     // date-time

// --- "Flickr" (the upload dialog; the sign-in token is kept apart, see online/TokenStore.h) -----
inline constexpr char FLICKR_GROUP[] = "Flickr";
