/*
 * Decodes UTF-16LE byte pairs into wide text, joining surrogate pairs into single code points.
 */
#include "base/utf16.h"

bool Utf16LeToWide(std::string_view bytes, std::wstring* text) {
  if (bytes.size() % 2 != 0) return false;
  const auto unit = [&bytes](size_t k) -> char32_t {
    return static_cast<unsigned char>(bytes[2 * k]) | static_cast<unsigned char>(bytes[2 * k + 1]) << 8;
  };
  const size_t units = bytes.size() / 2;
  text->clear();
  text->reserve(units);
  for (size_t k = 0; k < units; ++k) {
    char32_t c = unit(k);
    // A high unit joins the low unit after it: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600, and ++k consumes the low unit.
    if (c >= 0xD800 && c < 0xDC00 && k + 1 < units && unit(k + 1) >= 0xDC00 && unit(k + 1) < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(++k) - 0xDC00);
    } else if (c >= 0xD800 && c < 0xE000) {
      return false;
    }
    text->push_back(static_cast<wchar_t>(c));
  }
  return true;
}
