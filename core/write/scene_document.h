// "main.m3d": the JSON document that describes an exported scene to the viewing service.
#pragma once

#include <json/value.h>

#include <string>

#include "core/model/scene_model.h"

// The whole document from the records of one export and the core module's version text.
Json::Value BuildSceneDocument(const SceneRecords& records, const char* version);

// The service's format, not a local text file: CR LF line breaks and no byte-order mark on
// every platform, written in one piece. False when the file cannot be written.
bool WriteSceneDocumentFile(const std::wstring& path, const Json::Value& document);
