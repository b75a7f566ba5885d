// A popup menu as the navigation pane describes it: commands with text, icon
// and check mark, separators and sub-menus. The window turns it into the
// toolkit's menu; tests read it as it stands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win_types.h"
#include "ui/model/page_navigator.h"

struct NavMenuEntry {
    enum class Kind { Command, Separator, SubMenu };

    Kind kind = Kind::Command;
    UINT id = 0;
    std::wstring text;
    NavIcon icon;
    // A complete bitmap file (magenta is transparent) as the icon, or nullptr.
    const std::vector<std::uint8_t>* bitmapFile = nullptr;
    // Shows a check mark or none (the page entries); other commands show none.
    bool checkable = false;
    bool checked = false;
    bool enabled = true;
    std::vector<NavMenuEntry> subMenu;
};

class NavMenu {
public:
    // Position of the command `id` among the top-level entries, -1 when absent.
    int Find(UINT id) const;

    std::vector<NavMenuEntry> entries;
};
