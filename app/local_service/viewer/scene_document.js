// Reads "main.m3d" and "mesh.bin" into plain records, without three.js, so that the reading can
// be tested on its own. A package that contradicts itself (blocks past the buffer, indices past
// the vertices, a document that is not the expected JSON) throws a SceneError with a sentence
// for the page; what is readable but not shown is collected in `notShown` instead.

export class SceneError extends Error {}

// Bytes of each attribute in an interleaved vertex: the buffer's encoding is fixed per attribute
// name, the document only says which attributes a vertex has and in which order.
const kAttributeBytes = { POSITION: 12, NORMAL: 6, TEXCOORD_0: 8 };
const kIndexBytes = { byte: 1, short: 2, int: 4 };

// The writer stores a component c as trunc((c + 1) * 65535 * 0.5) in 32-bit floats. Every c in
// [n / 32767.5 - 1, (n + 1) / 32767.5 - 1) gives n; the middle of that range is read back, so
// 32767 is exactly 0, and the ends are held to [-1, 1], so 0 and 65535 are -1 and 1 after all.
export function decodeNormalComponent(n) {
  return Math.min(1, Math.max(-1, (2 * n + 1) / 65535 - 1));
}

// The writer's encoding, step for step in 32-bit arithmetic: for tests of the decoding.
export function encodeNormalComponent(c) {
  const f = Math.fround;
  return Math.trunc(f(f(f(c + 1) * 65535) * 0.5)) & 0xffff;
}

function isObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function numbers(value, count) {
  return Array.isArray(value) && value.length === count && value.every((x) => typeof x === 'number' && isFinite(x));
}

function counterOf(name) {
  const match = /_(\d{4,})(?:_\d{4,})?$/.exec(name);
  return match ? Number(match[1]) : Number.MAX_SAFE_INTEGER;
}

export function parseSceneDocument(text) {
  let document;
  try {
    document = JSON.parse(text);
  } catch (error) {
    throw new SceneError(`"main.m3d" is not valid JSON (${error.message}).`);
  }
  if (!isObject(document)) throw new SceneError('"main.m3d" is not a JSON object.');
  for (const member of ['attributes', 'materials', 'meshes', 'scene']) {
    if (!isObject(document[member])) throw new SceneError(`"main.m3d" has no "${member}" object.`);
  }
  return document;
}

function vertexLayout(name, set, notShown) {
  if (!isObject(set)) throw new SceneError(`The attribute set "${name}" is missing from "main.m3d".`);
  const attributes = Object.entries(set).filter(([key]) => key !== 'primitive');
  attributes.sort((a, b) => (a[1]?.index ?? 0) - (b[1]?.index ?? 0));
  const layout = { stride: 0, offsets: {} };
  for (const [key] of attributes) {
    if (!(key in kAttributeBytes)) {
      throw new SceneError(`The attribute set "${name}" has the attribute "${key}", whose bytes the viewer cannot read.`);
    }
    layout.offsets[key] = layout.stride;
    layout.stride += kAttributeBytes[key];
  }
  if (!('POSITION' in layout.offsets)) throw new SceneError(`The attribute set "${name}" has no POSITION.`);
  if (set.primitive !== 'triangles') {
    notShown.push(`Attribute set "${name}": primitive "${set.primitive}" (only triangles are drawn)`);
    layout.skip = true;
  }
  return layout;
}

function block(mesh, member, bufferBytes, name) {
  const place = mesh[member];
  if (!isObject(place) || !Number.isInteger(place.byteOffset) || !Number.isInteger(place.byteLength) ||
      place.byteOffset < 0 || place.byteLength < 0) {
    throw new SceneError(`The mesh "${name}" has no readable "${member}" block.`);
  }
  if (place.byteOffset + place.byteLength > bufferBytes) {
    throw new SceneError(`The mesh "${name}" has its ${member} at bytes ${place.byteOffset} to ` +
      `${place.byteOffset + place.byteLength}, past the end of "mesh.bin" (${bufferBytes} bytes).`);
  }
  return place;
}

// The checked layout of one mesh: where its blocks lie, how many vertices and indices it has.
function meshLayout(name, mesh, attributes, bufferBytes, notShown) {
  if (!isObject(mesh)) throw new SceneError(`The mesh "${name}" is not an object.`);
  const layout = vertexLayout(mesh.attribute, attributes[mesh.attribute], notShown);
  const vertices = block(mesh, 'vertices', bufferBytes, name);
  const indices = block(mesh, 'indices', bufferBytes, name);
  const width = kIndexBytes[mesh.indexType];
  if (!width) throw new SceneError(`The mesh "${name}" has the index type "${mesh.indexType}", which is none of byte, short, int.`);
  if (vertices.byteLength % layout.stride !== 0) {
    throw new SceneError(`The mesh "${name}" has ${vertices.byteLength} vertex bytes, no whole number of ${layout.stride}-byte vertices.`);
  }
  if (indices.byteLength % (3 * width) !== 0) {
    throw new SceneError(`The mesh "${name}" has ${indices.byteLength} index bytes, no whole number of triangles.`);
  }
  return { layout, vertices, indices, width, count: vertices.byteLength / layout.stride };
}

// The interleaved vertices cannot go to the GPU as they are (WebGL wants float attributes at
// offsets and strides that are multiples of 4, and the normals need decoding): one pass writes
// them into the slices of arrays shared by all meshes.
function decodeVertices(buffer, place, layout, count, positions, normals, uvs) {
  const view = new DataView(buffer, place.vertices.byteOffset, place.vertices.byteLength);
  const { stride } = layout;
  const p = layout.offsets.POSITION, n = layout.offsets.NORMAL, t = layout.offsets.TEXCOORD_0;
  for (let v = 0, at = 0; v < count; ++v, at += stride) {
    positions[3 * v] = view.getFloat32(at + p, true);
    positions[3 * v + 1] = view.getFloat32(at + p + 4, true);
    positions[3 * v + 2] = view.getFloat32(at + p + 8, true);
    if (normals) {
      normals[3 * v] = decodeNormalComponent(view.getUint16(at + n, true));
      normals[3 * v + 1] = decodeNormalComponent(view.getUint16(at + n + 2, true));
      normals[3 * v + 2] = decodeNormalComponent(view.getUint16(at + n + 4, true));
    }
    if (uvs) {
      uvs[2 * v] = view.getFloat32(at + t, true);
      uvs[2 * v + 1] = view.getFloat32(at + t + 4, true);
    }
  }
}

// Indices as the GPU takes them: a view of the buffer where the block is aligned for its width,
// else one copy; bytes widen to 16 bits, which three.js draws.
function indexArray(buffer, place, width) {
  const { byteOffset, byteLength } = place.indices;
  const length = byteLength / width;
  if (width === 1) return Uint16Array.from(new Uint8Array(buffer, byteOffset, length));
  const Type = width === 2 ? Uint16Array : Uint32Array;
  if (byteOffset % width === 0) return new Type(buffer, byteOffset, length);
  return new Type(buffer.slice(byteOffset, byteOffset + byteLength));
}

function checkIndices(name, indices, count) {
  let largest = 0;
  for (let i = 0; i < indices.length; ++i) if (indices[i] > largest) largest = indices[i];
  if (indices.length > 0 && largest >= count) {
    const first = indices.find((index) => index >= count);
    throw new SceneError(`The mesh "${name}" has an index ${first} past its ${count} vertices.`);
  }
}

// Every mesh of the document, read from the buffer (an ArrayBuffer) in one pass.
export function readMeshes(meshes, attributes, buffer, notShown) {
  const places = Object.entries(meshes).map(([name, mesh]) => [name, meshLayout(name, mesh, attributes, buffer.byteLength, notShown)]);
  let vertexCount = 0, normalCount = 0, uvCount = 0;
  for (const [, place] of places) {
    vertexCount += place.count;
    if ('NORMAL' in place.layout.offsets) normalCount += place.count;
    if ('TEXCOORD_0' in place.layout.offsets) uvCount += place.count;
  }
  const positions = new Float32Array(3 * vertexCount);
  const normals = new Float32Array(3 * normalCount);
  const uvs = new Float32Array(2 * uvCount);
  const out = new Map();
  let vertexAt = 0, normalAt = 0, uvAt = 0;
  for (const [name, place] of places) {
    const { count, layout } = place;
    const own = {
      positions: positions.subarray(3 * vertexAt, 3 * (vertexAt + count)),
      normals: 'NORMAL' in layout.offsets ? normals.subarray(3 * normalAt, 3 * (normalAt + count)) : null,
      uvs: 'TEXCOORD_0' in layout.offsets ? uvs.subarray(2 * uvAt, 2 * (uvAt + count)) : null,
    };
    vertexAt += count;
    if (own.normals) normalAt += count;
    if (own.uvs) uvAt += count;
    decodeVertices(buffer, place, layout, count, own.positions, own.normals, own.uvs);
    const indices = indexArray(buffer, place, place.width);
    checkIndices(name, indices, count);
    out.set(name, { name, vertexCount: count, ...own, indices, skip: Boolean(layout.skip) });
  }
  return out;
}

export function readMesh(name, mesh, attributes, buffer, notShown) {
  return readMeshes({ [name]: mesh }, attributes, buffer, notShown).get(name);
}

// The materials and textures of the document: all a page needs to prepare its shading before
// "mesh.bin" has arrived.
export function readLooks(document, notShown) {
  const materials = new Map();
  for (const [name, material] of Object.entries(document.materials)) {
    if (!isObject(material) || !numbers(material.diffuse, 3)) {
      notShown.push(`Material "${name}": no readable diffuse colour`);
      continue;
    }
    const record = { name, diffuse: material.diffuse, opacity: typeof material.transparent === 'number' ? material.transparent : 1 };
    if (typeof material.diffuseTexture === 'string') {
      record.texture = material.diffuseTexture;
      record.uvTransform = numbers(material.uvtransform, 4) ? material.uvtransform : [0, 0, 1, 1];
    }
    materials.set(name, record);
  }

  const textures = new Map();
  for (const [key, texture] of Object.entries(isObject(document.textures) ? document.textures : {})) {
    if (isObject(texture) && typeof texture.uri === 'string') textures.set(key, { key, uri: texture.uri });
    else notShown.push(`Texture "${key}": no file named`);
  }
  return { materials, textures };
}

// The scene's records from the parsed document and the buffer (an ArrayBuffer); `looks`, when
// given, is what readLooks returned for the same document (its notes listed there).
export function readScene(document, buffer, looks = null) {
  const notShown = [];
  const meshes = readMeshes(document.meshes, document.attributes, buffer, notShown);

  const { materials, textures } = looks ?? readLooks(document, notShown);

  const scene = document.scene;
  if (scene.scaling !== undefined && scene.scaling !== 1) notShown.push(`Scene scaling ${scene.scaling} (drawn at 1)`);
  const nodes = [];
  for (const [layerName, layer] of Object.entries(isObject(scene.layers) ? scene.layers : {})) {
    if (!isObject(layer) || !isObject(layer.nodes)) continue;
    if (layer.visible === false) {
      notShown.push(`Layer "${layerName}": hidden, its ${Object.keys(layer.nodes).length} nodes are not drawn`);
      continue;
    }
    for (const [name, node] of Object.entries(layer.nodes)) {
      if (!isObject(node) || !numbers(node.transform, 12)) {
        notShown.push(`Node "${name}": no readable transform`);
        continue;
      }
      if (!meshes.has(node.mesh)) {
        notShown.push(`Node "${name}": its mesh "${node.mesh}" is not among the document's meshes`);
        continue;
      }
      if (!materials.has(node.material)) notShown.push(`Node "${name}": its material "${node.material}" is missing, drawn in grey`);
      nodes.push({ name, mesh: node.mesh, material: node.material, transform: node.transform });
    }
  }
  nodes.sort((a, b) => counterOf(a.name) - counterOf(b.name));

  const views = [];
  const viewObjects = isObject(document.camera) && isObject(document.camera.views) ? document.camera.views : {};
  for (const [name, view] of Object.entries(viewObjects)) {
    if (!isObject(view) || !numbers(view.eye, 3) || !numbers(view.view, 3) || typeof view.fov !== 'number' ||
        !(view.fov > 0 && view.fov < 180)) {
      notShown.push(`View "${name}": no readable eye, direction or field of view`);
      continue;
    }
    const distance = typeof view.distance === 'number' && view.distance > 0 ? view.distance : 100;
    views.push({ name, eye: view.eye, direction: view.view, fov: view.fov, distance });
  }
  // The views were written in the order of their counter suffix, the first being the default;
  // the document's text sorts them by name instead.
  views.sort((a, b) => counterOf(a.name) - counterOf(b.name));

  for (const mesh of meshes.values()) {
    if (mesh.normals === null && !mesh.skip) notShown.push(`Mesh "${mesh.name}": no normals, shaded flat`);
  }
  return { meshes, materials, textures, nodes, views, notShown };
}
