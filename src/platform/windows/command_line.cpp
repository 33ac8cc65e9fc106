#include "platform/windows/command_line.h"

#include "platform/windows/wide_text.h"

namespace kiv::platform::windows_backend {

std::wstring quote_argument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a quote follows: then each is doubled and the quote
        // escaped.
        if (c == L'"') {
            out.append(backslashes * 2 + 1, L'\\');
        } else {
            out.append(backslashes, L'\\');
        }
        backslashes = 0;
        out += c;
    }
    // Before the closing quote the backslashes are doubled, so none escapes it.
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

std::optional<std::wstring> command_line(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) return std::nullopt;
    std::wstring line;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        if (argv[i].find('\0') != std::string::npos) return std::nullopt;
        const auto wide = to_wide(argv[i]);
        if (!wide) return std::nullopt;
        if (i == 0) {
            // The program name is read up to the next blank, or between quotes, with no escapes.
            if (wide->find(L'"') != std::wstring::npos) return std::nullopt;
            line =
                wide->find_first_of(L" \t") == std::wstring::npos ? *wide : L"\"" + *wide + L"\"";
        } else {
            line += L' ';
            line += quote_argument(*wide);
        }
    }
    return line;
}

}  // namespace kiv::platform::windows_backend
