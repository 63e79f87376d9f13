/*
 * Checks the text conversions: UTF-8 to and from wide strings on pairs that must round-trip and on
 * input that is not Unicode text, which must give an empty string; single-pass percent decoding
 * that leaves malformed escapes as written; and UTF-16LE bytes decoded into a wide string with a
 * success flag.
 */
#include "base/text.h"
#include "base/utf16.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

struct RoundTripCase {
  std::wstring wide;
  std::string utf8;
};

TEST(Utf8, ConvertsBothWays) {
  const RoundTripCase cases[] = {
      {L"", ""},
      {L"Box001", "Box001"},
      {L"\u00e9t\u00e9", "\xc3\xa9t\xc3\xa9"},
      {L"\u6771\u4eac", "\xe6\x9d\xb1\xe4\xba\xac"},
      {L"\U0001F600", "\xf0\x9f\x98\x80"},
      {std::wstring(L"a\0b", 3), std::string("a\0b", 3)},
  };
  for (const RoundTripCase& c : cases) {
    EXPECT_EQ(WideToUtf8(c.wide), c.utf8);
    EXPECT_EQ(Utf8ToWide(c.utf8), c.wide);
  }
}

TEST(Utf8, RejectsWhatIsNotUnicodeText) {
  // 0xD800 is half of a surrogate pair and never a character alone; 0x110000 is past the last
  // Unicode code point.
  EXPECT_EQ(WideToUtf8(std::wstring(1, wchar_t(0xD800))), "");  // lone surrogate
  EXPECT_EQ(WideToUtf8(std::wstring(1, wchar_t(0x110000))), "");
  // In order: a cut two-byte and a cut three-byte sequence, a lone continuation byte, an overlong
  // form, an encoded surrogate, a code point above 0x10FFFF and a byte that never occurs in UTF-8.
  for (const char* bad : {"\xc3", "\xe6\x9d", "\x80", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xff"}) {
    EXPECT_EQ(Utf8ToWide(bad), L"") << bad;
  }
}

TEST(PercentDecoded, TurnsEscapesIntoBytesAndLeavesTheRest) {
  // Hex digits may be either case; a % without two hex digits after it stays literal, so in "%%41"
  // the first % is kept and "%41" becomes A.
  const std::pair<const char*, const char*> cases[] = {
      {"wood%20planks.png", "wood planks.png"},
      {"%e6%9D%B1", "\xe6\x9d\xb1"},
      {"%41", "A"},
      {"100%", "100%"},
      {"%4", "%4"},
      {"%zz%4g", "%zz%4g"},
      {"%%41", "%A"},
      {"%2541", "%41"},  // decoded once: a second pass is the caller's choice
  };
  for (const auto& [text, decoded] : cases) EXPECT_EQ(PercentDecoded(text), decoded) << text;
}

// The host's scripts in UTF-16: a resource of the core module, or a file saved with its mark.
TEST(Utf16Le, DecodesPairsAndRefusesWhatIsNotUtf16) {
  const struct {
    const char* what;
    std::string bytes;
    bool decoded;
    std::wstring text;
  } cases[] = {
      {"empty", "", true, L""},
      {"ASCII", std::string("a\0b\0", 4), true, L"ab"},
      {"BMP", std::string("\x71\x67\xac\x4e", 4), true, L"\u6771\u4eac"},
      {"surrogate pair", std::string("\x3d\xd8\x00\xde", 4), true, L"\U0001F600"},
      {"odd byte count", std::string("a\0b", 3), false, L""},
      {"high surrogate at the end", std::string("a\0\x3d\xd8", 4), false, L""},
      {"high surrogate before a letter",
       std::string("\x3d\xd8"
                   "a\0",
                   4),
       false, L""},
      {"lone low surrogate",
       std::string("\x00\xde"
                   "a\0",
                   4),
       false, L""},
  };
  for (const auto& c : cases) {
    std::wstring text;
    // The text is only compared on success; nothing is required of it after a refusal.
    EXPECT_EQ(Utf16LeToWide(c.bytes, &text), c.decoded) << c.what;
    if (c.decoded) {
      EXPECT_EQ(text, c.text) << c.what;
    }
  }
}

}  // namespace
