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

export function readMesh(name, mesh, attributes, buffer, notShown) {
  if (!isObject(mesh)) throw new SceneError(`The mesh "${name}" is not an object.`);
  const layout = vertexLayout(mesh.attribute, attributes[mesh.attribute], notShown);
  const vertices = block(mesh, 'vertices', buffer.byteLength, name);
  const indices = block(mesh, 'indices', buffer.byteLength, name);
  const width = kIndexBytes[mesh.indexType];
  if (!width) throw new SceneError(`The mesh "${name}" has the index type "${mesh.indexType}", which is none of byte, short, int.`);
  if (vertices.byteLength % layout.stride !== 0) {
    throw new SceneError(`The mesh "${name}" has ${vertices.byteLength} vertex bytes, no whole number of ${layout.stride}-byte vertices.`);
  }
  if (indices.byteLength % (3 * width) !== 0) {
    throw new SceneError(`The mesh "${name}" has ${indices.byteLength} index bytes, no whole number of triangles.`);
  }
  const count = vertices.byteLength / layout.stride;
  const view = new DataView(buffer, vertices.byteOffset, vertices.byteLength);
  const positions = new Float32Array(count * 3);
  const normals = 'NORMAL' in layout.offsets ? new Float32Array(count * 3) : null;
  const uvs = 'TEXCOORD_0' in layout.offsets ? new Float32Array(count * 2) : null;
  for (let v = 0; v < count; ++v) {
    const at = v * layout.stride;
    for (let k = 0; k < 3; ++k) positions[v * 3 + k] = view.getFloat32(at + layout.offsets.POSITION + 4 * k, true);
    if (normals) {
      for (let k = 0; k < 3; ++k) normals[v * 3 + k] = decodeNormalComponent(view.getUint16(at + layout.offsets.NORMAL + 2 * k, true));
    }
    if (uvs) {
      for (let k = 0; k < 2; ++k) uvs[v * 2 + k] = view.getFloat32(at + layout.offsets.TEXCOORD_0 + 4 * k, true);
    }
  }
  // Blocks may start at odd offsets, which typed arrays of wider indices cannot view: copy.
  const bytes = buffer.slice(indices.byteOffset, indices.byteOffset + indices.byteLength);
  const raw = width === 1 ? new Uint8Array(bytes) : width === 2 ? new Uint16Array(bytes) : new Uint32Array(bytes);
  const triangles = new Uint32Array(raw);
  for (const index of triangles) {
    if (index >= count) throw new SceneError(`The mesh "${name}" has an index ${index} past its ${count} vertices.`);
  }
  return { name, vertexCount: count, positions, normals, uvs, indices: triangles, skip: Boolean(layout.skip) };
}

// The scene's records from the parsed document and the buffer (an ArrayBuffer).
export function readScene(document, buffer) {
  const notShown = [];
  const meshes = new Map();
  for (const [name, mesh] of Object.entries(document.meshes)) {
    meshes.set(name, readMesh(name, mesh, document.attributes, buffer, notShown));
  }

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
