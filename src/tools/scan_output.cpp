#include "tools/scan_output.h"

#include <fmt/format.h>

#include "platform/text.h"

namespace {

bool NeedsHexEscape(wchar_t ch)
{
    return ch == L'/' || ch == L'\\' || ch < 0x20 || ch == 0x7F || (ch >= 0x80 && ch <= 0x9F);
}

}  // namespace

std::string EscapeComponent(const std::wstring& name)
{
    std::string out;
    std::wstring run;  // characters that convert as they stand
    auto flush = [&] {
        out += Utf8FromWide(run);
        run.clear();
    };
    for (wchar_t ch : name) {
        if (NeedsHexEscape(ch)) {
            flush();
            out += fmt::format("\\x{:02X}", static_cast<unsigned>(ch));
        } else if (IsSurrogate(ch)) {
            flush();
            out += fmt::format("\\u{{{:04X}}}", static_cast<unsigned>(ch));
        } else {
            run += ch;
        }
    }
    flush();
    return out;
}

std::string JoinComponents(const std::vector<std::wstring>& components)
{
    std::string out;
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (i > 0)
            out += '/';
        out += EscapeComponent(components[i]);
    }
    return out;
}
