// What is checked of a glTF document's JSON before tinygltf reads it: its nesting (tinygltf
// copies extensions by recursion), whether it is ours to read at all (Assimp keeps glTF 1.0 and
// Draco-compressed meshes), the buffer views of images (tinygltf points into them unchecked),
// and the types of the members both readers use, which Assimp refuses a file over and tinygltf
// would pass over in silence.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

#include "app/import/gltf_model.h"

namespace {

using Json = nlohmann::json;

// The JSON type a member must have where it is present. Uint passes only what nlohmann stores as
// an unsigned integer, so a negative or fractional value fails it, while Number takes an integer
// or a floating value alike.
enum class Kind { String, Uint, Number, Bool, Array, Object };

// A key paired with the kind its value must have. A missing key is never an error in these checks;
// only a present one of the wrong kind is.
struct Member {
  const char* key;
  Kind kind;
};

// The words that end the error message, as in "member \"index\" of materials[0] is not an unsigned
// integer". Object is reached through the default branch.
const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::String:
      return "a string";
    case Kind::Uint:
      return "an unsigned integer";
    case Kind::Number:
      return "a number";
    case Kind::Bool:
      return "true or false";
    case Kind::Array:
      return "an array";
    default:
      return "an object";
  }
}

// Maps each Kind onto nlohmann's own type test. Object is the default branch, so every enumerator
// has a test.
bool Is(const Json& value, Kind kind) {
  switch (kind) {
    case Kind::String:
      return value.is_string();
    case Kind::Uint:
      return value.is_number_unsigned();
    case Kind::Number:
      return value.is_number();
    case Kind::Bool:
      return value.is_boolean();
    case Kind::Array:
      return value.is_array();
    default:
      return value.is_object();
  }
}

// Each member present must be of its kind; where is a name for the message ("materials[0]").
bool MembersAre(const Json& object, const std::vector<Member>& members, const std::string& where,
                std::string* error) {
  // Something that is not an object has no members to check, so it passes here.
  if (!object.is_object()) return true;
  for (const Member& member : members) {
    // The first member of the wrong kind stops the check, and only that member is named in *error.
    const auto found = object.find(member.key);
    if (found != object.end() && !Is(*found, member.kind)) {
      *error = "member \"" + std::string(member.key) + "\" of " + where + " is not " + KindName(member.kind);
      return false;
    }
  }
  return true;
}

// Hands back a pointer into the document, or nullptr for a missing key or a value that is not an
// object. Callers can therefore chain lookups without testing types first.
const Json* Find(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found != object.end() ? &*found : nullptr;
}

// A null info means the material has no such texture slot, which is sound. Otherwise the
// textureInfo's own members are checked, then its extensions object, then the
// KHR_texture_transform object inside it.
bool TextureInfoIsSound(const Json* info, const std::string& where, std::string* error) {
  if (info == nullptr) return true;
  if (!MembersAre(*info, {{"index", Kind::Uint}, {"texCoord", Kind::Uint}, {"scale", Kind::Number},
                          {"strength", Kind::Number}, {"extensions", Kind::Object}},
                  where, error)) {
    return false;
  }
  const Json* extensions = Find(*info, "extensions");
  if (extensions == nullptr) return true;
  if (!MembersAre(*extensions, {{"KHR_texture_transform", Kind::Object}}, where, error)) return false;
  const Json* transform = Find(*extensions, "KHR_texture_transform");
  return transform == nullptr || MembersAre(*transform, {{"offset", Kind::Array}, {"rotation", Kind::Number},
                                                         {"scale", Kind::Array}, {"texCoord", Kind::Uint}},
                                            where, error);
}

// Checks a material in three steps: its top-level members, then the normal, occlusion and emissive
// slots, then pbrMetallicRoughness with its two texture slots. Every message names the material by
// where.
bool MaterialIsSound(const Json& material, const std::string& where, std::string* error) {
  if (!MembersAre(material, {{"name", Kind::String}, {"pbrMetallicRoughness", Kind::Object},
                             {"normalTexture", Kind::Object}, {"occlusionTexture", Kind::Object},
                             {"emissiveTexture", Kind::Object}, {"emissiveFactor", Kind::Array},
                             {"alphaMode", Kind::String}, {"alphaCutoff", Kind::Number}, {"doubleSided", Kind::Bool},
                             {"extensions", Kind::Object}},
                  where, error)) {
    return false;
  }
  for (const char* slot : {"normalTexture", "occlusionTexture", "emissiveTexture"}) {
    if (!TextureInfoIsSound(Find(material, slot), where, error)) return false;
  }
  const Json* pbr = Find(material, "pbrMetallicRoughness");
  if (pbr == nullptr) return true;
  return MembersAre(*pbr, {{"baseColorFactor", Kind::Array}, {"baseColorTexture", Kind::Object},
                           {"metallicRoughnessTexture", Kind::Object}, {"metallicFactor", Kind::Number},
                           {"roughnessFactor", Kind::Number}},
                    where, error) &&
         TextureInfoIsSound(Find(*pbr, "baseColorTexture"), where, error) &&
         TextureInfoIsSound(Find(*pbr, "metallicRoughnessTexture"), where, error);
}

// Checks a mesh's members, then each primitive's members, then the numbering of each primitive's
// indexed attributes.
bool MeshIsSound(const Json& mesh, const std::string& where, std::string* error) {
  if (!MembersAre(mesh, {{"name", Kind::String}, {"primitives", Kind::Array}}, where, error)) return false;
  const Json* primitives = Find(mesh, "primitives");
  if (primitives == nullptr) return true;
  // primitives is known to be an array here, because the MembersAre call above refuses any other
  // type.
  for (const Json& primitive : *primitives) {
    if (!MembersAre(primitive, {{"attributes", Kind::Object}, {"indices", Kind::Uint}, {"material", Kind::Uint},
                                {"mode", Kind::Uint}},
                    where, error)) {
      return false;
    }
    // Assimp numbers TEXCOORD_n, COLOR_n, JOINTS_n and WEIGHTS_n from 0 without a gap.
    const Json* attributes = Find(primitive, "attributes");
    if (attributes == nullptr) continue;
    // For each prefix, the highest number plus one must equal the count of keys that use it. With
    // TEXCOORD_0 and TEXCOORD_2, count is 2 but highest is 3, so the file is refused. With
    // TEXCOORD_0 and TEXCOORD_1, both are 2 and the file passes.
    for (const char* semantic : {"TEXCOORD_", "COLOR_", "JOINTS_", "WEIGHTS_"}) {
      const std::string prefix = semantic;
      size_t count = 0, highest = 0;
      for (const auto& item : attributes->items()) {
        if (item.key().rfind(prefix, 0) != 0) continue;
        ++count;
        // strtoul reads the digits after the prefix. A suffix with no digits reads as 0, so that
        // key counts as number 0.
        highest = std::max(highest, static_cast<size_t>(std::strtoul(item.key().c_str() + prefix.size(), nullptr, 10)) + 1);
      }
      if (highest != count) {
        *error = where + " numbers its " + prefix + "n attributes with a gap";
        return false;
      }
    }
  }
  return true;
}

// True only where the document's array of that name holds the string entry.
bool Lists(const Json& document, const char* array, const char* entry) {
  const Json* list = Find(document, array);
  return list != nullptr && list->is_array() && std::find(list->begin(), list->end(), entry) != list->end();
}

// The buffer views of images against the buffers' declared lengths, which tinygltf holds each
// loaded buffer to.
bool ImageViewsInside(const Json& document, std::string* error) {
  // Any of the three arrays may be missing. Only a missing or non-array images list ends the check
  // at once; the other gaps skip only the image concerned.
  const Json* images = Find(document, "images");
  const Json* views = Find(document, "bufferViews");
  const Json* buffers = Find(document, "buffers");
  if (images == nullptr || !images->is_array()) return true;
  // A missing or non-unsigned byteLength or byteOffset reads as 0, which is the value glTF gives
  // an absent byteOffset.
  auto number = [](const Json* object, const char* key) -> uint64_t {
    const Json* value = object != nullptr ? Find(*object, key) : nullptr;
    return value != nullptr && value->is_number_unsigned() ? value->get<uint64_t>() : 0;
  };
  for (const Json& image : *images) {
    const Json* index = Find(image, "bufferView");
    // An image without a buffer view is read from a URI and has nothing to check here.
    if (index == nullptr || !index->is_number_unsigned()) continue;
    const uint64_t v = index->get<uint64_t>();
    if (views == nullptr || !views->is_array() || v >= views->size()) continue;  // tinygltf refuses it
    const Json& view = (*views)[static_cast<size_t>(v)];
    const Json* bufferIndex = Find(view, "buffer");
    if (bufferIndex == nullptr || !bufferIndex->is_number_unsigned() || buffers == nullptr || !buffers->is_array() ||
        bufferIndex->get<uint64_t>() >= buffers->size()) {
      continue;
    }
    const uint64_t bufferLength = number(&(*buffers)[static_cast<size_t>(bufferIndex->get<uint64_t>())], "byteLength");
    const uint64_t offset = number(&view, "byteOffset"), length = number(&view, "byteLength");
    // offset is tested first, so bufferLength - offset cannot wrap around. With bufferLength 100,
    // offset 90 and length 20, 20 exceeds the 10 bytes left and the file is refused.
    if (offset > bufferLength || length > bufferLength - offset) {
      *error = "buffer view " + std::to_string(v) + " lies outside its buffer";
      return false;
    }
  }
  return true;
}

// Runs check over every entry of the named array, naming each one as in "meshes[3]", and stops at
// the first failure. A missing array, or a value that is not an array, passes.
bool EachIsSound(const Json& document, const char* array,
                 const std::function<bool(const Json&, const std::string&)>& check) {
  const Json* list = Find(document, array);
  if (list == nullptr || !list->is_array()) return true;
  for (size_t i = 0; i < list->size(); ++i) {
    if (!check((*list)[i], std::string(array) + "[" + std::to_string(i) + "]")) return false;
  }
  return true;
}

}  // namespace

// Counts the depth of brackets and braces in the raw text, skipping anything inside strings. For
// example, {"a":[[1]]} reaches depth 3. The scan runs before any parse, so a file that nests too
// deeply is refused before the JSON library recurses into it.
bool GltfNestingWithin(const char* text, size_t size, int limit) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < size; ++i) {
    const char c = text[i];
    if (inString) {
      // A backslash skips the character after it, so an escaped quote does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      // Closing brackets lower the depth. Only the peak is compared with limit, so text whose
      // brackets do not balance is left for the parse to judge.
      --depth;
    }
  }
  return true;
}

// The order of steps matters. Nesting is checked first because the parse itself recurses. The
// version and Draco checks come before the type checks, so a file left to Assimp is never refused
// over members that Assimp reads in its own way.
GltfPrecheck PrecheckGltfJson(const char* text, size_t size, std::string* error) {
  if (!GltfNestingWithin(text, size, kGltfMaxDepth)) {
    *error = "the JSON nests deeper than " + std::to_string(kGltfMaxDepth) + " levels";
    return GltfPrecheck::Refuse;
  }
  // No callback is given and exceptions are off, so invalid JSON yields a discarded value rather
  // than throwing. That value is not an object and is refused just below.
  const Json document = Json::parse(text, text + size, nullptr, false);
  if (!document.is_object()) {
    *error = "the file is not a JSON object";
    return GltfPrecheck::Refuse;
  }
  const Json* asset = Find(document, "asset");
  const Json* version = asset != nullptr ? Find(*asset, "version") : nullptr;
  // Any version string that starts with "2", such as "2.0", counts as version 2. A missing or
  // non-string version counts as not version 2 and is left to Assimp.
  const bool versionTwo = version != nullptr && version->is_string() && version->get<std::string>().rfind("2", 0) == 0;
  if (!versionTwo || Lists(document, "extensionsUsed", "KHR_draco_mesh_compression")) {
    *error = "a glTF file that only Assimp reads (glTF 1.0, or Draco-compressed meshes)";
    return GltfPrecheck::LeaveToAssimp;
  }
  std::string reason;
  // Builds a checker for EachIsSound from a member list. The list is captured by value because the
  // inner lambda is used after the temporary vector argument is gone. reason is captured by
  // reference so the message reaches *error.
  auto members = [&reason](std::vector<Member> list) {
    return [&reason, list](const Json& item, const std::string& where) { return MembersAre(item, list, where, &reason); };
  };
  // The && chain stops at the first failing check, so reason holds that check's message only. The
  // image buffer views are checked last, after their members' types are known.
  const bool sound =
      MembersAre(document, {{"scene", Kind::Uint}}, "the document", &reason) &&
      EachIsSound(document, "scenes", members({{"name", Kind::String}, {"nodes", Kind::Array}})) &&
      EachIsSound(document, "nodes",
                  members({{"name", Kind::String}, {"children", Kind::Array}, {"mesh", Kind::Uint}, {"camera", Kind::Uint},
                           {"matrix", Kind::Array}, {"translation", Kind::Array}, {"rotation", Kind::Array},
                           {"scale", Kind::Array}, {"extensions", Kind::Object}})) &&
      EachIsSound(document, "meshes", [&](const Json& item, const std::string& where) { return MeshIsSound(item, where, &reason); }) &&
      EachIsSound(document, "materials",
                  [&](const Json& item, const std::string& where) { return MaterialIsSound(item, where, &reason); }) &&
      EachIsSound(document, "textures", members({{"name", Kind::String}, {"source", Kind::Uint}, {"sampler", Kind::Uint}})) &&
      EachIsSound(document, "images",
                  members({{"name", Kind::String}, {"uri", Kind::String}, {"mimeType", Kind::String}, {"bufferView", Kind::Uint}})) &&
      EachIsSound(document, "accessors",
                  members({{"bufferView", Kind::Uint}, {"byteOffset", Kind::Uint}, {"componentType", Kind::Uint},
                           {"count", Kind::Uint}, {"type", Kind::String}, {"normalized", Kind::Bool}})) &&
      EachIsSound(document, "bufferViews",
                  members({{"buffer", Kind::Uint}, {"byteOffset", Kind::Uint}, {"byteLength", Kind::Uint}, {"byteStride", Kind::Uint}})) &&
      EachIsSound(document, "buffers", members({{"uri", Kind::String}, {"byteLength", Kind::Uint}})) &&
      EachIsSound(document, "cameras",
                  members({{"type", Kind::String}, {"perspective", Kind::Object}, {"orthographic", Kind::Object}})) &&
      ImageViewsInside(document, &reason);
  if (!sound) {
    *error = reason;
    return GltfPrecheck::Refuse;
  }
  return GltfPrecheck::Read;
}
