/*
 * Holds settings as a sorted map from backslash-separated wide key names to named values of three
 * types. They are loaded from a text file when the store is constructed. After each successful
 * change, the whole map is written back through Persist, Serialize and WriteFileAtomically. Parse
 * builds into a local map and commits only when every line parses. UserSettingsStore returns one
 * process-wide store at DefaultPath, unless a test has set an override.
 */
#include "platform/settings_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/text.h"

// Each factory sets the type and only the field matching it.
SettingValue SettingValue::Dword(DWORD value)
{
    SettingValue v;
    v.type = SettingType::Dword;
    v.number = value;
    return v;
}

SettingValue SettingValue::Text(std::wstring value)
{
    SettingValue v;
    v.type = SettingType::Text;
    v.text = std::move(value);
    return v;
}

SettingValue SettingValue::Binary(std::vector<std::uint8_t> value)
{
    SettingValue v;
    v.type = SettingType::Binary;
    v.bytes = std::move(value);
    return v;
}

namespace {

// File format, one item a line:
//   ["Software\\Maker\\Product"]      a key
//   "name"=dword:00000008             a number
//   "name"=sz:"text"                  a text
//   "name"=hex:0100ff                 bytes
// Quoted texts escape '\' and '"', and write control characters and lone
// surrogates as \u{hex}, so every wide text survives the UTF-8 file.
constexpr const char* kHeader = "# Fennoway per-user settings";

std::string Quote(const std::wstring& text)
{
    std::wstring escaped;
    for (wchar_t ch : text) {
        if (ch == L'\\' || ch == L'"') {
            escaped += L'\\';
            escaped += ch;
        } else if (ch < 0x20 || ch == 0x7F || IsSurrogate(ch) || static_cast<unsigned long>(ch) > 0x10FFFF) {
            char buf[24];
            std::snprintf(buf, sizeof buf, "\\u{%lx}", static_cast<unsigned long>(ch));
            for (const char* p = buf; *p; ++p)
                escaped += static_cast<wchar_t>(*p);
        } else {
            escaped += ch;
        }
    }
    std::string quoted(1, '"');
    quoted += Utf8FromWide(escaped);
    quoted += '"';
    return quoted;
}

// Reads a quoted text at `pos`; advances past the closing quote.
bool Unquote(const std::string& line, std::size_t& pos, std::wstring& out)
{
    if (pos >= line.size() || line[pos] != '"')
        return false;
    std::size_t end = pos + 1;
    std::string raw;
    // This first pass only finds the closing quote, stepping over the character after each
    // backslash so that \" does not end the text; escapes are decoded after the UTF-8 conversion.
    while (end < line.size() && line[end] != '"') {
        if (line[end] == '\\') {
            if (end + 1 >= line.size())
                return false;
            raw += line[end];
            raw += line[end + 1];
            end += 2;
        } else {
            raw += line[end++];
        }
    }
    // When there is no closing quote, false is returned and pos is left unchanged.
    if (end >= line.size())
        return false;
    pos = end + 1;
    std::wstring wide = WideFromUtf8(raw);
    out.clear();
    for (std::size_t i = 0; i < wide.size(); ++i) {
        if (wide[i] != L'\\') {
            out += wide[i];
            continue;
        }
        if (i + 1 >= wide.size())
            return false;
        wchar_t next = wide[++i];
        if (next == L'\\' || next == L'"') {
            out += next;
        } else if (next == L'u' && i + 1 < wide.size() && wide[i + 1] == L'{') {
            std::size_t close = wide.find(L'}', i + 2);
            if (close == std::wstring::npos || close == i + 2 || close - (i + 2) > 8)
                return false;
            unsigned long value = 0;
            for (std::size_t k = i + 2; k < close; ++k) {
                wchar_t h = wide[k];
                int digit = (h >= L'0' && h <= L'9')   ? h - L'0'
                            : (h >= L'a' && h <= L'f') ? h - L'a' + 10
                            : (h >= L'A' && h <= L'F') ? h - L'A' + 10
                                                       : -1;
                if (digit < 0)
                    return false;
                value = value * 16 + static_cast<unsigned long>(digit);
            }
            out += static_cast<wchar_t>(value);
            i = close;
        } else {
            return false;
        }
    }
    return true;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool ParseValue(const std::string& text, SettingValue& value)
{
    if (text.rfind("dword:", 0) == 0) {
        std::string digits = text.substr(6);
        // Exactly eight digits are required, as %08x writes them; for example, dword:00000008
        // reads as 8.
        if (digits.size() != 8)
            return false;
        DWORD number = 0;
        for (char c : digits) {
            int d = HexDigit(c);
            if (d < 0)
                return false;
            number = number * 16 + static_cast<DWORD>(d);
        }
        value = SettingValue::Dword(number);
        return true;
    }
    if (text.rfind("sz:", 0) == 0) {
        std::size_t pos = 3;
        std::wstring content;
        // Nothing may follow the closing quote.
        if (!Unquote(text, pos, content) || pos != text.size())
            return false;
        value = SettingValue::Text(std::move(content));
        return true;
    }
    if (text.rfind("hex:", 0) == 0) {
        std::string digits = text.substr(4);
        // Each byte takes two digits: hex:0100ff reads as 01 00 ff, and a bare hex: reads as no
        // bytes.
        if (digits.size() % 2 != 0)
            return false;
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = 0; i < digits.size(); i += 2) {
            int hi = HexDigit(digits[i]), lo = HexDigit(digits[i + 1]);
            if (hi < 0 || lo < 0)
                return false;
            bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
        }
        value = SettingValue::Binary(std::move(bytes));
        return true;
    }
    return false;
}

std::string FormatValue(const SettingValue& value)
{
    // The buffer holds the longest output, dword: plus 8 digits plus the terminator, which is 15
    // bytes.
    char buf[16];
    switch (value.type) {
    case SettingType::Dword:
        std::snprintf(buf, sizeof buf, "dword:%08x", static_cast<unsigned>(value.number));
        return buf;
    case SettingType::Text:
        return "sz:" + Quote(value.text);
    case SettingType::Binary: {
        std::string out = "hex:";
        for (std::uint8_t b : value.bytes) {
            std::snprintf(buf, sizeof buf, "%02x", b);
            out += buf;
        }
        return out;
    }
    }
    return {};
}

// Returns the prefix up to each backslash; for example, A\B\C gives A and A\B.
std::vector<std::wstring> ParentKeys(const std::wstring& key)
{
    std::vector<std::wstring> parents;
    for (std::size_t pos = key.find(L'\\'); pos != std::wstring::npos; pos = key.find(L'\\', pos + 1))
        parents.push_back(key.substr(0, pos));
    return parents;
}

SettingsStore* g_pStoreOverride = nullptr;

}  // namespace

SettingsStore::SettingsStore(std::string path) : m_path(std::move(path))
{
    std::ifstream in(m_path, std::ios::binary);
    if (!in)
        return;
    std::stringstream content;
    content << in.rdbuf();
    if (!Parse(content.str()))
        m_keys.clear();
}

bool SettingsStore::KeyExists(const std::wstring& key) const { return m_keys.count(key) != 0; }

bool SettingsStore::CreateKey(const std::wstring& key)
{
    if (key.empty())
        return false;
    // An existing key returns true without rewriting the file.
    if (KeyExists(key))
        return true;
    // Each ancestor is made as well; operator[] inserts an empty key but keeps the values of one
    // that already exists.
    for (const auto& parent : ParentKeys(key))
        m_keys[parent];
    m_keys[key];
    return Persist();
}

bool SettingsStore::DeleteKeyTree(const std::wstring& key)
{
    if (!KeyExists(key))
        return false;
    // The trailing backslash makes deleting A\B remove A\B\C but not A\BC.
    const std::wstring prefix = key + L'\\';
    for (auto it = m_keys.begin(); it != m_keys.end();) {
        if (it->first == key || it->first.rfind(prefix, 0) == 0)
            it = m_keys.erase(it);
        else
            ++it;
    }
    return Persist();
}

bool SettingsStore::SetValue(const std::wstring& key, const std::wstring& name, const SettingValue& value)
{
    auto it = m_keys.find(key);
    if (it == m_keys.end())
        return false;
    // Values go only into an existing key, and a value of the same name is replaced.
    it->second[name] = value;
    return Persist();
}

std::optional<SettingValue> SettingsStore::GetValue(const std::wstring& key, const std::wstring& name) const
{
    auto it = m_keys.find(key);
    if (it == m_keys.end())
        return std::nullopt;
    auto value = it->second.find(name);
    if (value == it->second.end())
        return std::nullopt;
    return value->second;
}

const SettingsStore::Values* SettingsStore::GetValues(const std::wstring& key) const
{
    auto it = m_keys.find(key);
    // The pointer refers to a map node, so it stays valid until that key is erased.
    return it == m_keys.end() ? nullptr : &it->second;
}

std::string SettingsStore::Serialize() const
{
    std::string out = std::string(kHeader) + "\n";
    // Map order puts each parent before its children and makes the output repeatable.
    for (const auto& [key, values] : m_keys) {
        out += '[';
        out += Quote(key);
        out += "]\n";
        for (const auto& [name, value] : values) {
            out += Quote(name);
            out += '=';
            out += FormatValue(value);
            out += '\n';
        }
    }
    return out;
}

bool SettingsStore::Parse(const std::string& text)
{
    std::map<std::wstring, Values> keys;
    Values* current = nullptr;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Blank lines and # lines are skipped, including the header.
        if (line.empty() || line[0] == '#')
            continue;
        std::size_t pos = 0;
        if (line[0] == '[') {
            pos = 1;
            std::wstring key;
            // A key line must be exactly [, a quoted non-empty name, and ].
            if (!Unquote(line, pos, key) || pos + 1 != line.size() || line[pos] != ']' || key.empty())
                return false;
            current = &keys[key];
            continue;
        }
        std::wstring name;
        // A value line that comes before any key line makes the whole parse fail.
        if (!current || !Unquote(line, pos, name) || pos >= line.size() || line[pos] != '=')
            return false;
        SettingValue value;
        if (!ParseValue(line.substr(pos + 1), value))
            return false;
        (*current)[name] = std::move(value);
    }
    m_keys = std::move(keys);
    return true;
}

bool SettingsStore::Persist()
{
    // With an empty path the store lives only in memory, and changes still report success.
    if (m_path.empty())
        return true;
    std::size_t slash = m_path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        // Creates the folders of the path, one level at a time.
        for (std::size_t pos = m_path.find('/', 1); pos != std::string::npos && pos <= slash;
             pos = m_path.find('/', pos + 1))
            ::mkdir(m_path.substr(0, pos).c_str(), 0700);
    }
    std::string text = Serialize();
    return WriteFileAtomically(m_path, std::vector<std::uint8_t>(text.begin(), text.end())) == 0;
}

std::string SettingsStore::DefaultPath()
{
    std::string base;
    // XDG_CONFIG_HOME is used only when it is absolute, otherwise HOME/.config, and /tmp when
    // neither is set.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && home[0])
        base = std::string(home) + "/.config";
    else
        base = "/tmp";
    return base + "/fennoway/registry";
}

SettingsStore& UserSettingsStore()
{
    // The override is checked on every call, so a test can set it and later clear it with nullptr.
    if (g_pStoreOverride)
        return *g_pStoreOverride;
    static SettingsStore store(SettingsStore::DefaultPath());
    return store;
}

void SetUserSettingsStoreForTests(SettingsStore* store) { g_pStoreOverride = store; }

int WriteFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    // The temporary file sits beside the target so the rename stays on one file system; mkstemp
    // fills in the X's.
    std::string temp = path + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return errno;
    int code = 0;
    std::size_t done = 0;
    while (done < bytes.size()) {
        // The loop handles short writes and retries after EINTR.
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            code = errno;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // mkstemp makes the file private: keep the mode of the file replaced.
    struct stat old {};
    // A new file gets 0644 when no file exists at path.
    mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
    if (code == 0 && ::fchmod(fd, mode) != 0)
        code = errno;
    // The data is synced before the rename puts the file at path.
    if (code == 0 && ::fsync(fd) != 0)
        code = errno;
    if (::close(fd) != 0 && code == 0)
        code = errno;
    if (code == 0 && ::rename(temp.c_str(), path.c_str()) != 0)
        code = errno;
    // On any error the temporary file is removed and the old file is left in place; the result is
    // 0 or an errno value.
    if (code != 0)
        ::unlink(temp.c_str());
    return code;
}
