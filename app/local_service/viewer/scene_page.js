// The scene page: the stored package's "main.m3d" and "mesh.bin" drawn with three.js, the
// document's views to choose from (the default first), orbit controls around the view's target.
import * as THREE from 'three';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';
import { SceneError, parseSceneDocument, readScene } from '/viewer/scene_document.js';
import { fetchChecked, markReady, showError } from '/viewer/page_message.js';

const kBackground = 0x2b2f36;
const fileId = location.pathname.split('/')[3];
const base = `/view/scene/${fileId}`;
const entryAddress = (name) => `${base}/entry/${encodeURIComponent(name)}`;

function listNotShown(items) {
  if (items.length === 0) return;
  const section = document.getElementById('notShown');
  const list = section.querySelector('ul');
  for (const item of items) {
    const line = document.createElement('li');
    line.textContent = item;
    list.appendChild(line);
  }
  section.hidden = false;
}

function geometryOf(mesh) {
  const geometry = new THREE.BufferGeometry();
  geometry.setAttribute('position', new THREE.BufferAttribute(mesh.positions, 3));
  if (mesh.normals) geometry.setAttribute('normal', new THREE.BufferAttribute(mesh.normals, 3));
  else geometry.computeVertexNormals();
  if (mesh.uvs) geometry.setAttribute('uv', new THREE.BufferAttribute(mesh.uvs, 2));
  geometry.setIndex(new THREE.BufferAttribute(mesh.indices, 1));
  return geometry;
}

// The textures a package names, each loaded once; one that is missing or unreadable is listed
// and its materials keep their colour.
async function loadTextures(records, entryNames, notShown) {
  const loader = new THREE.TextureLoader();
  const loaded = new Map();
  await Promise.all([...records.values()].map(async (record) => {
    if (!entryNames.has(record.uri)) {
      notShown.push(`Texture "${record.key}": "${record.uri}" is not in the package`);
      return;
    }
    try {
      const texture = await loader.loadAsync(entryAddress(record.uri));
      texture.colorSpace = THREE.SRGBColorSpace;
      loaded.set(record.key, texture);
    } catch (_) {
      notShown.push(`Texture "${record.key}": "${record.uri}" is no picture the browser reads`);
    }
  }));
  return loaded;
}

function materialOf(record, textures, notShown) {
  const material = new THREE.MeshLambertMaterial({ side: THREE.DoubleSide });
  if (!record) {
    material.color.set(0x808080);
    return material;
  }
  material.color.setRGB(record.diffuse[0], record.diffuse[1], record.diffuse[2], THREE.SRGBColorSpace);
  material.opacity = Math.min(1, Math.max(0, record.opacity));
  material.transparent = material.opacity < 1;
  material.depthWrite = !material.transparent;
  if (record.texture) {
    const shared = textures.get(record.texture);
    if (shared) {
      // Each material keeps its own uv transform on a texture shared with others.
      const texture = shared.clone();
      texture.wrapS = texture.wrapT = THREE.RepeatWrapping;
      const [uOffset, vOffset, uTiling, vTiling] = record.uvTransform;
      texture.repeat.set(uTiling, vTiling);
      texture.offset.set(uOffset, vOffset);
      texture.needsUpdate = true;
      material.map = texture;
      // The host's diffuse map replaces the diffuse colour.
      material.color.set(0xffffff);
    } else if (!notShown.some((line) => line.startsWith(`Texture "${record.texture}"`))) {
      notShown.push(`Material "${record.name}": texture "${record.texture}" is not in the document`);
    }
  }
  return material;
}

// Rows: the images of the X, Y and Z axes, then the translation.
function matrixOf(t) {
  return new THREE.Matrix4().set(t[0], t[3], t[6], t[9], t[1], t[4], t[7], t[10], t[2], t[5], t[8], t[11], 0, 0, 0, 1);
}

function buildScene(records, textures) {
  const scene = new THREE.Scene();
  scene.background = new THREE.Color(kBackground);
  const geometries = new Map();
  const materials = new Map();
  for (const node of records.nodes) {
    const mesh = records.meshes.get(node.mesh);
    if (mesh.skip || mesh.indices.length === 0) continue;
    if (!geometries.has(node.mesh)) geometries.set(node.mesh, geometryOf(mesh));
    if (!materials.has(node.material)) {
      materials.set(node.material, materialOf(records.materials.get(node.material), textures, records.notShown));
    }
    const object = new THREE.Mesh(geometries.get(node.mesh), materials.get(node.material));
    object.name = node.name;
    object.matrixAutoUpdate = false;
    object.matrix.copy(matrixOf(node.transform));
    scene.add(object);
  }
  scene.add(new THREE.AmbientLight(0xffffff, 0.7));
  return scene;
}

// The host's field of view spans the picture's width; three.js's spans its height.
function verticalFov(horizontalDegrees, aspect) {
  const half = THREE.MathUtils.degToRad(horizontalDegrees) / 2;
  return THREE.MathUtils.radToDeg(2 * Math.atan(Math.tan(half) / aspect));
}

function frameAll(scene) {
  const box = new THREE.Box3().setFromObject(scene);
  const centre = box.getCenter(new THREE.Vector3());
  const size = box.getSize(new THREE.Vector3()).length() || 100;
  return { name: 'Whole scene', eye: [centre.x + size, centre.y - size, centre.z + size * 0.6],
    direction: new THREE.Vector3(-1, 1, -0.6).normalize().toArray(), fov: 45, distance: size * 1.6 };
}

async function main() {
  const entriesAnswer = await (await fetchChecked(`${base}/entries`, 'The package')).json();
  document.getElementById('title').textContent = entriesAnswer.name || fileId;
  document.title = `${entriesAnswer.name || fileId} - scene package`;
  const entryNames = new Set(entriesAnswer.entries.map((entry) => entry.name));
  for (const required of ['main.m3d', 'mesh.bin']) {
    if (!entryNames.has(required)) throw new SceneError(`The package has no "${required}".`);
  }
  const [text, buffer] = await Promise.all([
    fetchChecked(entryAddress('main.m3d'), '"main.m3d"').then((answer) => answer.text()),
    fetchChecked(entryAddress('mesh.bin'), '"mesh.bin"').then((answer) => answer.arrayBuffer()),
  ]);
  const records = readScene(parseSceneDocument(text), buffer);
  const textures = await loadTextures(records.textures, entryNames, records.notShown);
  const scene = buildScene(records, textures);
  listNotShown(records.notShown);

  const stage = document.getElementById('stage');
  const renderer = new THREE.WebGLRenderer({ antialias: true, preserveDrawingBuffer: true });
  renderer.setPixelRatio(window.devicePixelRatio);
  stage.appendChild(renderer.domElement);
  const camera = new THREE.PerspectiveCamera(45, 1, 1, 100000);
  camera.up.set(0, 0, 1);  // the host's up
  const headlight = new THREE.DirectionalLight(0xffffff, 0.5);
  camera.add(headlight);
  headlight.position.set(0, 0, 0);
  headlight.target.position.set(0, 0, -1);
  camera.add(headlight.target);
  scene.add(camera);
  const controls = new OrbitControls(camera, renderer.domElement);

  const views = records.views.length > 0 ? records.views : [frameAll(scene)];
  if (records.views.length === 0) records.notShown.push('The document has no views: the whole scene is framed');
  let current = views[0];
  const render = () => renderer.render(scene, camera);
  const resize = () => {
    const width = stage.clientWidth || 1, height = stage.clientHeight || 1;
    renderer.setSize(width, height, false);
    camera.aspect = width / height;
    camera.fov = verticalFov(current.fov, camera.aspect);
    camera.updateProjectionMatrix();
    render();
  };
  const show = (view) => {
    current = view;
    const eye = new THREE.Vector3(...view.eye);
    const target = eye.clone().addScaledVector(new THREE.Vector3(...view.direction).normalize(), view.distance);
    camera.position.copy(eye);
    controls.target.copy(target);
    camera.lookAt(target);
    camera.near = Math.max(view.distance / 1000, 0.01);
    camera.far = view.distance * 1000 + 100000;
    controls.update();
    resize();
  };

  const select = document.getElementById('views');
  views.forEach((view, index) => select.add(new Option(view.name, String(index))));
  select.addEventListener('change', () => show(views[Number(select.value)]));
  controls.addEventListener('change', render);
  window.addEventListener('resize', resize);
  show(views[0]);
  markReady();
}

main().catch((error) => {
  showError(error instanceof SceneError || error instanceof Error ? error.message : String(error));
});
