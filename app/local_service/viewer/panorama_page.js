// The panorama page: the asset's twelve cube faces around the viewer, as the left eye, the right
// eye, a red-cyan anaglyph, both eyes side by side or over-under, or in a headset through WebXR;
// drag to look around (or turn the phone), the wheel zooms.
import * as THREE from 'three';
import { VRButton } from 'three/addons/webxr/VRButton.js';
import { fetchChecked, markReady, showError } from '/viewer/page_message.js';
import { kAnaglyphLayer, kLeftLayer, kRightLayer, orientationQuaternion, panoramaBoxes } from '/viewer/panorama_view.js';

const assetId = location.pathname.split('/')[3];
const base = `/view/asset/${assetId}`;
// Strip order of the render: +X, -X, +Y, -Y, +Z, -Z of the camera's frame, +Z ahead, +Y up.
const kFaces = ['posx', 'negx', 'posy', 'negy', 'posz', 'negz'];
const kModes = { left: 0, right: 1, anaglyph: 2, sideBySide: 3, overUnder: 4 };

async function loadFaces(description, idOf) {
  const loader = new THREE.TextureLoader();
  const eyes = {};
  for (const eye of ['left', 'right']) {
    eyes[eye] = await Promise.all(kFaces.map(async (face) => {
      const key = `${eye}-${face}`;
      const fileName = description[key];
      if (typeof fileName !== 'string') throw new Error(`"panorama.json" names no file for ${key}.`);
      const id = idOf.get(fileName);
      if (!id) throw new Error(`The panorama has no file "${fileName}" (${key}).`);
      let texture;
      try {
        texture = await loader.loadAsync(`${base}/file/${id}`);
      } catch (_) {
        throw new Error(`"${fileName}" (${key}) is no picture the browser reads.`);
      }
      texture.generateMipmaps = false;
      texture.minFilter = THREE.LinearFilter;
      texture.wrapS = texture.wrapT = THREE.ClampToEdgeWrapping;
      return texture;
    }));
  }
  return eyes;
}

// Where the panorama was taken from, as "panorama.json" says; the first view looks ahead from it.
function viewpointText(camera) {
  if (camera === null || typeof camera !== 'object') return '';
  const name = typeof camera.name === 'string' ? camera.name : '';
  const position = Array.isArray(camera.position) && camera.position.length === 3 && camera.position.every(Number.isFinite)
    ? ` at (${camera.position.map((x) => Math.round(x * 100) / 100).join(', ')})` : '';
  return name || position ? `Seen from ${name || 'a point'}${position}` : '';
}

async function main() {
  const asset = await (await fetchChecked(`${base}/files`, 'The panorama')).json();
  document.getElementById('title').textContent = asset.name || assetId;
  document.title = `${asset.name || assetId} - panorama`;
  const idOf = new Map(asset.files.filter((file) => file.fileName).map((file) => [file.fileName, file.fileId]));
  if (!idOf.has('panorama.json')) throw new Error('The panorama has no "panorama.json".');
  const text = await (await fetchChecked(`${base}/file/${idOf.get('panorama.json')}`, '"panorama.json"')).text();
  let description;
  try {
    description = JSON.parse(text);
  } catch (error) {
    throw new Error(`"panorama.json" is not valid JSON (${error.message}).`);
  }
  if (description === null || typeof description !== 'object') throw new Error('"panorama.json" is not a JSON object.');
  document.getElementById('viewpoint').textContent = viewpointText(description.camera);
  const eyes = await loadFaces(description, idOf);

  const stage = document.getElementById('stage');
  const renderer = new THREE.WebGLRenderer({ preserveDrawingBuffer: true });
  renderer.setPixelRatio(window.devicePixelRatio);
  renderer.xr.enabled = true;
  renderer.xr.setReferenceSpaceType('local');
  stage.appendChild(renderer.domElement);
  const scene = new THREE.Scene();
  const boxes = panoramaBoxes(eyes.left, eyes.right);
  scene.add(boxes);
  const camera = new THREE.PerspectiveCamera(75, 1, 0.1, 1000);
  camera.rotation.order = 'YXZ';

  const view = { yaw: 0, pitch: 0, fov: 75, mode: kModes.left, orientation: null };
  const place = () => {
    if (view.orientation) camera.quaternion.copy(view.orientation);
    else camera.rotation.set(view.pitch, view.yaw, 0, 'YXZ');
    camera.fov = view.fov;
    camera.updateMatrixWorld(true);
    boxes.position.copy(camera.position);
  };
  // One eye (its layer) into a part of the canvas, in CSS pixels from the bottom left.
  const drawEye = (layer, x, y, width, height) => {
    camera.layers.set(layer);
    camera.aspect = width / height;
    camera.updateProjectionMatrix();
    renderer.setViewport(x, y, width, height);
    renderer.setScissor(x, y, width, height);
    renderer.render(scene, camera);
  };
  const render = () => {
    if (renderer.xr.isPresenting) return;
    const width = stage.clientWidth || 1, height = stage.clientHeight || 1;
    renderer.setSize(width, height, false);
    place();
    renderer.setScissorTest(true);
    if (view.mode === kModes.sideBySide) {
      drawEye(kLeftLayer, 0, 0, width / 2, height);
      drawEye(kRightLayer, width / 2, 0, width - width / 2, height);
    } else if (view.mode === kModes.overUnder) {
      drawEye(kLeftLayer, 0, height / 2, width, height - height / 2);
      drawEye(kRightLayer, 0, 0, width, height / 2);
    } else {
      drawEye([kLeftLayer, kRightLayer, kAnaglyphLayer][view.mode], 0, 0, width, height);
    }
    renderer.setScissorTest(false);
  };

  // In a headset the eye cameras add their own layer to the camera's: it keeps only layer 0.
  renderer.xr.addEventListener('sessionstart', () => {
    camera.layers.set(0);
    renderer.setAnimationLoop(() => {
      boxes.position.copy(renderer.xr.getCamera().position);
      renderer.render(scene, camera);
    });
  });
  renderer.xr.addEventListener('sessionend', () => {
    renderer.setAnimationLoop(null);
    render();
  });
  stage.appendChild(VRButton.createButton(renderer));

  let drag = null;
  const canvas = renderer.domElement;
  canvas.addEventListener('pointerdown', (event) => {
    drag = { x: event.clientX, y: event.clientY };
    canvas.setPointerCapture(event.pointerId);
  });
  canvas.addEventListener('pointermove', (event) => {
    if (!drag || view.orientation) return;
    const perPixel = THREE.MathUtils.degToRad(view.fov) / (stage.clientHeight || 1);
    // Turning left is a positive yaw; dragging to the right pulls the picture along.
    view.yaw += (event.clientX - drag.x) * perPixel;
    view.pitch = Math.max(-1.55, Math.min(1.55, view.pitch + (event.clientY - drag.y) * perPixel));
    drag = { x: event.clientX, y: event.clientY };
    render();
  });
  canvas.addEventListener('pointerup', () => { drag = null; });
  canvas.addEventListener('wheel', (event) => {
    event.preventDefault();
    view.fov = Math.max(20, Math.min(110, view.fov * Math.exp(event.deltaY * 0.001)));
    render();
  }, { passive: false });

  const select = document.getElementById('eye');
  select.addEventListener('change', () => {
    view.mode = Number(select.value);
    render();
  });
  document.getElementById('fullScreen').addEventListener('click', () => {
    if (document.fullscreenElement) document.exitFullscreen();
    else document.documentElement.requestFullscreen().catch((error) => showNote(`Full screen was refused (${error.message}).`));
  });
  document.addEventListener('fullscreenchange', render);

  // The heading when the orientation is switched on stays the view's: the first reading sets
  // where the device points as that heading.
  const orientationButton = document.getElementById('orientation');
  let headingOffset = null;
  const onOrientation = (event) => {
    if (event.alpha === null || event.beta === null || event.gamma === null) return;
    if (headingOffset === null) headingOffset = event.alpha - THREE.MathUtils.radToDeg(view.yaw);
    const angle = screen.orientation ? screen.orientation.angle : window.orientation || 0;
    view.orientation = orientationQuaternion(event.alpha - headingOffset, event.beta, event.gamma, angle);
    render();
  };
  orientationButton.addEventListener('click', async () => {
    if (orientationButton.getAttribute('aria-pressed') === 'true') {
      window.removeEventListener('deviceorientation', onOrientation);
      const euler = new THREE.Euler().setFromQuaternion(camera.quaternion, 'YXZ');
      Object.assign(view, { yaw: euler.y, pitch: euler.x, orientation: null });
      headingOffset = null;
      orientationButton.setAttribute('aria-pressed', 'false');
      render();
      return;
    }
    // Some browsers ask the user first; the question must come from the click.
    if (typeof DeviceOrientationEvent !== 'undefined' && typeof DeviceOrientationEvent.requestPermission === 'function') {
      let answer;
      try {
        answer = await DeviceOrientationEvent.requestPermission();
      } catch (error) {
        answer = error.message;
      }
      if (answer !== 'granted') {
        showNote('The browser did not allow the device orientation.');
        return;
      }
    }
    window.addEventListener('deviceorientation', onOrientation);
    orientationButton.setAttribute('aria-pressed', 'true');
  });
  window.addEventListener('resize', render);
  render();
  markReady();
}

function showNote(text) {
  const note = document.getElementById('note');
  note.textContent = text;
  note.hidden = false;
}

main().catch((error) => showError(error.message || String(error)));
