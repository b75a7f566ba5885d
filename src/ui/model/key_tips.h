// The ribbon's key tips as the user types them: which tips show, and which
// command a typed sequence runs. Tips may repeat (several commands share "Q"):
// when the letters typed match more than one command in full, those commands'
// tips get a number after the letters, and the number picks one. No toolkit here.
#pragma once

#include <string>
#include <vector>

#include "platform/win_types.h"

class KeyTipState {
public:
    struct Tip {
        UINT id = 0;
        std::wstring label;  // what the user types (and sees), upper case
    };
    enum class Result { Ignored, Narrowed, Run };

    // Starts with the tips of the commands that show, in ribbon order (tips without letters are left out).
    void Begin(const std::vector<Tip>& tips);
    void End();
    bool IsActive() const { return m_active; }
    // One typed letter or digit, either case. Run gives the command in `id` and ends the tips;
    // Ignored (no tip goes on with it) leaves everything as it was.
    Result Type(wchar_t key, UINT& id);
    // The tips that still match what was typed.
    std::vector<Tip> Shown() const;
    const std::wstring& Typed() const { return m_typed; }

private:
    bool m_active = false;
    std::wstring m_typed;
    std::vector<Tip> m_tips;
};
