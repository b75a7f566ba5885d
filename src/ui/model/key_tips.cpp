/*
 * Holds the active tips with upper-case labels and the text typed so far; Type extends that text
 * one key at a time, and Shown filters the tips by it. Begin must come first, or Type ignores
 * every key.
 */
#include "ui/model/key_tips.h"

#include <cwctype>

namespace {

std::wstring Upper(const std::wstring& text)
{
    std::wstring out = text;
    for (wchar_t& c : out)
        c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    return out;
}

bool StartsWith(const std::wstring& text, const std::wstring& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

void KeyTipState::Begin(const std::vector<Tip>& tips)
{
    m_tips.clear();
    for (const Tip& tip : tips)
        if (!tip.label.empty())
            m_tips.push_back(Tip{tip.id, Upper(tip.label)});
    m_typed.clear();
    m_active = true;
}

void KeyTipState::End()
{
    m_active = false;
    m_typed.clear();
    m_tips.clear();
}

KeyTipState::Result KeyTipState::Type(wchar_t key, UINT& id)
{
    if (!m_active)
        return Result::Ignored;
    // Built on a copy: m_typed changes only when some tip still starts with the new text, so a
    // stray key leaves the state as it was.
    const std::wstring typed = m_typed + static_cast<wchar_t>(std::towupper(static_cast<wint_t>(key)));
    std::vector<std::size_t> exact;
    bool any = false;
    for (std::size_t i = 0; i < m_tips.size(); ++i) {
        if (!StartsWith(m_tips[i].label, typed))
            continue;
        any = true;
        if (m_tips[i].label == typed)
            exact.push_back(i);
    }
    if (!any)
        return Result::Ignored;
    m_typed = typed;
    if (exact.size() == 1) {
        id = m_tips[exact.front()].id;
        End();
        return Result::Run;
    }
    // Three tips equal to "Q" become "Q1", "Q2" and "Q3", and the next key picks one; ten become
    // "Q01" to "Q10".
    if (exact.size() > 1) {
        // Numbered in ribbon order, all of one width so that no number is the start of another.
        const std::size_t width = std::to_wstring(exact.size()).size();
        for (std::size_t n = 0; n < exact.size(); ++n) {
            std::wstring number = std::to_wstring(n + 1);
            number.insert(0, width - number.size(), L'0');
            m_tips[exact[n]].label = typed + number;
        }
    }
    return Result::Narrowed;
}

std::vector<KeyTipState::Tip> KeyTipState::Shown() const
{
    std::vector<Tip> shown;
    if (!m_active)
        return shown;
    for (const Tip& tip : m_tips)
        if (StartsWith(tip.label, m_typed))
            shown.push_back(tip);
    return shown;
}
