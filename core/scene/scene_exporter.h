// The scene export: walk the host scene, write "mesh.bin" and "main.m3d", pack and upload.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/model/scene_model.h"

class INode;
class OrvaneCore;

// Why the last export ended before the upload.
enum class ExportStop {
  None,             // it reached the upload
  NothingToExport,  // no host, no root, or no exportable geometry: ends without a message
  FileNotWritten,   // a file in the temporary folder could not be created or written whole
  MeshTooLarge,     // a welded mesh passes the records' 32-bit byte counts (stopNodeName)
  BufferTooLarge,   // "mesh.bin" passes the document's signed 32-bit offsets
};

// The five lists (textures, materials, meshes, nodes, cameras) are the records' own.
class SceneExporter : public SceneRecords {
 public:
  explicit SceneExporter(OrvaneCore* ownerCore) : owner(ownerCore) {}

  // One whole export, synchronously, in the temporary folder. Ends silently after the walk when
  // there is no host, no root or nothing to export; stops with one "Error" message before any
  // network exchange when a file cannot be written whole or a mesh does not fit the package;
  // every upload outcome is shown by the upload. Sets stop.
  void ExportScene(const std::wstring& uploadToken, const std::wstring& packageName, bool developMode);

  // The scene walk: fills the lists and streams new meshes into the buffer file, texture files
  // beside it. False, with stop set, when there is no host or root, nothing exportable, a file
  // cannot be written whole, a mesh does not fit, or the buffer outgrows the document's 32-bit
  // offsets; the walk stops at the first such fault.
  bool BuildMeshBuffer(const std::wstring& bufferPath);
  // False when there is no host or the document cannot be written whole.
  bool WriteSceneDocument(const std::wstring& documentPath);
  // "mesh.bin", "main.m3d", then every texture file, into one ZIP archive.
  bool WriteScenePackage(const std::wstring& archivePath, const std::wstring& meshBufferPath,
                         const std::wstring& sceneDocumentPath);
  // Publishes the archive and shows the outcome to the user.
  void UploadScenePackage(const std::wstring& archivePath, const std::wstring& uploadToken, bool developMode);
  // Frees the material and mesh records, and the nodes with them: a node points into both, and
  // nothing reads a node after the upload. Textures, cameras and views stay until the next walk.
  void ReleaseRecords();

  // Tells of an export that stopped: its line in the host's log, and its message to the user.
  void ReportExportStop(const std::wstring& tempFolder) const;

  OrvaneCore* owner;
  ExportStop stop = ExportStop::None;
  std::wstring stopNodeName;  // the node of a mesh that did not fit
};

// Bytes of "mesh.bin" that the records describe: every mesh without parts and every part.
int64_t BufferBytes(const std::vector<std::unique_ptr<MeshRecord>>& meshes);

// Progress of the archive PUT (libcurl's progress function; data is the SceneExporter): moves
// the export progress bar to upload so far / total, in percent. Always lets the transfer go on.
int ExportUploadProgress(void* exporter, double downloadTotal, double downloadNow, double uploadTotal,
                         double uploadNow);
