/*
 * Converts between UTF-8 and UTF-16 through the Win32 calls, each run twice: once to measure the
 * result, once to fill a buffer of exactly that size. ToUtf16 goes through AppendUtf16. ToUtf8
 * goes through Convert, strictly at first and with replacement only if the strict pass fails.
 */
#include "platform/WideText.h"

#include <windows.h>

namespace extsweep {

void AppendUtf16(std::string_view text, std::wstring& wide) {
    // The Win32 call fails on a length of 0, so an empty text must return before it.
    if (text.empty()) return;
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    const std::wstring::size_type start = wide.size();
    wide.resize(start + static_cast<std::wstring::size_type>(length));
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data() + start, length);
}

std::wstring ToUtf16(std::string_view text) {
    std::wstring wide;
    AppendUtf16(text, wide);
    return wide;
}

namespace {

int Convert(DWORD flags, std::wstring_view wide, std::string& text) {
    const int size = static_cast<int>(wide.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, flags, wide.data(), size, nullptr, 0, nullptr, nullptr);
    // Under WC_ERR_INVALID_CHARS a lone surrogate makes the measuring call return 0, and `text`
    // keeps its size.
    if (length == 0) return 0;
    text.resize(static_cast<std::string::size_type>(length));
    return WideCharToMultiByte(CP_UTF8, flags, wide.data(), size, text.data(), length, nullptr,
                               nullptr);
}

}  // namespace

bool ToUtf8(std::wstring_view wide, std::string& text) {
    text.clear();
    // Emptiness is tested first because Convert returns 0 for an empty text just as it does for a
    // failure.
    if (wide.empty() || Convert(WC_ERR_INVALID_CHARS, wide, text) != 0) return true;
    Convert(0, wide, text);
    return false;
}

}  // namespace extsweep
