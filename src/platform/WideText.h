// The Windows layer's one crossing between the walk's UTF-8 texts and the system's UTF-16 ones.
#pragma once

#include <string>
#include <string_view>

namespace extsweep {

// UTF-16 of a UTF-8 text, appended to `wide`. A byte that belongs to no UTF-8 sequence becomes
// U+FFFD.
void AppendUtf16(std::string_view text, std::wstring& wide);
std::wstring ToUtf16(std::string_view text);

// UTF-8 of a UTF-16 text into `text` (replacing what it held). A surrogate without its
// partner, which no UTF-8 text can spell, becomes U+FFFD, and the result is false: the text no
// longer names what the system holds.
bool ToUtf8(std::wstring_view wide, std::string& text);

}  // namespace extsweep
