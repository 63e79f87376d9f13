// The scene export: walk the host scene, write "mesh.bin" and "main.m3d", pack and upload.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/scene/scene_model.h"

class INode;
class OrvaneCore;

class SceneExporter {
 public:
  explicit SceneExporter(OrvaneCore* ownerCore) : owner(ownerCore) {}

  // One whole export, synchronously, in the temporary folder. Ends silently after the walk when
  // there is no host, no root or nothing to export; every upload outcome is shown by the upload.
  void ExportScene(const std::wstring& uploadToken, const std::wstring& packageName, bool debug);

  // The scene walk: fills the lists and streams new meshes into the buffer file.
  // False when there is no host or root, nothing exportable, the file cannot be written whole,
  // or it outgrows the document's 32-bit offsets; records made by then stay until the next walk.
  bool BuildMeshBuffer(const std::wstring& bufferPath);
  void WriteSceneDocument(const std::wstring& documentPath);
  // "mesh.bin", "main.m3d", then every texture file, into one ZIP archive.
  bool WriteScenePackage(const std::wstring& archivePath, const std::wstring& meshBufferPath,
                         const std::wstring& sceneDocumentPath);
  // Publishes the archive and shows the outcome to the user.
  void UploadScenePackage(const std::wstring& archivePath, const std::wstring& uploadToken, bool developFlag);
  // Frees the material and mesh records; textures, nodes and cameras stay until the next walk.
  void ReleaseRecords();

  std::vector<TextureEntry> textures;
  std::vector<std::unique_ptr<MaterialRecord>> materials;
  std::vector<std::unique_ptr<MeshRecord>> meshes;
  std::vector<ExportNode> nodes;
  std::vector<INode*> cameras;
  OrvaneCore* owner;
};

// Bytes of "mesh.bin" that the records describe: every mesh without parts and every part.
int64_t BufferBytes(const std::vector<std::unique_ptr<MeshRecord>>& meshes);

// Progress of the archive PUT (libcurl's progress function; data is the SceneExporter): moves
// the export progress bar to upload so far / total, in percent. Always lets the transfer go on.
int ExportUploadProgress(void* exporter, double downloadTotal, double downloadNow, double uploadTotal,
                         double uploadNow);
