// Small glTF 2.0 files for tests, as text (.gltf, the buffer as a data URI) or binary (.glb):
// the writer lays out the binary buffer, its views and accessors; the test writes the rest of
// the document (scenes, nodes, meshes, materials, cameras) as JSON members.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class GltfWriter {
 public:
  // A buffer view over bytes (aligned to 4); its index.
  int AddView(const std::string& bytes) {
    while (bin_.size() % 4 != 0) bin_ += '\0';
    views_.push_back("{\"buffer\":0,\"byteOffset\":" + std::to_string(bin_.size()) +
                     ",\"byteLength\":" + std::to_string(bytes.size()) + "}");
    bin_ += bytes;
    return static_cast<int>(views_.size()) - 1;
  }

  // An accessor of float vectors ("VEC2", "VEC3") over a new view; its index. Positions carry
  // the bounds that glTF asks of them.
  int AddFloats(const std::vector<float>& values, int components, bool withBounds = false) {
    const int view = AddView(std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float)));
    const char* type = components == 2 ? "VEC2" : components == 3 ? "VEC3" : "SCALAR";
    std::string accessor = "{\"bufferView\":" + std::to_string(view) +
                           ",\"componentType\":5126,\"count\":" + std::to_string(values.size() / components) +
                           ",\"type\":\"" + type + "\"";
    if (withBounds) {
      accessor += ",\"min\":" + Bound(values, components, false) + ",\"max\":" + Bound(values, components, true);
    }
    accessors_.push_back(accessor + "}");
    return static_cast<int>(accessors_.size()) - 1;
  }

  int AddIndices(const std::vector<uint16_t>& indices) {
    const int view = AddView(std::string(reinterpret_cast<const char*>(indices.data()), indices.size() * 2));
    accessors_.push_back("{\"bufferView\":" + std::to_string(view) + ",\"componentType\":5123,\"count\":" +
                         std::to_string(indices.size()) + ",\"type\":\"SCALAR\"}");
    return static_cast<int>(accessors_.size()) - 1;
  }

  // The .gltf text: members (JSON object members, without braces) after the buffer's own.
  std::string Text(const std::string& members) const {
    return Document(members, "\"uri\":\"data:application/octet-stream;base64," + Base64(bin_) + "\",");
  }

  // The .glb bytes: the document and the buffer as the binary chunk.
  std::string Binary(const std::string& members) const {
    std::string json = Document(members, "");
    while (json.size() % 4 != 0) json += ' ';
    std::string bin = bin_;
    while (bin.size() % 4 != 0) bin += '\0';
    std::string glb = "glTF";
    Append32(glb, 2);
    Append32(glb, static_cast<uint32_t>(12 + 8 + json.size() + 8 + bin.size()));
    Append32(glb, static_cast<uint32_t>(json.size()));
    glb += "JSON" + json;
    Append32(glb, static_cast<uint32_t>(bin.size()));
    glb += std::string("BIN\0", 4) + bin;
    return glb;
  }

 private:
  std::string Document(const std::string& members, const std::string& uri) const {
    std::string json = "{\"asset\":{\"version\":\"2.0\"},\"buffers\":[{" + uri +
                       "\"byteLength\":" + std::to_string(bin_.size()) + "}],\"bufferViews\":[";
    for (size_t i = 0; i < views_.size(); ++i) json += (i ? "," : "") + views_[i];
    json += "],\"accessors\":[";
    for (size_t i = 0; i < accessors_.size(); ++i) json += (i ? "," : "") + accessors_[i];
    return json + "]," + members + "}";
  }

  static std::string Bound(const std::vector<float>& values, int components, bool max) {
    std::string text = "[";
    for (int c = 0; c < components; ++c) {
      float bound = values[c];
      for (size_t i = c; i < values.size(); i += components) {
        bound = max ? std::max(bound, values[i]) : std::min(bound, values[i]);
      }
      text += (c ? "," : "") + std::to_string(bound);
    }
    return text + "]";
  }

  static void Append32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  }

  static std::string Base64(const std::string& bytes) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
      uint32_t n = static_cast<uint8_t>(bytes[i]) << 16;
      if (i + 1 < bytes.size()) n |= static_cast<uint8_t>(bytes[i + 1]) << 8;
      if (i + 2 < bytes.size()) n |= static_cast<uint8_t>(bytes[i + 2]);
      out += kDigits[(n >> 18) & 63];
      out += kDigits[(n >> 12) & 63];
      out += i + 1 < bytes.size() ? kDigits[(n >> 6) & 63] : '=';
      out += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
    }
    return out;
  }

  std::string bin_;
  std::vector<std::string> views_;
  std::vector<std::string> accessors_;
};
