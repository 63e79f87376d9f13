// The scene export: walk the host scene, write "mesh.bin" and "main.m3d", pack and upload.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/scene_upload.h"
#include "core/model/scene_model.h"
#include "core/run_hooks.h"
#include "package/scene_package.h"

// Why an export ended before the upload.
enum class ExportStop {
  None,             // it reached the upload
  NothingToExport,  // no host, no root, or no exportable geometry: ends without a message
  FileNotWritten,   // a file in the temporary folder could not be created or written whole
  MeshTooLarge,     // a welded mesh passes the records' 32-bit byte counts (stopNodeName)
  BufferTooLarge,   // "mesh.bin" passes the document's signed 32-bit offsets
};

// What one export is asked to do. The token goes on exactly as typed: only the service can tell
// whether it is valid.
struct SceneExportRequest {
  std::wstring uploadToken;
  std::wstring packageName;    // PackageNameFromSceneFile of the scene file
  std::string runningVersion;  // the core module's version, written into the document and sent
  bool developMode = false;
};

// How one export ended: stopped before any network exchange, or the upload's outcome.
struct SceneExportOutcome {
  ExportStop stop = ExportStop::None;
  std::wstring stopNodeName;                            // the node of a mesh that did not fit
  std::wstring tempFolder;                              // where the files were written
  UploadOutcome upload = UploadOutcome::NoServiceInfo;  // when stop is None
};

// One whole export, synchronously, in the temporary folder. The records live for this call
// only. Stops after the walk when there is no host, no root or nothing to export, and before any
// network exchange when a file cannot be written whole or a mesh does not fit the package.
// Tells no one: the caller turns the outcome into its message (core/user_messages.h).
SceneExportOutcome ExportScene(const SceneExportRequest& request, const RunHooks& hooks);

// The scene walk: fills `records` and streams new meshes into the buffer file, texture files
// beside it, with progress before each node. ExportStop::None when every node was taken; else
// why the walk stopped at the first fault (*stopNodeName names the node of a mesh that did not
// fit).
// With meshBufferStream, "mesh.bin" is also compressed on the other cores while it is written,
// the stream handed back for WriteScenePackage (left empty when that failed).
ExportStop WalkSceneIntoBuffer(SceneRecords& records, const std::wstring& bufferPath, const RunHooks& hooks,
                               std::wstring* stopNodeName,
                               std::optional<PredeflatedData>* meshBufferStream = nullptr);
// False when there is no host or the document cannot be written whole.
bool WriteSceneDocument(const SceneRecords& records, const std::wstring& documentPath,
                        const std::string& runningVersion);
// "mesh.bin", "main.m3d", then every texture file of the records, into one ZIP archive.
// "mesh.bin"'s entry copies meshBufferStream when it still stands for the file; the stream file
// is removed once packed.
bool WriteScenePackage(const SceneRecords& records, const std::wstring& archivePath, const std::wstring& meshBufferPath,
                       const std::wstring& sceneDocumentPath, const RunHooks& hooks = RunHooks(),
                       const std::optional<PredeflatedData>& meshBufferStream = std::nullopt);

// Publishes the archive of these records: the upload's own outcome.
UploadOutcome UploadScenePackage(const SceneRecords& records, const std::wstring& archivePath,
                                 const SceneExportRequest& request, const RunHooks& hooks);

// Bytes of "mesh.bin" that the records describe: every mesh without parts and every part.
int64_t BufferBytes(const std::vector<std::unique_ptr<MeshRecord>>& meshes);

// What OrvaneCore keeps for its scene exports: where their progress goes.
struct SceneExporter {
  RunHooks hooks;
};
