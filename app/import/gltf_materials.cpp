// Materials, embedded images, cameras and lights of a glTF document as Assimp's glTF reader
// gives them, property by property where the host reads them (assimp_materials.cpp,
// assimp_lights.cpp and the import's camera rules).
#include <tiny_gltf.h>

#include <assimp/GltfMaterial.h>
#include <assimp/camera.h>
#include <assimp/light.h>
#include <assimp/material.h>
#include <assimp/texture.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "app/import/gltf_model.h"

namespace {

// Exact-name search of the document's extensionsUsed list, so ExtensionOf treats an extension that
// sits on an object but is not declared there as absent.
bool Uses(const tinygltf::Model& model, const char* extension) {
  return std::find(model.extensionsUsed.begin(), model.extensionsUsed.end(), extension) != model.extensionsUsed.end();
}

// A texture reference as Assimp reads one, from a core slot or from an extension's object.
struct TextureRef {
  int index = -1;
  int texCoord = 0;
  // The reference's own extensions, where KHR_texture_transform is looked for; nullptr for
  // references read out of an extension object, which so never get a UV transform.
  const tinygltf::ExtensionMap* extensions = nullptr;
};

TextureRef RefOf(const tinygltf::TextureInfo& info) { return {info.index, info.texCoord, &info.extensions}; }
TextureRef RefOf(const tinygltf::NormalTextureInfo& info) { return {info.index, info.texCoord, &info.extensions}; }
TextureRef RefOf(const tinygltf::OcclusionTextureInfo& info) { return {info.index, info.texCoord, &info.extensions}; }

// A missing key, a non-object or a non-number value all give the fallback, so absent and malformed
// members read alike.
int IntMember(const tinygltf::Value& object, const char* key, int fallback) {
  if (!object.IsObject() || !object.Has(key)) return fallback;
  const tinygltf::Value& value = object.Get(key);
  return value.IsNumber() ? value.GetNumberAsInt() : fallback;
}

double NumberMember(const tinygltf::Value& object, const char* key, double fallback) {
  if (!object.IsObject() || !object.Has(key)) return fallback;
  const tinygltf::Value& value = object.Get(key);
  return value.IsNumber() ? value.GetNumberAsDouble() : fallback;
}

// The numbers of an array member, or fallback where it is missing or shorter.
std::vector<double> NumbersMember(const tinygltf::Value& object, const char* key, std::vector<double> fallback) {
  if (!object.IsObject() || !object.Has(key)) return fallback;
  const tinygltf::Value& array = object.Get(key);
  // An array shorter than the fallback is ignored whole, and a longer one is read only up to the
  // fallback's length.
  if (!array.IsArray() || array.ArrayLen() < fallback.size()) return fallback;
  for (size_t i = 0; i < fallback.size(); ++i) {
    const tinygltf::Value& item = array.Get(static_cast<int>(i));
    // A non-number item keeps its fallback entry: offset [0.5, "x"] reads as {0.5, 0}.
    if (item.IsNumber()) fallback[i] = item.GetNumberAsDouble();
  }
  return fallback;
}

// A texture slot inside an extension object, read from its raw JSON value; a missing slot leaves
// index -1, so AddTexture and MaterialTextures skip it.
TextureRef RefOf(const tinygltf::Value& extension, const char* key) {
  TextureRef ref;
  if (!extension.IsObject() || !extension.Has(key)) return ref;
  const tinygltf::Value& info = extension.Get(key);
  ref.index = IntMember(info, "index", -1);
  ref.texCoord = IntMember(info, "texCoord", 0);
  return ref;
}

// Both conditions must hold: the name is declared in extensionsUsed and the object carries it as a
// JSON object; otherwise nullptr.
const tinygltf::Value* ExtensionOf(const tinygltf::Model& model, const tinygltf::ExtensionMap& extensions, const char* name) {
  if (!Uses(model, name)) return nullptr;
  const auto found = extensions.find(name);
  return found != extensions.end() && found->second.IsObject() ? &found->second : nullptr;
}

// The extensions whose textures Assimp's reader reads, in its order, with their texture slots.
struct ExtensionTextures {
  const char* extension;
  std::vector<const char*> slots;
};
// The table's order fixes the order of the extension references that TextureRefs appends after the
// five core ones.
const ExtensionTextures kExtensionTextures[] = {
    {"KHR_materials_pbrSpecularGlossiness", {"diffuseTexture", "specularGlossinessTexture"}},
    {"KHR_materials_sheen", {"sheenColorTexture", "sheenRoughnessTexture"}},
    {"KHR_materials_clearcoat", {"clearcoatTexture", "clearcoatRoughnessTexture", "clearcoatNormalTexture"}},
    {"KHR_materials_transmission", {"transmissionTexture"}},
    {"KHR_materials_volume", {"thicknessTexture"}},
};

std::vector<TextureRef> TextureRefs(const tinygltf::Model& model, const tinygltf::Material& material) {
  const tinygltf::PbrMetallicRoughness& pbr = material.pbrMetallicRoughness;
  // The five core slots always come first, set or not, as base colour, metallic-roughness, normal,
  // occlusion and emissive; unset ones carry index -1.
  std::vector<TextureRef> refs{RefOf(pbr.baseColorTexture), RefOf(pbr.metallicRoughnessTexture),
                               RefOf(material.normalTexture), RefOf(material.occlusionTexture),
                               RefOf(material.emissiveTexture)};
  for (const ExtensionTextures& kind : kExtensionTextures) {
    const tinygltf::Value* extension = ExtensionOf(model, material.extensions, kind.extension);
    if (extension == nullptr) continue;
    for (const char* slot : kind.slots) refs.push_back(RefOf(*extension, slot));
  }
  return refs;
}

// Assimp's UV transformation of KHR_texture_transform: glTF turns about the texture's top left
// corner with V downwards, Assimp about its middle with V upwards; its translation takes up the
// difference (the rotation itself the host does not keep).
bool TextureTransform(const tinygltf::Model& model, const TextureRef& ref, aiUVTransform* transform) {
  // Only references from core slots carry extensions; without them no transform is read and
  // AddTexture writes no UV transform property.
  if (ref.extensions == nullptr) return false;
  const tinygltf::Value* extension = ExtensionOf(model, *ref.extensions, "KHR_texture_transform");
  if (extension == nullptr) return false;
  const std::vector<double> offset = NumbersMember(*extension, "offset", {0, 0});
  const std::vector<double> scale = NumbersMember(*extension, "scale", {1, 1});
  const float rotation = static_cast<float>(NumberMember(*extension, "rotation", 0));
  transform->mScaling = aiVector2D(static_cast<float>(scale[0]), static_cast<float>(scale[1]));
  transform->mRotation = -rotation;
  const float c = std::cos(rotation), s = std::sin(rotation);
  // With rotation 0, scale (2, 2) and offset (0.25, 0.1), c = 1 and s = 0, so x = 0.25 and y = 1 -
  // 2 - 0.1 = -1.1.
  transform->mTranslation.x = 0.5f * transform->mScaling.x * (-c + s + 1) + static_cast<float>(offset[0]);
  transform->mTranslation.y =
      0.5f * transform->mScaling.y * (s + c - 1) + 1 - transform->mScaling.y - static_cast<float>(offset[1]);
  return true;
}

void AddTexture(aiMaterial& material, const tinygltf::Model& model, const TextureRef& ref, aiTextureType type,
                const std::vector<int>& embedded) {
  // A texture index that is unset or dangling, or one whose image is invalid, adds nothing, not
  // even the UV source.
  const int image = TextureImage(model, ref.index);
  if (image < 0) return;
  // An embedded image is named "*N" after its number among the embedded ones; an image beside
  // the file by its URI as written (the host decodes its %XX itself).
  const int number = embedded[static_cast<size_t>(image)];
  aiString path(number >= 0 ? "*" + std::to_string(number) : model.images[static_cast<size_t>(image)].uri);
  material.AddProperty(&path, AI_MATKEY_TEXTURE(type, 0));
  material.AddProperty(&ref.texCoord, 1, AI_MATKEY_UVWSRC(type, 0));
  aiUVTransform transform;
  if (TextureTransform(model, ref, &transform)) material.AddProperty(&transform, 1, AI_MATKEY_UVTRANSFORM(type, 0));
}

// Only the first four values are read; fewer than four give the fallback whole.
aiColor4D Color4(const std::vector<double>& values, aiColor4D fallback) {
  if (values.size() < 4) return fallback;
  return aiColor4D(static_cast<float>(values[0]), static_cast<float>(values[1]), static_cast<float>(values[2]),
                   static_cast<float>(values[3]));
}

}  // namespace

// Resolves a texture to its image index, or -1 where the texture or its source is out of range, so
// callers can index model.images directly.
int TextureImage(const tinygltf::Model& model, int texture) {
  if (texture < 0 || static_cast<size_t>(texture) >= model.textures.size()) return -1;
  const int source = model.textures[static_cast<size_t>(texture)].source;
  return source >= 0 && static_cast<size_t>(source) < model.images.size() ? source : -1;
}

// The texture indices a material refers to, in TextureRefs order, with unset slots dropped and
// repeats kept; material must be a valid index.
std::vector<int> MaterialTextures(const tinygltf::Model& model, int material) {
  std::vector<int> textures;
  for (const TextureRef& ref : TextureRefs(model, model.materials[static_cast<size_t>(material)])) {
    if (ref.index >= 0) textures.push_back(ref.index);
  }
  return textures;
}

// Builds a new aiMaterial that the caller owns, with every texture under slot 0 of its type.
aiMaterial* GltfMaterial(const tinygltf::Model& model, int index, const std::vector<int>& embedded) {
  const tinygltf::Material fallback;
  // A negative index takes a default-constructed tinygltf material, so its default factors apply;
  // a non-negative index must be in range.
  const tinygltf::Material& source = index >= 0 ? model.materials[static_cast<size_t>(index)] : fallback;
  auto* material = new aiMaterial;
  if (!source.name.empty()) {
    aiString name(source.name);
    material->AddProperty(&name, AI_MATKEY_NAME);
  }
  const tinygltf::PbrMetallicRoughness& pbr = source.pbrMetallicRoughness;
  // A base colour factor with fewer than four values falls back to opaque white.
  const aiColor4D base = Color4(pbr.baseColorFactor, aiColor4D(1, 1, 1, 1));
  material->AddProperty(&base, 1, AI_MATKEY_BASE_COLOR);
  // The same colour also goes in as diffuse; the specular-glossiness block below may replace it,
  // because a later AddProperty under the same key replaces the earlier one.
  material->AddProperty(&base, 1, AI_MATKEY_COLOR_DIFFUSE);
  // Assimp reports the base colour's alpha as the opacity, whatever the alpha mode.
  material->AddProperty(&base.a, 1, AI_MATKEY_OPACITY);
  AddTexture(*material, model, RefOf(pbr.baseColorTexture), aiTextureType_BASE_COLOR, embedded);
  // The base colour texture is added twice, as base colour and as diffuse, so readers of either
  // type find it.
  AddTexture(*material, model, RefOf(pbr.baseColorTexture), aiTextureType_DIFFUSE, embedded);
  // The metallic-roughness map goes under the UNKNOWN type, slot 0.
  AddTexture(*material, model, RefOf(pbr.metallicRoughnessTexture), aiTextureType_UNKNOWN, embedded);
  const float metallic = static_cast<float>(pbr.metallicFactor), roughness = static_cast<float>(pbr.roughnessFactor);
  material->AddProperty(&metallic, 1, AI_MATKEY_METALLIC_FACTOR);
  material->AddProperty(&roughness, 1, AI_MATKEY_ROUGHNESS_FACTOR);
  AddTexture(*material, model, RefOf(source.normalTexture), aiTextureType_NORMALS, embedded);
  AddTexture(*material, model, RefOf(source.occlusionTexture), aiTextureType_LIGHTMAP, embedded);
  AddTexture(*material, model, RefOf(source.emissiveTexture), aiTextureType_EMISSIVE, embedded);
  // An emissive factor of fewer than three values adds no emissive colour; its alpha is fixed at
  // 1.
  if (source.emissiveFactor.size() >= 3) {
    const aiColor4D emissive(static_cast<float>(source.emissiveFactor[0]), static_cast<float>(source.emissiveFactor[1]),
                             static_cast<float>(source.emissiveFactor[2]), 1);
    material->AddProperty(&emissive, 1, AI_MATKEY_COLOR_EMISSIVE);
  }
  const int twoSided = source.doubleSided ? 1 : 0;
  material->AddProperty(&twoSided, 1, AI_MATKEY_TWOSIDED);
  // Alpha mode and cutoff are written for every material, so a cutoff is present even for an
  // opaque one.
  aiString alphaMode(source.alphaMode);
  material->AddProperty(&alphaMode, AI_MATKEY_GLTF_ALPHAMODE);
  const float cutoff = static_cast<float>(source.alphaCutoff);
  material->AddProperty(&cutoff, 1, AI_MATKEY_GLTF_ALPHACUTOFF);

  // The specular-glossiness model's diffuse replaces the diffuse colour and map, not the base colour.
  if (const tinygltf::Value* sg = ExtensionOf(model, source.extensions, "KHR_materials_pbrSpecularGlossiness")) {
    const std::vector<double> diffuse = NumbersMember(*sg, "diffuseFactor", {1, 1, 1, 1});
    const aiColor4D color = Color4(diffuse, aiColor4D(1, 1, 1, 1));
    material->AddProperty(&color, 1, AI_MATKEY_COLOR_DIFFUSE);
    // This comes after the base colour's diffuse texture, so it takes that texture's place under
    // DIFFUSE slot 0.
    AddTexture(*material, model, RefOf(*sg, "diffuseTexture"), aiTextureType_DIFFUSE, embedded);
    AddTexture(*material, model, RefOf(*sg, "specularGlossinessTexture"), aiTextureType_SPECULAR, embedded);
  }
  // Unlit only where KHR_materials_unlit is both declared and present; every other material is
  // marked PBR.
  const int shading = ExtensionOf(model, source.extensions, "KHR_materials_unlit") != nullptr ? aiShadingMode_Unlit
                                                                                            : aiShadingMode_PBR_BRDF;
  material->AddProperty(&shading, 1, AI_MATKEY_SHADING_MODEL);
  return material;
}

bool ImageIsEmbedded(const tinygltf::Model& model, int image) {
  const tinygltf::Image& source = model.images[static_cast<size_t>(image)];
  // True for an image in a buffer view or one whose data: URI bytes KeepImageBytes kept; an image
  // named by a file URI has neither.
  return source.bufferView >= 0 || !source.image.empty();
}

aiTexture* GltfEmbeddedTexture(const tinygltf::Model& model, int image, std::string* error) {
  const tinygltf::Image& source = model.images[static_cast<size_t>(image)];
  const unsigned char* bytes = source.image.data();
  size_t size = source.image.size();
  // Without a buffer view the bytes are the ones KeepImageBytes copied out of a data: URI.
  if (source.bufferView >= 0) {
    // Assimp's reader needs the media type of an image in a buffer view, and refuses one without.
    if (source.mimeType.empty()) {
      *error = "image " + std::to_string(image) + " lies in a buffer view but states no media type";
      return nullptr;
    }
    if (!GltfViewInsideBuffer(model, source.bufferView)) {
      *error = "image " + std::to_string(image) + " lies outside its buffer";
      return nullptr;
    }
    const tinygltf::BufferView& view = model.bufferViews[static_cast<size_t>(source.bufferView)];
    // Indexing here relies on GltfViewInsideBuffer having checked the buffer index, the offset and
    // the length.
    bytes = model.buffers[static_cast<size_t>(view.buffer)].data.data() + view.byteOffset;
    size = view.byteLength;
  }
  // The byte count goes into the width field, so sizes above UINT_MAX cannot be stored, and zero
  // bytes would make no image.
  if (size == 0 || size > UINT_MAX) {
    *error = "image " + std::to_string(image) + " is empty or larger than Assimp holds";
    return nullptr;
  }
  auto* texture = new aiTexture;
  texture->mWidth = static_cast<unsigned>(size);
  // A height of 0 marks pcData as mWidth bytes of a compressed file rather than texels; the
  // returned texture owns its own copy.
  texture->mHeight = 0;
  texture->pcData = reinterpret_cast<aiTexel*>(new char[size]);
  std::memcpy(texture->pcData, bytes, size);
  texture->mFilename.Set(source.name);
  // The format hint is the media type's subtype where it fits Assimp's three letters.
  const size_t slash = source.mimeType.find('/');
  if (slash != std::string::npos) {
    // image/png gives "png" and image/jpeg "jpg"; a subtype still longer than three letters, such
    // as webp, leaves the hint as it was.
    std::string hint = source.mimeType.substr(slash + 1);
    if (hint == "jpeg") hint = "jpg";
    else if (hint == "ktx2") hint = "kx2";
    else if (hint == "basis") hint = "bu";
    if (hint.size() <= 3) std::memcpy(texture->achFormatHint, hint.c_str(), hint.size() + 1);
  }
  return texture;
}

// A new aiCamera that the caller owns, looking down -Z as glTF cameras do; index must be in range.
aiCamera* GltfCamera(const tinygltf::Model& model, int index) {
  const tinygltf::Camera& source = model.cameras[static_cast<size_t>(index)];
  auto* camera = new aiCamera;
  camera->mLookAt = aiVector3D(0, 0, -1);
  if (source.type == "orthographic") {
    const tinygltf::OrthographicCamera& o = source.orthographic;
    // A zero horizontal field of view marks the camera as orthographic; xmag becomes the width and
    // xmag / ymag the aspect, with a ymag of 0 giving 1.
    camera->mHorizontalFOV = 0;
    camera->mOrthographicWidth = static_cast<float>(o.xmag);
    camera->mAspect = o.ymag != 0 ? static_cast<float>(o.xmag / o.ymag) : 1.0f;
    camera->mClipPlaneNear = static_cast<float>(o.znear);
    camera->mClipPlaneFar = static_cast<float>(o.zfar);
  } else {
    // Assimp gives the vertical field of view times the aspect ratio as the horizontal one; the
    // import undoes it (CorrectGltfCameras).
    const tinygltf::PerspectiveCamera& p = source.perspective;
    camera->mAspect = static_cast<float>(p.aspectRatio);
    // A yfov of 0.8 with aspect 1.5 gives 1.2; a missing aspect (0) leaves the vertical value as
    // it is and mAspect at 0.
    camera->mHorizontalFOV = static_cast<float>(p.yfov) * (camera->mAspect == 0 ? 1.0f : camera->mAspect);
    camera->mClipPlaneNear = static_cast<float>(p.znear);
    camera->mClipPlaneFar = static_cast<float>(p.zfar);
  }
  return camera;
}

// A new aiLight that the caller owns, made from the light at index, which must be in range.
aiLight* GltfLight(const tinygltf::Model& model, int index) {
  const tinygltf::Light& source = model.lights[static_cast<size_t>(index)];
  auto* light = new aiLight;
  if (source.type == "directional") light->mType = aiLightSource_DIRECTIONAL;
  else if (source.type == "point") light->mType = aiLightSource_POINT;
  else if (source.type == "spot") light->mType = aiLightSource_SPOT;
  else light->mType = aiLightSource_UNDEFINED;  // the host makes no light of it
  // Point lights keep aiLight's default direction and up; every other kind faces -Z with +Y up.
  if (light->mType != aiLightSource_POINT) {
    light->mDirection = aiVector3D(0, 0, -1);
    light->mUp = aiVector3D(0, 1, 0);
  }
  // Colour times intensity, in candela or lux (assimp_lights.cpp takes the units from the format).
  const std::vector<double> color = source.color.size() >= 3 ? source.color : std::vector<double>{1, 1, 1};
  const auto intensity = static_cast<float>(source.intensity);
  // Colour (1, 0.5, 0) at intensity 2 gives (2, 1, 0) in all three colour slots; a colour of fewer
  // than three values counts as white.
  const aiColor3D strength(static_cast<float>(color[0]) * intensity, static_cast<float>(color[1]) * intensity,
                           static_cast<float>(color[2]) * intensity);
  light->mColorDiffuse = light->mColorSpecular = light->mColorAmbient = strength;
  // A directional light gets no falloff; every other kind, unknown ones included, gets pure
  // inverse-square falloff.
  if (light->mType == aiLightSource_DIRECTIONAL) {
    light->mAttenuationConstant = 1;
    light->mAttenuationLinear = 0;
    light->mAttenuationQuadratic = 0;
  } else {
    light->mAttenuationConstant = 0;
    light->mAttenuationLinear = 0;
    light->mAttenuationQuadratic = 1;
  }
  if (light->mType == aiLightSource_SPOT) {
    light->mAngleInnerCone = static_cast<float>(source.spot.innerConeAngle);
    light->mAngleOuterCone = static_cast<float>(source.spot.outerConeAngle);
  }
  return light;
}

// The light index a node names through KHR_lights_punctual, as written in the file, or -1 where
// the extension is absent or has no numeric light member; node must be in range.
int NodeLight(const tinygltf::Model& model, int node) {
  const tinygltf::Value* extension =
      ExtensionOf(model, model.nodes[static_cast<size_t>(node)].extensions, "KHR_lights_punctual");
  return extension != nullptr ? IntMember(*extension, "light", -1) : -1;
}

bool GltfViewInsideBuffer(const tinygltf::Model& model, int index) {
  if (index < 0 || static_cast<size_t>(index) >= model.bufferViews.size()) return false;
  const tinygltf::BufferView& view = model.bufferViews[static_cast<size_t>(index)];
  if (view.buffer < 0 || static_cast<size_t>(view.buffer) >= model.buffers.size()) return false;
  const size_t size = model.buffers[static_cast<size_t>(view.buffer)].data.size();
  // The offset is tested before the subtraction so size - byteOffset cannot wrap: with size 100,
  // offset 90 and length 20 the view fails, since 20 > 10.
  return view.byteOffset <= size && view.byteLength <= size - view.byteOffset;
}
