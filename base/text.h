// Wide text <-> UTF-8, the one pair of conversions the whole project uses.
// Wide text is the host's (std::wstring, one code point per wchar_t on this platform).
#pragma once

#include <string>
#include <string_view>

// Empty when the text holds a value that is no Unicode scalar value (a surrogate, or
// above U+10FFFF): callers write such a name as the empty string.
std::string WideToUtf8(std::wstring_view text);

// Empty when the bytes are not well-formed UTF-8.
std::wstring Utf8ToWide(std::string_view text);

// "%XY" escapes of a URI or a request path turned into their bytes ("wood%20planks.png" is the
// file "wood planks.png"); a '%' not followed by two hex digits stays as it is.
std::string PercentDecoded(std::string_view text);
