/*
 * Builds the call line appended to the render script: ScriptStringLiteral quotes the folder and
 * camera so each stays one argument, and RenderCallLine puts the two formatted numbers between
 * them.
 */
#include "core/panorama/render_script.h"

#include <cwchar>

std::wstring ScriptStringLiteral(const std::wstring& text) {
  std::wstring literal = L"\"";
  for (wchar_t c : text) {
    switch (c) {
      case L'"':
        literal += L"\\\"";
        break;
      case L'\\':
        literal += L"\\\\";
        break;
      case L'\n':
        literal += L"\\n";
        break;
      case L'\r':
        literal += L"\\r";
        break;
      case L'\t':
        literal += L"\\t";
        break;
      // The engine reads "\%" as a percent sign; a bare one is already data, nothing to escape.
      default:
        literal += c;
    }
  }
  return literal + L"\"";
}

std::wstring RenderCallLine(const std::wstring& tempFolder, float eyeCm, int size, const std::wstring& camera) {
  std::wstring folder = tempFolder;
  for (wchar_t& c : folder) {
    if (c == L'\\') c = L'/';
  }
  // An empty folder becomes "/", and "C:\Temp\p" becomes "C:/Temp/p/".
  if (folder.empty() || folder.back() != L'/') folder += L'/';
  wchar_t numbers[96];
  // %f gives six decimals: eyeCm 6.5 and size 512 give " 6.500000 512 ", and the spaces separate
  // the quoted arguments.
  std::swprintf(numbers, 96, L" %f %d ", static_cast<double>(eyeCm), size);
  return L"\nRenderCubemaps " + ScriptStringLiteral(folder) + numbers + ScriptStringLiteral(camera);
}
