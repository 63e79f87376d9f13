// "main.m3d": the JSON document that describes an exported scene to the viewing service.
#pragma once

#include <json/value.h>

#include <string>

class Interface;
class SceneExporter;

// The whole document from the records of one export, with the host values (node names and
// transformations, material colours, views, scene file name) read now, at the current time.
Json::Value BuildSceneDocument(const SceneExporter& exporter, Interface& host, const char* version);

// The service's format, not a local text file: CR LF line breaks and no byte-order mark on
// every platform, written in one piece. False when the file cannot be written.
bool WriteSceneDocumentFile(const std::wstring& path, const Json::Value& document);
