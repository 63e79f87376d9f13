// Class identifiers: the pair of 32-bit values by which the host tells kinds of materials and
// textures apart.
#pragma once

struct Class_ID {
  unsigned long a = 0, b = 0;
  constexpr bool operator==(const Class_ID& o) const { return a == o.a && b == o.b; }
  constexpr bool operator!=(const Class_ID& o) const { return !(*this == o); }
};

// The host's materials and textures that the exporter tells apart.
constexpr Class_ID MULTI_SUBOBJECT_CLASS_ID{0x200, 0};
constexpr Class_ID STANDARD_MATERIAL_CLASS_ID{2, 0};
constexpr Class_ID VRAY_MATERIAL_CLASS_ID{0x37BF3F2F, 0x7034695C};
constexpr Class_ID BITMAP_TEXTURE_CLASS_ID{0x240, 0};
