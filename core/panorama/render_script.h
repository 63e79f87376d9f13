// The panorama render script, and the call line that runs it with the user's choices.
#pragma once

#include <string>

// Resource 107 of type "MS": the script's bytes as the build made them from render_cubemaps.ms
// (UTF-16 little-endian, no byte-order mark, CR LF line ends, the last line a comment without a
// line end). It defines the script's functions and runs nothing by itself.
const std::string& RenderScriptResource();
constexpr int kRenderScriptResourceId = 107;
constexpr wchar_t kRenderScriptResourceType[] = L"MS";

// A text as a script string literal: in double quotes, with the double quote, the backslash and
// the line-breaking characters escaped, so that whatever the text holds it stays one value.
std::wstring ScriptStringLiteral(const std::wstring& text);

// The line appended to the script: a line feed, then
//   RenderCubemaps "<folder>" <eyeCm with six decimals> <size> "<camera>"
// folder is the temporary folder with "/" for "\" and a "/" at its end; folder and camera are
// quoted by ScriptStringLiteral.
std::wstring RenderCallLine(const std::wstring& tempFolder, float eyeCm, int size, const std::wstring& camera);
