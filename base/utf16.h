// UTF-16 little-endian bytes as wide text: how the host stores scripts (its resources, and files
// saved with a byte-order mark). Wide text holds one code point per wchar_t on this platform.
#pragma once

#include <string>
#include <string_view>

// `bytes` without a byte-order mark. False, with *text unspecified, when the byte count is odd
// or a surrogate stands without its partner: such bytes are not UTF-16 text, and a lone
// surrogate is no character that later conversions could write.
bool Utf16LeToWide(std::string_view bytes, std::wstring* text);
