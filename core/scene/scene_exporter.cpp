#include "core/scene/scene_exporter.h"

#include <cstdint>

#include "core/OrvaneCore.h"
#include "core/host/scene_traversal.h"
#include "core/scene/buffer_writer.h"
#include "core/scene/material_resolution.h"
#include "core/scene/mesh_resolution.h"
#include "core/scene/package_name.h"
#include "core/scene/scene_document.h"
#include "sdk/files.h"
#include "sdk/host.h"
#include "sdk/message_box.h"
#include "service/scene_upload.h"
#include "service/scene_package.h"

namespace {

// The one message of an export that stopped before any network exchange; an empty scene ends
// without one, as the host's own exporters do.
void TellExportStopped(ExportStop stop, const std::wstring& nodeName, const std::wstring& folder) {
  std::wstring text;
  switch (stop) {
    case ExportStop::None:
    case ExportStop::NothingToExport:
      return;
    case ExportStop::FileNotWritten:
      text = L"Can't write the scene package to the temporary folder \"" + folder +
             L"\". It may be full or read-only. Nothing was uploaded.";
      break;
    case ExportStop::MeshTooLarge:
      text = L"The mesh of node \"" + nodeName +
             L"\" is too large for the scene package (over 2 GB of vertices or triangles). Nothing was uploaded.";
      break;
    case ExportStop::BufferTooLarge:
      text = L"The scene's meshes come to more than 2 GB, more than the scene package can hold. Nothing was uploaded.";
      break;
  }
  MessageBoxW(nullptr, text, L"Error", MB_OK);
}

}  // namespace

void SceneExporter::ExportScene(const std::wstring& uploadToken, const std::wstring& packageName, bool debug) {
  const std::wstring folder = GetTempFolder();
  const std::wstring documentPath = folder + L"main.m3d";
  const std::wstring bufferPath = folder + L"mesh.bin";
  const std::wstring packagePath = PackagePathInFolder(folder, packageName);
  stop = ExportStop::None;
  stopNodeName.clear();

  // Every file must be written whole before anything goes out: a package short of a file would
  // be published as if it were the scene.
  if (!BuildMeshBuffer(bufferPath)) {
    TellExportStopped(stop, stopNodeName, folder);
    ReleaseRecords();
    return;
  }

  Interface* host = GetCOREInterface();
  host->RefreshUI();
  if (!WriteSceneDocument(documentPath)) stop = ExportStop::FileNotWritten;

  if (stop == ExportStop::None) {
    host->RefreshUI();
    if (!WriteScenePackage(packagePath, bufferPath, documentPath)) stop = ExportStop::FileNotWritten;
  }

  if (stop == ExportStop::None) {
    host->RefreshUI();
    UploadScenePackage(packagePath, uploadToken, debug);
  } else {
    TellExportStopped(stop, stopNodeName, folder);
  }
  ReleaseRecords();
}

bool SceneExporter::BuildMeshBuffer(const std::wstring& bufferPath) {
  BufferWriter buffer;
  if (!buffer.Open(bufferPath)) {
    stop = ExportStop::FileNotWritten;
    return false;
  }

  Interface* host = GetCOREInterface();
  INode* root = host != nullptr ? host->GetRootNode() : nullptr;
  if (root == nullptr) {
    buffer.Close();
    stop = ExportStop::NothingToExport;
    return false;
  }

  nodes.clear();
  materials.clear();
  meshes.clear();
  textures.clear();
  cameras.clear();
  CollectSceneNodes(root, nodes, cameras);
  if (nodes.empty()) {
    buffer.Close();
    stop = ExportStop::NothingToExport;
    return false;
  }

  NameCounters counters;
  MaterialContext materialContext{materials, textures, counters, GetTempFolder()};
  MeshContext meshContext{meshes, counters, buffer};
  owner->SetExportProgress(0);
  const unsigned n = static_cast<unsigned>(nodes.size());
  for (unsigned i = 0; i < n; ++i) {
    // The material decides whether the new mesh carries texture coordinates: resolve it first.
    ResolveMaterial(nodes[i], materialContext);
    ResolveMesh(nodes[i], meshContext);
    if (meshContext.meshTooLarge) {
      buffer.Close();
      stop = ExportStop::MeshTooLarge;
      stopNodeName = nodes[i].node->GetName();
      return false;
    }
    if (materialContext.textureWriteFailed) {
      buffer.Close();
      stop = ExportStop::FileNotWritten;
      return false;
    }
    owner->SetExportProgress(static_cast<int>(i * 100u / n));
  }
  // A buffer that could not be written whole would not match the records: nothing is uploaded.
  if (!buffer.Close()) {
    stop = ExportStop::FileNotWritten;
    return false;
  }
  // The document addresses "mesh.bin" with signed 32-bit offsets.
  if (BufferBytes(meshes) > INT32_MAX) {
    stop = ExportStop::BufferTooLarge;
    return false;
  }
  return true;
}

int64_t BufferBytes(const std::vector<std::unique_ptr<MeshRecord>>& meshes) {
  int64_t total = 0;
  for (const auto& record : meshes) {
    total += int64_t{record->vertexBytes} + record->indexBytes;
    for (const MeshRecord& part : record->parts) total += int64_t{part.vertexBytes} + part.indexBytes;
  }
  return total;
}

bool SceneExporter::WriteSceneDocument(const std::wstring& documentPath) {
  Interface* host = GetCOREInterface();
  if (host == nullptr) return false;
  return WriteSceneDocumentFile(documentPath, BuildSceneDocument(*this, *host, owner->GetVersion()));
}

bool SceneExporter::WriteScenePackage(const std::wstring& archivePath, const std::wstring& meshBufferPath,
                                      const std::wstring& sceneDocumentPath) {
  std::vector<PackageEntry> entries = {PackageEntryForFile(meshBufferPath), PackageEntryForFile(sceneDocumentPath)};
  for (const TextureEntry& texture : textures) entries.push_back({texture.uri, texture.packagePath});
  return WritePackageArchive(archivePath, entries) >= 0;
}

int ExportUploadProgress(void* exporter, double, double, double uploadTotal, double uploadNow) {
  // The total is 0 until libcurl knows it.
  if (uploadTotal == 0) return 0;
  static_cast<SceneExporter*>(exporter)->owner->SetExportProgress(static_cast<int>(uploadNow / uploadTotal * 100));
  return 0;
}

void SceneExporter::UploadScenePackage(const std::wstring& archivePath, const std::wstring& uploadToken,
                                       bool developFlag) {
  SceneUploadRequest request;
  request.archivePath = archivePath;
  request.uploadToken = uploadToken;
  request.developFlag = developFlag;
  request.runningVersion = owner->GetVersion();
  request.progressData = this;
  request.progressFunction = ExportUploadProgress;
  UploadScenePackageArchive(request);
}

void SceneExporter::ReleaseRecords() {
  materials.clear();
  meshes.clear();
}
