// Textures (bitmaps and the stand-in's procedural maps) and materials of each kind the exporter
// tells apart: Standard, V-Ray, multi/sub-object, and any other.
#include <cctype>
#include <memory>

#include "app/scene_file/scene_reading.h"
#include "base/text.h"
#include "host/scene/scene_builder.h"
#include "sdk/host.h"

namespace {

// The identifier that "other" materials carry unless the file gives one.
constexpr Class_ID kOtherMaterialClassId{0x7E0A2001, 0x51D0C010};

// "file" is required. The bitmap is handed to the host only after offset and tiling are read, so
// on a refusal the unique_ptr is destroyed and nothing is added.
bool ReadBitmap(const JsonField& field, SceneReading& scene, const std::wstring& name, Texmap** map,
                std::string* error) {
  if (!CheckObject(field, {"type", "name", "file", "offset", "tiling"}, error)) return false;
  if (!field.Has("file")) return Refuse(field.Member("file"), "missing", error);
  std::string file;
  if (!ReadUtf8Text(field.Member("file"), &file, error)) return false;
  auto bitmap = std::make_unique<BitmapTex>(name);
  bitmap->SetMapName(Utf8ToWide(SceneFileName(scene, file)));
  StdUVGen& uv = *bitmap->GetTheUVGen();
  // Offset and tiling are written straight into the bitmap's UV generator, each as a [u, v] pair.
  // A missing member leaves the generator's own values.
  if (field.Has("offset") && !ReadPair(field.Member("offset"), &uv.uOffset, &uv.vOffset, error)) return false;
  if (field.Has("tiling") && !ReadPair(field.Member("tiling"), &uv.uTiling, &uv.vTiling, error)) return false;
  *map = AddTexmap(scene.host, std::move(bitmap));
  return true;
}

bool ReadTexture(const JsonField& field, const std::string& id, SceneReading& scene, Texmap** map, std::string* error) {
  std::string type;
  std::wstring name;
  // The object check comes first so that Has and Member below see an object. The allowed members
  // are checked per type, once the type is known.
  if (!field.value.isObject()) return Refuse(field, "expected an object", error);
  // The type is read before the name, so a missing or non-text "type" is reported before any
  // problem with the name.
  if (!ReadUtf8Text(field.Member("type"), &type, error) || !ReadElementName(field, id, &name, error)) return false;
  if (type == "bitmap") return ReadBitmap(field, scene, name, map, error);
  if (type == "solid") {
    AColor color;
    if (!CheckObject(field, {"type", "name", "color"}, error) || !ReadAColor(field.Member("color"), &color, error)) {
      return false;
    }
    *map = AddTexmap(scene.host, std::make_unique<SolidColorTex>(name, color));
    return true;
  }
  if (type == "checker") {
    AColor first, second;
    // Two tiles unless "tiles" gives a count from 1 to 4096.
    int tiles = 2;
    if (!CheckObject(field, {"type", "name", "color1", "color2", "tiles"}, error) ||
        !ReadAColor(field.Member("color1"), &first, error) || !ReadAColor(field.Member("color2"), &second, error)) {
      return false;
    }
    if (field.Has("tiles") && !ReadIntInRange(field.Member("tiles"), 1, 4096, &tiles, error)) return false;
    *map = AddTexmap(scene.host, std::make_unique<CheckerTex>(name, first, second, tiles));
    return true;
  }
  if (type == "gradient") {
    AColor bottom, top;
    if (!CheckObject(field, {"type", "name", "bottom", "top"}, error) ||
        !ReadAColor(field.Member("bottom"), &bottom, error) || !ReadAColor(field.Member("top"), &top, error)) {
      return false;
    }
    *map = AddTexmap(scene.host, std::make_unique<GradientTex>(name, bottom, top));
    return true;
  }
  // The refusal points at "type" itself and names both the value found and the four that are
  // accepted.
  return Refuse(field.Member("type"),
                "unknown texture type \"" + type + "\" (expected bitmap, solid, checker or gradient)", error);
}

// An optional texture reference: null leaves the slot empty.
bool ReadMapReference(const JsonField& field, SceneReading& scene, Texmap** map, std::string* error) {
  *map = nullptr;
  if (field.value.isNull()) return true;
  // References resolve only against scene.textures, so textures have to be read before any
  // material that names them.
  return LookUp(field, scene.textures, "$.textures", map, error);
}

// "maps": {"<slot name>": "<texture>"}: fills the kind's own slots by the names the host shows.
bool ReadSlotMaps(const JsonField& field, SceneReading& scene, Mtl& material, std::string* error) {
  if (!field.value.isObject()) return Refuse(field, "expected an object of slot names", error);
  // Each member names one of the material's own texture slots, compared with the host's slot names
  // as wide text.
  for (const std::string& slotName : field.value.getMemberNames()) {
    const JsonField reference = field.Member(slotName);
    int slot = -1;
    // The scan does not stop at a match, so when two slots share a name the last one wins. A name
    // that matches none leaves slot at -1.
    for (int i = 0; i < material.NumSubTexmaps(); ++i) {
      if (material.GetSubTexmapSlotName(i) == Utf8ToWide(slotName)) slot = i;
    }
    if (slot < 0) return Refuse(reference, "no slot of this name in this kind of material", error);
    Texmap* map = nullptr;
    if (!ReadMapReference(reference, scene, &map, error)) return false;
    // A null reference clears that slot.
    material.SetSubTexmap(slot, map);
  }
  return true;
}

// "slots": [{"name": ..., "map": ...}]: the material's whole list of slots, in order.
bool ReadSlotList(const JsonField& field, SceneReading& scene, Mtl& material, std::string* error) {
  if (!CheckArray(field, error)) return false;
  // The list replaces the material's slots entirely: existing entries are cleared, then each
  // element is appended in file order. A null "map" gives an empty slot.
  material.slots.clear();
  for (Json::ArrayIndex i = 0; i < field.value.size(); ++i) {
    const JsonField slot = field.Element(i);
    Mtl::TexmapSlot entry;
    if (!CheckObject(slot, {"name", "map"}, error) || !ReadText(slot.Member("name"), &entry.name, error) ||
        !ReadMapReference(slot.Member("map"), scene, &entry.map, error)) {
      return false;
    }
    material.slots.push_back(entry);
  }
  return true;
}

bool ReadSlots(const JsonField& field, SceneReading& scene, Mtl& material, std::string* error) {
  // "maps" fills named slots of the kind, while "slots" replaces the whole list, so giving both is
  // refused. The refusal points at "slots".
  if (field.Has("maps") && field.Has("slots")) {
    return Refuse(field.Member("slots"), "not allowed with \"maps\" (give one of them)", error);
  }
  if (field.Has("maps")) return ReadSlotMaps(field.Member("maps"), scene, material, error);
  if (field.Has("slots")) return ReadSlotList(field.Member("slots"), scene, material, error);
  // With neither, the material keeps the slots it was made with.
  return true;
}

bool ReadCommon(const JsonField& field, SceneReading& scene, Mtl& material, std::string* error) {
  // Only members that the type's CheckObject allowed reach this point, so a standard material
  // never gets a transparency from here.
  if (field.Has("diffuse") && !ReadColor(field.Member("diffuse"), &material.diffuse, error)) return false;
  if (field.Has("transparency") &&
      !ReadFloatInRange(field.Member("transparency"), 0, 1, &material.transparency, error)) {
    return false;
  }
  return ReadSlots(field, scene, material, error);
}

// The V-Ray material's parameters by their names in the file and in its parameter block.
bool ReadVRayParameters(const JsonField& field, Mtl& material, std::string* error) {
  // Each entry is either a colour, whose low and high are unused and left 0, or a number with the
  // inclusive range low to high.
  struct Entry {
    const char* member;
    const wchar_t* parameter;
    bool colour;
    float low, high;
  };
  const Entry entries[] = {
      {"refraction", L"refraction", true, 0, 0},
      {"reflection", L"reflection", true, 0, 0},
      {"fogColor", L"refraction_fogColor", true, 0, 0},
      {"selfIllumination", L"selfIllumination", true, 0, 0},
      {"reflectionGlossiness", L"reflection_glossiness", false, 0, 1},
      {"refractionGlossiness", L"refraction_glossiness", false, 0, 1},
      {"ior", L"refraction_ior", false, 1, 10},
      {"fogMultiplier", L"refraction_fogMult", false, 0, 1000},
  };
  // fresnel is a bool, so it sits outside the table and is stored as the number 1 or 0 on the
  // parameter named reflection_fresnel.
  if (field.Has("fresnel")) {
    bool fresnel = true;
    if (!ReadBool(field.Member("fresnel"), &fresnel, error)) return false;
    // Parameter block 0 is searched by internal name. Every parameter of that name gets the value,
    // and a name absent from the block is passed over without a refusal.
    for (IParamBlock2::Param& param : material.GetParamBlock(0)->params) {
      if (param.def.int_name == L"reflection_fresnel") param.number = fresnel ? 1.0f : 0.0f;
    }
  }
  for (const Entry& entry : entries) {
    if (!field.Has(entry.member)) continue;
    Color colour;
    float number = 0;
    // The value is read and checked before the block is touched, so a refused member leaves the
    // parameters as they were, e.g. "ior": 0.5 is refused as below 1.
    if (entry.colour ? !ReadColor(field.Member(entry.member), &colour, error)
                     : !ReadFloatInRange(field.Member(entry.member), entry.low, entry.high, &number, error)) {
      return false;
    }
    for (IParamBlock2::Param& param : material.GetParamBlock(0)->params) {
      if (param.def.int_name != entry.parameter) continue;
      if (entry.colour) {
        param.color = colour;
      } else {
        param.number = number;
      }
    }
  }
  return true;
}

bool ReadClassId(const JsonField& field, Class_ID* id, std::string* error) {
  // Both halves are read as unsigned 32-bit numbers.
  if (!field.value.isArray() || field.value.size() != 2) return Refuse(field, "expected [a, b]", error);
  uint32_t a = 0, b = 0;
  if (!ReadUInt32(field.Element(0), &a, error) || !ReadUInt32(field.Element(1), &b, error)) return false;
  *id = Class_ID{a, b};
  // The three kinds that have their own type are refused here, so a standard, vray or multi
  // material cannot be made through "other".
  for (Class_ID known : {MULTI_SUBOBJECT_CLASS_ID, STANDARD_MATERIAL_CLASS_ID, VRAY_MATERIAL_CLASS_ID}) {
    if (*id == known) return Refuse(field, "the identifier of a known kind: use its \"type\"", error);
  }
  return true;
}

// Makes the material; sub-materials of multi/sub-object materials are linked afterwards, as they
// may name materials that come later.
bool ReadMaterial(const JsonField& field, const std::string& id, SceneReading& scene, std::string* error) {
  std::string type;
  std::wstring name;
  if (!field.value.isObject()) return Refuse(field, "expected an object", error);
  if (!ReadUtf8Text(field.Member("type"), &type, error) || !ReadElementName(field, id, &name, error)) return false;
  Mtl* material = nullptr;
  if (type == "standard") {
    if (!CheckObject(field,
                     {"type", "name", "diffuse", "opacity", "specular", "specularLevel", "glossiness",
                      "selfIllumination", "maps", "slots"},
                     error)) {
      return false;
    }
    StdMat* standard = AddMaterial(scene.host, NewDefaultStdMat(name));
    float opacity = 1;
    if (field.Has("opacity") && !ReadFloatInRange(field.Member("opacity"), 0, 1, &opacity, error)) return false;
    // The opacity is set even when absent, to 1, with 0 as the second argument.
    standard->SetOpacity(opacity, 0);
    if (field.Has("specular") && !ReadColor(field.Member("specular"), &standard->specular, error)) return false;
    if (field.Has("specularLevel") &&
        !ReadFloatInRange(field.Member("specularLevel"), 0, 1, &standard->specularLevel, error)) {
      return false;
    }
    if (field.Has("glossiness") && !ReadFloatInRange(field.Member("glossiness"), 0, 1, &standard->glossiness, error)) {
      return false;
    }
    if (field.Has("selfIllumination") &&
        !ReadColor(field.Member("selfIllumination"), &standard->selfIllumination, error)) {
      return false;
    }
    material = standard;
  } else if (type == "vray") {
    if (!CheckObject(field,
                     {"type", "name", "diffuse", "transparency", "refraction", "reflection", "reflectionGlossiness",
                      "refractionGlossiness", "ior", "fresnel", "fogColor", "fogMultiplier", "selfIllumination", "maps",
                      "slots"},
                     error)) {
      return false;
    }
    material = AddMaterial(scene.host, NewVRayMtl(name));
    if (!ReadVRayParameters(field, *material, error)) return false;
  } else if (type == "multi") {
    if (!CheckObject(field, {"type", "name", "subMaterials"}, error)) return false;
    if (!CheckArray(field.Member("subMaterials"), error)) return false;
    // The length of the sub-material array fixes the slot count now. Its entries are looked up
    // only later, by LinkSubMaterials.
    const auto slotCount = static_cast<int>(field.Member("subMaterials").value.size());
    material = AddMaterial(scene.host, NewDefaultMultiMtl(name, slotCount));
  } else if (type == "other") {
    if (!CheckObject(field, {"type", "name", "classId", "diffuse", "transparency", "slots"}, error)) return false;
    // Without "classId" the material gets kOtherMaterialClassId.
    Class_ID classId = kOtherMaterialClassId;
    if (field.Has("classId") && !ReadClassId(field.Member("classId"), &classId, error)) return false;
    material = AddMaterial(scene.host, std::make_unique<Mtl>(classId, name));
  } else {
    return Refuse(field.Member("type"),
                  "unknown material type \"" + type + "\" (expected standard, vray, multi or other)", error);
  }
  // The material is recorded under its identifier before the common members are read, so
  // LinkSubMaterials can find it later.
  scene.materials[id] = material;
  // Multi materials allow no diffuse, transparency, maps or slots, so ReadCommon is skipped for
  // them. Their sub-materials are filled in the second pass of ReadMaterials.
  return type == "multi" || ReadCommon(field, scene, *material, error);
}

bool LinkSubMaterials(const JsonField& field, SceneReading& scene, Mtl& material, std::string* error) {
  const JsonField slots = field.Member("subMaterials");
  for (Json::ArrayIndex i = 0; i < slots.value.size(); ++i) {
    const JsonField slot = slots.Element(i);
    if (slot.value.isNull()) continue;  // an empty slot
    // Element i of the file's array fills subMaterials[i]. A null element leaves that slot
    // untouched.
    if (!LookUp(slot, scene.materials, "$.materials", &material.subMaterials[i], error)) return false;
  }
  return true;
}

}  // namespace

std::string SceneFileName(const SceneReading& scene, const std::string& name) {
  // A name counts as absolute when it is empty, starts with a slash or backslash, or is a drive
  // letter, a colon and a separator. "C:/maps/wood.png" and "/maps/wood.png" pass through
  // unchanged, while "maps/wood.png" becomes sceneFolder + "maps/wood.png".
  const bool absolute = name.empty() || name[0] == '/' || name[0] == '\\' ||
                        (name.size() >= 3 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':' &&
                         (name[2] == '\\' || name[2] == '/'));
  // sceneFolder is joined as it stands; no separator is added between it and the name.
  return absolute ? name : scene.sceneFolder + name;
}

bool ReadTextures(const JsonField& field, SceneReading& scene, std::string* error) {
  if (!field.value.isObject()) return Refuse(field, "expected an object of textures by identifier", error);
  for (const std::string& id : field.value.getMemberNames()) {
    Texmap* map = nullptr;
    // Each texture is made and registered in scene.textures under its identifier, and the first
    // failure stops the whole read.
    if (!ReadTexture(field.Member(id), id, scene, &map, error)) return false;
    scene.textures[id] = map;
  }
  return true;
}

bool ReadMaterials(const JsonField& field, SceneReading& scene, std::string* error) {
  if (!field.value.isObject()) return Refuse(field, "expected an object of materials by identifier", error);
  // The identifiers are kept so that both passes walk the same list in the same order.
  const std::vector<std::string> ids = field.value.getMemberNames();
  for (const std::string& id : ids) {
    // In the first pass every material is made and recorded in scene.materials, so that
    // sub-materials may name identifiers that come later in the object.
    if (!ReadMaterial(field.Member(id), id, scene, error)) return false;
  }
  for (const std::string& id : ids) {
    Mtl* material = scene.materials[id];
    // Multi materials are recognised by class identifier. ReadClassId refuses that identifier for
    // "other", so only "multi" entries reach the linking.
    const bool multi = material->ClassID() == MULTI_SUBOBJECT_CLASS_ID;
    if (multi && !LinkSubMaterials(field.Member(id), scene, *material, error)) return false;
  }
  return true;
}
