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

// The update check's question and its two plain notes.
constexpr UINT IDS_UPDATE_NEW_VERSION = 34701;
constexpr UINT IDS_UPDATE_NO_UPDATE = 34702;
constexpr UINT IDS_UPDATE_CHECK_FAILED = 34703;
