// What the tests of the program's dialogs share: the open modal dialog of a
// class, and the per-user settings store replaced while a test runs.
#pragma once

#include <wx/toplevel.h>

#include "platform/settings_store.h"

// The modal dialog of class `Dialog` that runs now; null when none does.
template <class Dialog>
Dialog* FindOpenDialog()
{
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* dialog = dynamic_cast<Dialog*>(window); dialog && dialog->IsModal())
            return dialog;
    return nullptr;
}

// The per-user settings store, replaced for as long as one lives.
class UserStoreForTest {
public:
    explicit UserStoreForTest(SettingsStore& store) { SetUserSettingsStoreForTests(&store); }
    ~UserStoreForTest() { SetUserSettingsStoreForTests(nullptr); }
    UserStoreForTest(const UserStoreForTest&) = delete;
    UserStoreForTest& operator=(const UserStoreForTest&) = delete;
};
