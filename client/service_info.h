// The service information document: which plug-in version is current, where the update package
// lies and which addresses the upload protocols call. Fetched afresh by every upload and update
// check; never cached.
#pragma once

#include <json/value.h>

#include <string>

// The production information server, used when the setting ORVANE_INFO_SERVER is not set.
extern const char kProductionInfoServer[];

struct ServiceInfo {
  Json::Value root;  // any JSON value; only an object has members to read
};

// ORVANE_INFO_SERVER (scheme, host and optional port, e.g. http://127.0.0.1:8080) when set and
// not empty, else kProductionInfoServer; without a trailing '/'.
std::string InfoServerAddress();

// "/info/3dsmax_dev.json" for the development document, else "/info/3dsmax.json".
const char* ServiceInfoPath(bool developMode);

// Parses leniently: comments allowed and kept, any value as the root, text after it ignored.
// False when the text holds no JSON value (empty, truncated, an HTML page, nested too deep).
bool ParseServiceInfo(const std::string& text, ServiceInfo* info);

// GETs InfoServerAddress() + ServiceInfoPath(developMode) and parses the answer.
// False when the document is unavailable: no answer, or one that does not parse.
bool FetchServiceInfo(bool developMode, ServiceInfo* info);

// Copies the member's text; false (leaving *text alone) when the root is not an object or the
// member is missing, null or not a string. Callers treat false as an unavailable document.
bool ServiceInfoText(const ServiceInfo& info, const char* member, std::string* text);

// The version rule: published is newer when it compares greater byte by byte (unsigned) over the
// common length, the longer text winning when one is a prefix of the other. No numeric reading:
// "0.5.10" < "0.5.5" < "0.5.5.1" < "0.6".
bool IsNewerVersion(const std::string& published, const std::string& running);
