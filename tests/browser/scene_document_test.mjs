// The viewer's reading of "main.m3d" and "mesh.bin", in Node without a browser: the normal
// decoding against the writer's encoding, and the damaged documents the page must name.
import assert from 'node:assert/strict';
import test from 'node:test';
import {
  SceneError, decodeNormalComponent, encodeNormalComponent, parseSceneDocument, readScene,
} from '../../app/local_service/viewer/scene_document.js';

test('normal components decode to values the writer encodes back to the same 16 bits', () => {
  for (let n = 0; n <= 65535; ++n) assert.equal(encodeNormalComponent(decodeNormalComponent(n)), n, `n = ${n}`);
});

test('normal components at the edges and the middle', () => {
  const cases = [[0, -1, 1e-4], [32767, 0, 0], [65535, 1, 0], [49151, 0.5, 1e-4], [16383, -0.5, 1e-4]];
  for (const [stored, expected, tolerance] of cases) {
    assert.ok(Math.abs(decodeNormalComponent(stored) - expected) <= tolerance, `${stored}`);
  }
  assert.deepEqual([0, 0, 1].map(encodeNormalComponent), [32767, 32767, 65535]);
  assert.deepEqual([0, -1, 0].map(encodeNormalComponent), [32767, 0, 32767]);
});

// One triangle per mesh; the second mesh starts at an odd byte, as the format allows.
function buffer({ textured = false, indexType = 'byte' } = {}) {
  const stride = textured ? 26 : 18;
  const width = { byte: 1, short: 2, int: 4 }[indexType];
  const meshBytes = 3 * stride + 3 * width;
  const bytes = new ArrayBuffer(2 * meshBytes);
  const view = new DataView(bytes);
  for (let mesh = 0; mesh < 2; ++mesh) {
    const start = mesh * meshBytes;
    [[0, 0, 0], [1, 0, 0], [0, 1, 0]].forEach((p, v) => {
      const at = start + v * stride;
      p.forEach((c, k) => view.setFloat32(at + 4 * k, c + mesh, true));
      [0, 0, 1].forEach((c, k) => view.setUint16(at + 12 + 2 * k, encodeNormalComponent(c), true));
      if (textured) [p[0], p[1]].forEach((c, k) => view.setFloat32(at + 18 + 4 * k, c, true));
    });
    [0, 1, 2].forEach((index, k) => {
      const at = start + 3 * stride + k * width;
      if (width === 1) view.setUint8(at, index);
      else if (width === 2) view.setUint16(at, index, true);
      else view.setUint32(at, index, true);
    });
  }
  return { bytes, meshBytes, vertexBytes: 3 * stride, indexBytes: 3 * width };
}

function documentFor(b, { textured = false, indexType = 'byte' } = {}) {
  const attribute = textured ? 'vf30' : 'vf28';
  const mesh = (offset) => ({
    attribute, indexType,
    vertices: { byteOffset: offset, byteLength: b.vertexBytes },
    indices: { byteOffset: offset + b.vertexBytes, byteLength: b.indexBytes },
  });
  return {
    attributes: {
      vf28: { primitive: 'triangles', POSITION: { index: 0, size: 3 }, NORMAL: { index: 1, size: 3 } },
      vf30: { primitive: 'triangles', POSITION: { index: 0, size: 3 }, NORMAL: { index: 1, size: 3 }, TEXCOORD_0: { index: 2, size: 2 } },
    },
    camera: { views: {
      'Side_0001': { distance: 10, eye: [0, -10, 0], fov: 45, view: [0, 1, 0] },
      'Front_0000': { distance: 10, eye: [0, 0, 10], fov: 60, view: [0, 0, -1] },
    } },
    materials: { ErrorMaterial: { diffuse: [1, 0, 0], transparent: 1 }, Red_0000: { diffuse: [1, 0, 0], transparent: 0.5 } },
    meshes: { A_0000: mesh(0), B_0001: mesh(b.meshBytes) },
    scene: { layers: { Workset1: { nodes: {
      'One_0000': { material: 'Red_0000', mesh: 'A_0000', transform: [1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 0, 0] },
      'Two_0001': { material: 'Gone_0009', mesh: 'B_0001', transform: [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0] },
      'Three_0002': { material: 'Red_0000', mesh: 'Whole_0003', transform: [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0] },
    }, visible: true } }, scaling: 1, unit: 'feet' },
    version: '0.5.5',
  };
}

test('meshes are read at their offsets with each index width, textured or not', () => {
  for (const indexType of ['byte', 'short', 'int']) {
    for (const textured of [false, true]) {
      const b = buffer({ textured, indexType });
      const records = readScene(documentFor(b, { textured, indexType }), b.bytes);
      const second = records.meshes.get('B_0001');
      assert.deepEqual([...second.positions], [1, 1, 1, 2, 1, 1, 1, 2, 1], `${indexType} ${textured}`);
      assert.deepEqual([...second.normals.slice(0, 3)], [0, 0, 1]);
      assert.deepEqual([...second.indices], [0, 1, 2]);
      assert.equal(second.uvs === null, !textured);
      if (textured) assert.deepEqual([...second.uvs], [0, 0, 1, 0, 0, 1]);
    }
  }
});

test('views come in the order of their counter, the default first; what is not drawn is named', () => {
  const b = buffer();
  const records = readScene(documentFor(b), b.bytes);
  assert.deepEqual(records.views.map((view) => view.name), ['Front_0000', 'Side_0001']);
  assert.deepEqual(records.nodes.map((node) => node.name), ['One_0000', 'Two_0001']);
  assert.ok(records.notShown.some((line) => line.includes('"Whole_0003" is not among')), records.notShown.join('\n'));
  assert.ok(records.notShown.some((line) => line.includes('"Gone_0009" is missing')), records.notShown.join('\n'));
  assert.equal(records.materials.get('Red_0000').opacity, 0.5);
});

test('damaged documents and buffers end in a sentence naming the fault', () => {
  const b = buffer();
  const cases = [
    ['vertices past the buffer', (d) => { d.meshes.B_0001.vertices.byteOffset = 1000; }, /B_0001.*vertices at bytes 1000 to .*past the end of "mesh.bin" \(114 bytes\)/],
    ['indices past the buffer', (d) => { d.meshes.B_0001.indices.byteLength = 300; }, /B_0001.*indices.*past the end/],
    ['an index past the vertices', (d) => { d.meshes.A_0000.vertices.byteLength = 36; }, /index 2 past its 2 vertices/],
    ['an unknown index type', (d) => { d.meshes.A_0000.indexType = 'long'; }, /index type "long"/],
    ['an attribute of unknown bytes', (d) => { d.attributes.vf28.COLOR = { index: 2, size: 4 }; }, /attribute "COLOR"/],
    ['a missing attribute set', (d) => { d.meshes.A_0000.attribute = 'vf99'; }, /"vf99" is missing/],
    ['a partial vertex', (d) => { d.meshes.A_0000.vertices.byteLength = 50; }, /no whole number of 18-byte vertices/],
    ['no offsets', (d) => { delete d.meshes.A_0000.indices; }, /no readable "indices" block/],
  ];
  for (const [what, damage, message] of cases) {
    const d = documentFor(b);
    damage(d);
    assert.throws(() => readScene(d, b.bytes), (error) => error instanceof SceneError && message.test(error.message), what);
  }
});

test('a document that is not the expected JSON is named as such', () => {
  const cases = [['{"meshes": ', /not valid JSON/], ['[1, 2]', /not a JSON object/], ['{"attributes": {}}', /no "materials" object/]];
  for (const [text, message] of cases) {
    assert.throws(() => parseSceneDocument(text), (error) => error instanceof SceneError && message.test(error.message), text);
  }
});
