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
// The update check's question and its two plain notes.
constexpr UINT IDS_UPDATE_NEW_VERSION = 34701;
constexpr UINT IDS_UPDATE_NO_UPDATE = 34702;
constexpr UINT IDS_UPDATE_CHECK_FAILED = 34703;
