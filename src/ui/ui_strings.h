// Ids of the interface's texts in the string table (engine/strings_ui.inc).
#pragma once

#include "platform/win_types.h"

// The main window's frame title.
constexpr UINT IDR_MAINFRAME = 101;
// The maker's name: first part of the settings key.
constexpr UINT IDS_COMPANY_NAME = 102;
// The navigation pane's configure button.
constexpr UINT IDS_NAV_CONFIGURE_BUTTONS = 30371;
// The navigation pane's configure menu.
constexpr UINT IDS_NAV_SHOW_MORE_BUTTONS = 30372;
constexpr UINT IDS_NAV_SHOW_FEWER_BUTTONS = 30373;
constexpr UINT IDS_NAV_ADD_REMOVE_BUTTONS = 30374;
// The application title: the product name.
constexpr UINT AFX_IDS_APP_TITLE = 57344;
// The main window: page captions (also used to select the pages).
constexpr UINT IDS_PAGE_DISK_DRIVES = 41001;
constexpr UINT IDS_PAGE_DELETED_FILES = 41002;
constexpr UINT IDS_PAGE_SEARCH_RESULT = 41003;
// Progress dialog captions and its button.
constexpr UINT IDS_PROGRESS_SCANNING = 41010;
constexpr UINT IDS_PROGRESS_SEARCHING = 41011;
constexpr UINT IDS_PROGRESS_POPULATING = 41012;
constexpr UINT IDS_PROGRESS_RECOVERING = 41013;
constexpr UINT IDS_PROGRESS_STOPPING = 41014;
constexpr UINT IDS_PROGRESS_STOP = 41015;
// The main window's messages.
constexpr UINT IDS_SCAN_FIRST_FIND = 41020;
constexpr UINT IDS_NO_DRIVE_SCANNED = 41021;
constexpr UINT IDS_SELECT_FILES_TO_UNDELETE = 41022;
constexpr UINT IDS_CAPTION_WARNING = 41023;
constexpr UINT IDS_CAPTION_ERROR = 41024;
constexpr UINT IDS_BROWSE_CAPTION = 41025;
constexpr UINT IDS_BROWSE_TEXT = 41026;
// The folder dialog's own controls and messages.
constexpr UINT IDS_BROWSE_FOLDER_FIELD = 41090;
constexpr UINT IDS_BROWSE_NEW_FOLDER = 41091;
constexpr UINT IDS_BROWSE_NEW_FOLDER_CAPTION = 41092;
constexpr UINT IDS_BROWSE_NEW_FOLDER_NAME = 41093;
constexpr UINT IDS_BROWSE_CREATE_FAILED = 41094;
constexpr UINT IDS_BROWSE_NOT_A_FOLDER = 41095;
constexpr UINT IDS_BROWSE_CHECKING = 41096;
constexpr UINT IDS_NO_DELETED_FILES = 41027;
constexpr UINT IDS_SCAN_FIRST = 41028;
constexpr UINT IDS_SEARCH_SUMMARY = 41029;
constexpr UINT IDS_SEARCH_SUMMARY_STOPPED = 41037;
constexpr UINT IDS_NO_SEARCH_YET = 41030;
constexpr UINT IDS_LOG_PROGRESS_STOPPED = 41033;
constexpr UINT IDS_DEST_ON_SCANNED_DRIVE = 41034;
constexpr UINT IDS_NO_ERROR_TEXT = 41035;
constexpr UINT IDS_LOG_ON_SCANNED_DRIVE = 41039;
// Ribbon groups (label and screen tip) and items (screen-tip texts).
constexpr UINT IDS_RIBBON_DISKS = 41040;
constexpr UINT IDS_RIBBON_SCAN = 41041;
constexpr UINT IDS_RIBBON_REFRESH = 41042;
constexpr UINT IDS_RIBBON_UNDELETE = 41043;
constexpr UINT IDS_RIBBON_VIEW_MODES = 41044;
constexpr UINT IDS_RIBBON_FIND = 41045;
constexpr UINT IDS_RIBBON_ABOUT = 41046;
constexpr UINT IDS_TIP_DISKS = 41047;
constexpr UINT IDS_TIP_SCAN = 41048;
constexpr UINT IDS_TIP_REFRESH = 41049;
constexpr UINT IDS_TIP_UNDELETE = 41050;
constexpr UINT IDS_RESTORE_PATHS = 41051;
constexpr UINT IDS_TIP_RESTORE_PATHS = 41052;
constexpr UINT IDS_RIBBON_DETAILS = 41053;
constexpr UINT IDS_TIP_DETAILS = 41054;
constexpr UINT IDS_RIBBON_ICONS = 41055;
constexpr UINT IDS_TIP_ICONS = 41056;
constexpr UINT IDS_TIP_FIND = 41057;
constexpr UINT IDS_TIP_ABOUT = 41058;
// Search dialog and the search-result pane.
constexpr UINT IDS_SEARCH_CAPTION = 41060;
constexpr UINT IDS_SEARCH_HINT = 41061;
constexpr UINT IDS_BUTTON_OK = 41062;
constexpr UINT IDS_BUTTON_CANCEL = 41063;
constexpr UINT IDS_EMPTY_QUERY = 41064;
constexpr UINT IDS_SELECT_ALL = 41065;
constexpr UINT IDS_DESELECT_ALL = 41066;
// Report and About.
constexpr UINT IDS_REPORT_CAPTION = 41070;
constexpr UINT IDS_ABOUT_WEB_LINK = 41071;
constexpr UINT IDS_ABOUT_MAIL_LINK = 41072;
constexpr UINT IDS_ABOUT_VERSION = 41073;
constexpr UINT IDS_ABOUT_WEB_URL = 41074;
constexpr UINT IDS_ABOUT_WEB_HOST = 41075;
constexpr UINT IDS_ABOUT_MAIL_URL = 41076;
constexpr UINT IDS_ABOUT_MAIL_ADDRESS = 41077;
// The update check's question and its two plain notes.
constexpr UINT IDS_UPDATE_NEW_VERSION = 34701;
constexpr UINT IDS_UPDATE_NO_UPDATE = 34702;
constexpr UINT IDS_UPDATE_CHECK_FAILED = 34703;

// The panes: drive tree, folder tree, file list.
constexpr UINT IDS_PANE_REMOVABLE_DISK = 33101;
constexpr UINT IDS_PANE_LOCAL_DISK = 33102;
constexpr UINT IDS_PANE_SELECT_DRIVE = 33103;
constexpr UINT IDS_PANE_WARNING = 33104;
constexpr UINT IDS_PANE_DRIVE_NOT_FOUND = 33105;
constexpr UINT IDS_PANE_ERROR = 33106;
constexpr UINT IDS_PANE_COL_FILE_NAME = 33107;
constexpr UINT IDS_PANE_COL_SIZE = 33108;
constexpr UINT IDS_PANE_COL_DATE = 33109;
constexpr UINT IDS_PANE_COL_PROPERTIES = 33110;
constexpr UINT IDS_PANE_COL_VALUES = 33111;
constexpr UINT IDS_PANE_PROP_TYPE = 33112;
constexpr UINT IDS_PANE_PROP_FILE_SYSTEM = 33113;
constexpr UINT IDS_PANE_PROP_USED = 33114;
constexpr UINT IDS_PANE_PROP_FREE = 33115;
constexpr UINT IDS_PANE_PROP_CAPACITY = 33116;
constexpr UINT IDS_PANE_MEGABYTES = 33117;
// The drive tree while the drives are being read.
constexpr UINT IDS_PANE_READING_DRIVES = 33118;

