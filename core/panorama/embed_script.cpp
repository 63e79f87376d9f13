// Build tool: turns the render script's source (UTF-8, any line ends) into the core module's
// resource bytes, as the host reads a script resource: UTF-16 little-endian without a byte-order
// mark, lines ending in CR LF, the last line a comment without a line end (the call line the
// module appends starts with its own line feed). Writes a C++ source defining
// RenderScriptResource(). Fails, and the build with it, on text that is not UTF-8 or a last line
// that is not a comment.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool DecodeUtf8(const std::string& in, std::u32string* out) {
  for (size_t i = 0; i < in.size();) {
    const unsigned char c = static_cast<unsigned char>(in[i]);
    int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0 || i + extra >= in.size() + (extra == 0 ? 1 : 0)) return false;
    char32_t code = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      const unsigned char next = static_cast<unsigned char>(in[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3F);
    }
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    out->push_back(code);
    i += extra + 1;
  }
  return true;
}

void PutUnit(std::string& bytes, char16_t unit) {
  bytes.push_back(static_cast<char>(unit & 0xFF));
  bytes.push_back(static_cast<char>(unit >> 8));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: embed_script SCRIPT.ms OUTPUT.cpp\n");
    return 2;
  }
  std::ifstream input(argv[1], std::ios::binary);
  const std::string source((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
  std::u32string text;
  if (!input.good() && !input.eof()) {
    std::fprintf(stderr, "embed_script: cannot read %s\n", argv[1]);
    return 1;
  }
  if (!DecodeUtf8(source, &text)) {
    std::fprintf(stderr, "embed_script: %s is not UTF-8 text\n", argv[1]);
    return 1;
  }
  // Lines without their ends; trailing empty lines dropped.
  std::vector<std::u32string> lines(1);
  for (char32_t c : text) {
    if (c == U'\r') continue;
    if (c == U'\n') {
      lines.emplace_back();
    } else {
      lines.back().push_back(c);
    }
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.empty() || lines.back().compare(0, 2, U"--") != 0) {
    std::fprintf(stderr, "embed_script: the last line of %s must be a comment\n", argv[1]);
    return 1;
  }
  std::string bytes;
  for (size_t n = 0; n < lines.size(); ++n) {
    if (n > 0) {
      PutUnit(bytes, u'\r');
      PutUnit(bytes, u'\n');
    }
    for (char32_t c : lines[n]) {
      if (c < 0x10000) {
        PutUnit(bytes, static_cast<char16_t>(c));
      } else {
        PutUnit(bytes, static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
        PutUnit(bytes, static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
      }
    }
  }
  std::ostringstream out;
  out << "// Made by embed_script from render_cubemaps.ms; edit the script, not this file.\n"
         "#include \"core/panorama/render_script.h\"\n\nnamespace {\nconst unsigned char kBytes[] = {";
  for (size_t i = 0; i < bytes.size(); ++i) {
    out << (i % 16 == 0 ? "\n  " : " ") << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ",";
  }
  out << "\n};\n}  // namespace\n\nconst std::string& RenderScriptResource() {\n"
         "  static const std::string bytes(reinterpret_cast<const char*>(kBytes), sizeof kBytes);\n"
         "  return bytes;\n}\n";
  std::ofstream output(argv[2], std::ios::binary);
  output << out.str();
  output.close();
  if (!output) {
    std::fprintf(stderr, "embed_script: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
