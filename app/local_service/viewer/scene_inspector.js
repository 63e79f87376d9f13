// The scene page's inspector: other materials for the same meshes (wireframe over the shading,
// base colour alone, normals, a UV checker, one texture at a time) and the package's figures.
import * as THREE from 'three';

export const kWireColour = 0x33ccff;
const kUnused = 0x404040;   // surfaces without the texture shown, or without texture coordinates
const kChecker = [[0x1a1a1a, 0xf2f2f2], 8];  // two colours, squares per unit of uv

function checkerTexture() {
  const [[dark, light], squares] = kChecker;
  const size = 8 * squares;
  const data = new Uint8Array(size * size * 4);
  const colour = (value) => [(value >> 16) & 255, (value >> 8) & 255, value & 255, 255];
  for (let y = 0; y < size; ++y) {
    for (let x = 0; x < size; ++x) {
      data.set(colour(((x >> 3) + (y >> 3)) % 2 ? light : dark), 4 * (y * size + x));
    }
  }
  const texture = new THREE.DataTexture(data, size, size);
  texture.wrapS = texture.wrapT = THREE.RepeatWrapping;
  texture.magFilter = THREE.NearestFilter;
  texture.colorSpace = THREE.SRGBColorSpace;
  texture.needsUpdate = true;
  return texture;
}

// World-space normals as colours, so that a direction has the same colour from every view
// (+Z, the host's up, is blue); back faces show the side one sees.
const kNormalShader = {
  vertexShader: `
    varying vec3 vNormal;
    void main() {
      vNormal = normalize(transpose(inverse(mat3(modelMatrix))) * normal);
      gl_Position = projectionMatrix * modelViewMatrix * vec4(position, 1.0);
    }`,
  fragmentShader: `
    varying vec3 vNormal;
    void main() {
      vec3 n = normalize(vNormal) * (gl_FrontFacing ? 1.0 : -1.0);
      gl_FragColor = vec4(n * 0.5 + 0.5, 1.0);
    }`,
};

export class Inspector {
  // meshes: the scene's three.js meshes, each with its final material and `userData.textureKey`.
  constructor(meshes) {
    this.meshes = meshes;
    this.finals = new Map(meshes.map((mesh) => [mesh, mesh.material]));
    this.variants = new Map();
    this.mode = 'final';
    this.wire = new THREE.MeshBasicMaterial({ color: kWireColour, wireframe: true, toneMapped: false });
  }

  // The modes offered: [value, label] pairs; a texture mode for each texture a material shows.
  modes(textureNames) {
    const list = [['final', 'Final'], ['wireframe', 'Wireframe over shading'], ['base', 'Base colour only'],
      ['normals', 'Normals'], ['uv', 'UV checker']];
    for (const [key, label] of textureNames) list.push([`texture:${key}`, `Texture ${label}`]);
    return list;
  }

  variant(mode, final, mesh) {
    const key = `${mode}|${final.uuid}|${mesh.geometry.attributes.uv ? 'uv' : ''}`;
    if (this.variants.has(key)) return this.variants.get(key);
    let material;
    if (mode === 'base') {
      material = new THREE.MeshBasicMaterial({ color: final.color, map: final.map, opacity: final.opacity,
        transparent: final.transparent, depthWrite: final.depthWrite, side: final.side, toneMapped: false });
    } else if (mode === 'normals') {
      material = new THREE.ShaderMaterial({ ...kNormalShader, side: THREE.DoubleSide });
    } else if (mode === 'uv') {
      this.checker = this.checker || checkerTexture();
      material = mesh.geometry.attributes.uv
        ? new THREE.MeshBasicMaterial({ map: this.checker, side: THREE.DoubleSide, toneMapped: false })
        : new THREE.MeshBasicMaterial({ color: kUnused, side: THREE.DoubleSide, toneMapped: false });
    } else if (mode.startsWith('texture:')) {
      const shows = final.map && final.userData.textureKey === mode.slice('texture:'.length);
      material = shows
        ? new THREE.MeshBasicMaterial({ map: final.map, side: THREE.DoubleSide, toneMapped: false })
        : new THREE.MeshBasicMaterial({ color: kUnused, side: THREE.DoubleSide, toneMapped: false });
    }
    this.variants.set(key, material);
    return material;
  }

  // Lit modes keep the final materials; the wireframe pushes their surfaces back a little so
  // that the lines drawn over them win the depth test.
  setMode(mode) {
    this.mode = mode;
    for (const mesh of this.meshes) {
      const final = this.finals.get(mesh);
      mesh.material = mode === 'final' || mode === 'wireframe' ? final : this.variant(mode, final, mesh);
      final.polygonOffset = mode === 'wireframe';
      final.polygonOffsetFactor = 1;
      final.polygonOffsetUnits = 1;
      final.needsUpdate = true;
    }
  }

  get lit() {
    return this.mode === 'final' || this.mode === 'wireframe';
  }

  // After the shaded picture: the lines over it.
  drawOverlay(renderer, scene, camera, helpers) {
    if (this.mode !== 'wireframe') return;
    const autoClear = renderer.autoClear;
    const background = scene.background;
    const shown = helpers.map((helper) => helper.visible);
    helpers.forEach((helper) => { helper.visible = false; });
    renderer.autoClear = false;
    scene.background = null;
    scene.overrideMaterial = this.wire;
    renderer.render(scene, camera);
    scene.overrideMaterial = null;
    scene.background = background;
    renderer.autoClear = autoClear;
    helpers.forEach((helper, index) => { helper.visible = shown[index]; });
  }
}

function sizeText(bytes) {
  if (bytes < 1024) return `${bytes} bytes`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KiB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MiB`;
}

// The figures of what is drawn: instances count as often as they are drawn. `packageBytes`: the
// stored archive's size, as the service reports it.
export function statistics(records, drawnNodes, textures, entries, packageBytes) {
  const meshes = new Set(drawnNodes.map((node) => node.mesh));
  let triangles = 0, vertices = 0;
  for (const node of drawnNodes) {
    const mesh = records.meshes.get(node.mesh);
    triangles += mesh.indices.length / 3;
    vertices += mesh.vertexCount;
  }
  const entrySize = new Map(entries.map((entry) => [entry.name, entry.size]));
  const rows = [
    ['Nodes', String(drawnNodes.length)],
    ['Meshes', String(meshes.size)],
    ['Triangles', String(triangles)],
    ['Vertices', String(vertices)],
    ['Textures', String(textures.size)],
  ];
  for (const [key, texture] of textures) {
    rows.push([`${key}`, `${texture.image.width} × ${texture.image.height}, ${sizeText(entrySize.get(texture.userData.uri) ?? 0)}`]);
  }
  rows.push(['Package', `${entries.length} entries, ${sizeText(packageBytes)}`]);
  return rows;
}
