// The project's JSON text writer. jsoncpp parses and holds values (Json::Value); the text of
// the files and request bodies the service reads is written here, in two fixed layouts:
//
// Styled (files such as "main.m3d"): members in byte order of their keys, three-space indent,
// `"key" : value`, short arrays of scalars on one line, "\n" line breaks and one final "\n".
// Compact (request bodies): the same texts without any blank, one final "\n".
//
// Both write reals with "%.17g" plus ".0" when the text has no '.' or 'e', non-finite reals as
// null, 1e+9999 and -1e+9999, and escape only '"', '\\' and control characters (upper-case hex);
// UTF-8 bytes pass unchanged and '/' is not escaped.
#pragma once

#include <json/value.h>

#include <string>

std::string StyledJsonText(const Json::Value& root);
std::string CompactJsonText(const Json::Value& root);

// A JSON text that stays inert where a browser takes it for HTML (a document stored as
// "text/html"): every '<', '>' and '&' written as \u003c, \u003e and \u0026. JSON has those
// characters only inside strings, so the parsed value and every other byte stay as they were.
std::string HtmlInertJsonText(const std::string& jsonText);

// Reads answers leniently: comments allowed and kept, any value as the root, text after the
// root ignored. False when the text holds no JSON value (empty, truncated, an HTML page).
bool ParseJsonText(const std::string& text, Json::Value* root);

// Copies the member's text; false (leaving *text alone) when object is not an object or the
// member is missing, null or not a string: answers from the network are checked, never trusted.
bool JsonTextMember(const Json::Value& object, const char* member, std::string* text);
