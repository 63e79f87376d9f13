// The scene page: the stored package's "main.m3d" and "mesh.bin" drawn with three.js in
// physically based materials under a studio environment, grounded by contact shadows and ambient
// occlusion; the document's views to choose from (the default first), "Frame all", orbit controls
// around the view's target, and the inspector.
import * as THREE from 'three';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';
import { SceneError, parseSceneDocument, readLooks, readScene } from '/viewer/scene_document.js';
import { fetchBytes, fetchChecked, markReady, showError } from '/viewer/page_message.js';
import { ContactShadow, ScreenSpaceOcclusion, groundHeight, lightWithStudio, meshBoxes } from '/viewer/scene_look.js';
import { Inspector, statistics } from '/viewer/scene_inspector.js';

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

function showProgress(text, share) {
  const box = document.getElementById('progress');
  box.hidden = false;
  box.querySelector('span').textContent = text;
  box.querySelector('progress').value = share;
}

function megabytes(bytes) {
  return (bytes / (1024 * 1024)).toFixed(1);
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

// A PNG whose pixels carry alpha: its colour type has an alpha channel, or a tRNS chunk comes
// before the image data. That alpha is the material's opacity map.
function pngHasAlpha(bytes) {
  const view = new DataView(bytes);
  if (bytes.byteLength < 33 || view.getUint32(0) !== 0x89504e47) return false;
  const colourType = view.getUint8(25);
  if (colourType === 4 || colourType === 6) return true;
  for (let at = 8; at + 8 <= bytes.byteLength;) {
    const length = view.getUint32(at);
    const type = String.fromCharCode(...new Uint8Array(bytes, at + 4, 4));
    if (type === 'tRNS') return true;
    if (type === 'IDAT') return false;
    at += 12 + length;
  }
  return false;
}

// A texture fetched and decoded off the page's thread; null when the browser cannot read it.
async function loadTexture(uri) {
  try {
    const blob = await (await fetchChecked(entryAddress(uri), `"${uri}"`)).blob();
    const head = await blob.slice(0, 1 << 16).arrayBuffer();
    // ImageBitmaps cannot be flipped on upload: the decoder flips them.
    const bitmap = await createImageBitmap(blob, { imageOrientation: 'flipY', premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
    const texture = new THREE.Texture(bitmap);
    texture.flipY = false;
    texture.colorSpace = THREE.SRGBColorSpace;
    // Floors and grounds seen at a slant stay sharp. A GPU filters so almost for free; software GL
    // pays about a sixth of a frame, small beside the download and decoding of the first one.
    texture.anisotropy = 4;
    texture.userData = { uri, alpha: pngHasAlpha(head) };
    texture.needsUpdate = true;
    return texture;
  } catch (_) {
    return null;
  }
}

// The pictures of the package, requested as soon as its entries are known rather than once the
// document names them: the exporter stores no picture that is not a texture. By entry name.
const kPictureName = /\.(png|jpe?g)$/i;
function startPictureLoads(entryNames) {
  return new Map([...entryNames].filter((name) => kPictureName.test(name)).map((name) => [name, loadTexture(name)]));
}

// The textures a package names, each fetched once; one that is missing or unreadable is listed
// and its materials keep their colour. In the document's order, whichever arrives first.
async function loadTextures(records, entryNames, started, notShown) {
  const loaded = await Promise.all([...records.values()].map(async (record) => {
    if (!entryNames.has(record.uri)) {
      notShown.push(`Texture "${record.key}": "${record.uri}" is not in the package`);
      return null;
    }
    if (!started.has(record.uri)) started.set(record.uri, loadTexture(record.uri));
    const texture = await started.get(record.uri);
    if (!texture) {
      notShown.push(`Texture "${record.key}": "${record.uri}" is no picture the browser reads`);
      return null;
    }
    return [record.key, texture];
  }));
  return new Map(loaded.filter(Boolean));
}

function materialOf(record, textures, notShown) {
  const material = new THREE.MeshStandardMaterial({ side: THREE.DoubleSide, roughness: 0.72, metalness: 0 });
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
      // Each material keeps its own uv transform on a texture shared with others (one upload).
      const texture = shared.clone();
      texture.wrapS = texture.wrapT = THREE.RepeatWrapping;
      const [uOffset, vOffset, uTiling, vTiling] = record.uvTransform;
      texture.repeat.set(uTiling, vTiling);
      texture.offset.set(uOffset, vOffset);
      texture.needsUpdate = true;
      material.map = texture;
      material.userData.textureKey = record.texture;
      // The host's diffuse map replaces the diffuse colour; a PNG's alpha is the opacity map.
      material.color.set(0xffffff);
      if (shared.userData.alpha) material.transparent = true;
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

// `materials`: those of the document's records, made beforehand; missing ones are made here.
function buildModel(records, textures, materials) {
  const model = new THREE.Group();
  const geometries = new Map();
  const drawn = [];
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
    model.add(object);
    drawn.push(node);
  }
  return { model, drawn };
}

// The host's field of view spans the picture's width; three.js's spans its height.
function verticalFov(horizontalDegrees, aspect) {
  const half = THREE.MathUtils.degToRad(horizontalDegrees) / 2;
  return THREE.MathUtils.radToDeg(2 * Math.atan(Math.tan(half) / aspect));
}

// The whole model in view from above at a slant, along the given view's heading: the bounding
// sphere fits the narrower of the two fields of view.
function frameAll(bounds, heading, aspect) {
  const sphere = bounds.getBoundingSphere(new THREE.Sphere());
  const radius = sphere.radius || 100;
  const flat = new THREE.Vector3(heading[0], heading[1], 0);
  if (flat.lengthSq() < 1e-8) flat.set(-1, 1, 0);
  flat.normalize();
  const pitch = THREE.MathUtils.degToRad(50);  // steep enough to see into a room over its walls
  const direction = new THREE.Vector3(flat.x * Math.cos(pitch), flat.y * Math.cos(pitch), -Math.sin(pitch));
  const fov = 45;
  const narrowest = Math.min(THREE.MathUtils.degToRad(fov), THREE.MathUtils.degToRad(verticalFov(fov, aspect)));
  const distance = radius / Math.sin(narrowest / 2) * 1.05;
  const eye = sphere.center.clone().addScaledVector(direction, -distance);
  return { name: 'Whole scene', eye: eye.toArray(), direction: direction.toArray(), fov, distance };
}

// A view whose eye lies inside one of the model's parts (or all but touches one) sees that part
// from within: an imported model's viewport often does. The open space of a room, inside the
// walls' union but in none of them, is a chosen view.
function standsInside(view, boxes, bounds) {
  const margin = bounds.getSize(new THREE.Vector3()).length() * 0.01;
  const eye = new THREE.Vector3(...view.eye);
  return boxes.some(({ box }) => box.clone().expandByScalar(margin).containsPoint(eye));
}

// Uploads the textures and compiles the materials' programs for the scene's light and tone
// mapping, on stand-ins of the meshes, so that the GPU does both while "mesh.bin" is still on its
// way; the first frame then only draws. Resolves once the programs are ready.
function prepareShading(renderer, scene, materials) {
  const standIn = new THREE.BufferGeometry();
  standIn.setAttribute('position', new THREE.BufferAttribute(new Float32Array(9), 3));
  standIn.setAttribute('normal', new THREE.BufferAttribute(new Float32Array(9), 3));
  standIn.setAttribute('uv', new THREE.BufferAttribute(new Float32Array(6), 2));
  const stage = new THREE.Scene();
  for (const material of materials) {
    stage.add(new THREE.Mesh(standIn, material));
    if (material.map) renderer.initTexture(material.map);
  }
  return renderer.compileAsync(stage, new THREE.PerspectiveCamera(), scene).finally(() => standIn.dispose());
}

// Every request goes out at once: the entries, the document and the buffer, then the pictures as
// soon as the entries are listed; the shading is prepared while the buffer still arrives.
async function loadPackage(notShown, renderer, scene) {
  const later = (promise) => {
    promise.catch(() => {});  // awaited below, after the checks that name a damage better
    return promise;
  };
  const listed = later(fetchChecked(`${base}/entries`, 'The package').then((answer) => answer.json()));
  const text = later(fetchChecked(entryAddress('main.m3d'), '"main.m3d"').then((answer) => answer.text()));
  const buffer = later(fetchBytes(entryAddress('mesh.bin'), '"mesh.bin"', (received, total) =>
    showProgress(`Loading the meshes: ${megabytes(received)} of ${megabytes(total)} MiB`, received / total)));

  const entriesAnswer = await listed;
  const entries = entriesAnswer.entries;
  const entryNames = new Set(entries.map((entry) => entry.name));
  const started = startPictureLoads(entryNames);
  document.getElementById('title').textContent = entriesAnswer.name || fileId;
  document.title = `${entriesAnswer.name || fileId} - scene package`;
  for (const required of ['main.m3d', 'mesh.bin']) {
    if (!entryNames.has(required)) throw new SceneError(`The package has no "${required}".`);
  }
  const sceneDocument = parseSceneDocument(await text);
  const looks = readLooks(sceneDocument, notShown);
  const prepared = later(loadTextures(looks.textures, entryNames, started, notShown).then((textures) => {
    const materials = new Map([...looks.materials].map(([name, record]) => [name, materialOf(record, textures, notShown)]));
    return prepareShading(renderer, scene, materials.values()).then(() => ({ textures, materials }));
  }));

  const bytes = await buffer;
  const listedBytes = entries.find((entry) => entry.name === 'mesh.bin').size;
  if (bytes.byteLength !== listedBytes) {
    throw new SceneError(`"mesh.bin" has ${bytes.byteLength} bytes, not the ${listedBytes} the package lists.`);
  }
  showProgress('Reading the meshes', 1);
  const records = readScene(sceneDocument, bytes, looks);
  notShown.push(...records.notShown);
  records.notShown = notShown;
  showProgress('Loading the textures', 1);
  const { textures, materials } = await prepared;
  return { records, textures, materials, entries, packageBytes: entriesAnswer.packageBytes };
}

function fillStatistics(rows) {
  const table = document.getElementById('statistics');
  for (const [name, value] of rows) {
    const row = table.insertRow();
    row.insertCell().textContent = name;
    row.insertCell().textContent = value;
  }
}

async function main() {
  const notShown = [];
  const renderer = new THREE.WebGLRenderer({ antialias: true, preserveDrawingBuffer: true });
  renderer.setPixelRatio(window.devicePixelRatio);
  const scene = new THREE.Scene();
  scene.background = new THREE.Color(kBackground);
  // The GPU makes the studio's light while the package downloads.
  lightWithStudio(renderer, scene);
  const { records, textures, materials, entries, packageBytes } = await loadPackage(notShown, renderer, scene);
  const { model, drawn } = buildModel(records, textures, materials);
  scene.add(model);

  const stage = document.getElementById('stage');
  stage.appendChild(renderer.domElement);
  const camera = new THREE.PerspectiveCamera(45, 1, 1, 100000);
  camera.up.set(0, 0, 1);  // the host's up
  const controls = new OrbitControls(camera, renderer.domElement);

  const parts = meshBoxes(model);
  const bounds = parts.all.isEmpty() ? new THREE.Box3(new THREE.Vector3(-50, -50, 0), new THREE.Vector3(50, 50, 100)) : parts.all;
  const sceneSize = bounds.getSize(new THREE.Vector3()).length();
  const shadow = new ContactShadow(renderer, scene, bounds, groundHeight(parts));
  scene.add(shadow.plane);
  const helpers = [shadow.plane];
  const occlusion = new ScreenSpaceOcclusion(scene, camera, 1, 1, sceneSize);
  const inspector = new Inspector(model.children);
  const settings = { shadows: true, occlusion: true };

  const views = records.views.length > 0 ? records.views : [];
  if (views.length === 0) notShown.push('The document has no views: the whole scene is framed');
  const aspect = () => (stage.clientWidth || 1) / (stage.clientHeight || 1);
  const framed = () => frameAll(bounds, (views[0] || { direction: [-1, 1, -0.6] }).direction, aspect());
  const openFramed = views.length === 0 || standsInside(views[0], parts.boxes, bounds);
  if (views.length > 0 && openFramed) {
    notShown.push(`View "${views[0].name}": its eye stands inside the model, so the page opens with the whole scene framed`);
  }
  listNotShown(notShown);

  let current = null;
  // The grounding's passes (the shadow's view from below, the occlusion's) cost a software GPU
  // as much again as the picture itself: the first frame shows the model lit and textured, and
  // the shadow and the occlusion follow in the next.
  let groundingDue = false;
  const render = () => {
    shadow.plane.visible = settings.shadows && groundingDue && inspector.lit;
    renderer.setRenderTarget(null);
    renderer.render(scene, camera);
    if (settings.occlusion && groundingDue && inspector.lit) occlusion.apply(renderer, helpers);
    inspector.drawOverlay(renderer, scene, camera, helpers);
  };
  const resize = () => {
    const width = stage.clientWidth || 1, height = stage.clientHeight || 1;
    renderer.setSize(width, height, false);
    const pixels = renderer.getDrawingBufferSize(new THREE.Vector2());
    occlusion.setSize(pixels.x, pixels.y);
    camera.aspect = width / height;
    camera.fov = verticalFov(current.fov, camera.aspect);
    camera.updateProjectionMatrix();
    render();
  };
  // Placing the camera makes the controls report a change: one picture per placement.
  let moving = false;
  const show = (view) => {
    current = view;
    const eye = new THREE.Vector3(...view.eye);
    const target = eye.clone().addScaledVector(new THREE.Vector3(...view.direction).normalize(), view.distance);
    camera.position.copy(eye);
    controls.target.copy(target);
    camera.lookAt(target);
    camera.near = Math.max(Math.min(view.distance, sceneSize) / 1000, 0.01);
    camera.far = (view.distance + sceneSize) * 50;
    camera.updateProjectionMatrix();
    moving = true;
    controls.update();
    moving = false;
    resize();
  };

  const select = document.getElementById('views');
  views.forEach((view, index) => select.add(new Option(view.name, String(index))));
  select.addEventListener('change', () => show(views[Number(select.value)]));
  document.getElementById('frameAll').addEventListener('click', () => {
    select.selectedIndex = -1;
    show(framed());
  });
  const shading = document.getElementById('shading');
  const textureNames = [...textures.keys()].filter((key) => model.children.some((mesh) => mesh.material.userData.textureKey === key))
    .map((key) => [key, `${key} (${textures.get(key).userData.uri})`]);
  for (const [value, label] of inspector.modes(textureNames)) shading.add(new Option(label, value));
  shading.addEventListener('change', () => {
    inspector.setMode(shading.value);
    render();
  });
  for (const name of ['shadows', 'occlusion']) {
    const box = document.getElementById(name);
    box.checked = settings[name];
    box.addEventListener('change', () => {
      settings[name] = box.checked;
      render();
    });
  }
  fillStatistics(statistics(records, drawn, textures, entries, packageBytes));
  controls.addEventListener('change', () => { if (!moving) render(); });
  window.addEventListener('resize', resize);

  if (openFramed) {
    select.selectedIndex = -1;
    show(framed());
  } else {
    show(views[0]);
  }
  // A frame is finished, not only queued, once a pixel of it is read.
  const gl = renderer.getContext();
  const finish = () => gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
  finish();
  performance.mark('orvane:first-frame');
  document.getElementById('progress').hidden = true;
  // The browser shows the first frame before the grounded one; the page is ready once it is whole.
  await new Promise((resolve) => setTimeout(resolve, 0));
  shadow.update();
  groundingDue = true;
  render();
  finish();
  markReady();
}

main().catch((error) => {
  document.getElementById('progress').hidden = true;
  showError(error instanceof SceneError || error instanceof Error ? error.message : String(error));
});
