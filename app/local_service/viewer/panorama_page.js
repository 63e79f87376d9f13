// The panorama page: the asset's twelve cube faces around the viewer, as the left eye, the right
// eye or a red-cyan anaglyph of both; drag to look around.
import * as THREE from 'three';
import { fetchChecked, markReady, showError } from '/viewer/page_message.js';

const assetId = location.pathname.split('/')[3];
const base = `/view/asset/${assetId}`;
// Strip order of the render: +X, -X, +Y, -Y, +Z, -Z of the camera's frame, +Z ahead, +Y up.
const kFaces = ['posx', 'negx', 'posy', 'negy', 'posz', 'negz'];

// Each face as the render made it (where it looks, its image's right and up), read back: the
// direction's largest component picks the face, the other two its picture coordinates. Colours
// stay as stored, so the anaglyph mixes the pictures' own values.
const kFragment = `
uniform sampler2D leftFaces[6];
uniform sampler2D rightFaces[6];
uniform mat3 look;
uniform vec2 halfExtent;
uniform int mode;
varying vec2 vNdc;

vec3 faceAndUv(vec3 d) {
  vec3 a = abs(d);
  if (a.x >= a.y && a.x >= a.z) {
    return d.x > 0.0 ? vec3(0.0, -d.z / a.x, d.y / a.x) : vec3(1.0, d.z / a.x, d.y / a.x);
  }
  if (a.y >= a.z) {
    return d.y > 0.0 ? vec3(2.0, d.x / a.y, -d.z / a.y) : vec3(3.0, d.x / a.y, d.z / a.y);
  }
  return d.z > 0.0 ? vec3(4.0, d.x / a.z, d.y / a.z) : vec3(5.0, -d.x / a.z, d.y / a.z);
}

// WebGL 1 shaders index an array of samplers only by a constant, hence a branch per face.
vec3 leftColour(int face, vec2 uv) {
  if (face == 0) return texture2D(leftFaces[0], uv).rgb;
  if (face == 1) return texture2D(leftFaces[1], uv).rgb;
  if (face == 2) return texture2D(leftFaces[2], uv).rgb;
  if (face == 3) return texture2D(leftFaces[3], uv).rgb;
  if (face == 4) return texture2D(leftFaces[4], uv).rgb;
  return texture2D(leftFaces[5], uv).rgb;
}

vec3 rightColour(int face, vec2 uv) {
  if (face == 0) return texture2D(rightFaces[0], uv).rgb;
  if (face == 1) return texture2D(rightFaces[1], uv).rgb;
  if (face == 2) return texture2D(rightFaces[2], uv).rgb;
  if (face == 3) return texture2D(rightFaces[3], uv).rgb;
  if (face == 4) return texture2D(rightFaces[4], uv).rgb;
  return texture2D(rightFaces[5], uv).rgb;
}

void main() {
  vec3 d = normalize(look * vec3(vNdc * halfExtent, 1.0));
  vec3 f = faceAndUv(d);
  int face = int(f.x + 0.5);
  vec2 uv = clamp((f.yz + 1.0) * 0.5, 0.0, 1.0);
  vec3 left = leftColour(face, uv);
  vec3 right = rightColour(face, uv);
  vec3 colour = mode == 0 ? left : mode == 1 ? right : vec3(left.r, right.g, right.b);
  gl_FragColor = vec4(colour, 1.0);
}
`;

const kVertex = `
varying vec2 vNdc;
void main() {
  vNdc = position.xy;
  gl_Position = vec4(position.xy, 0.0, 1.0);
}
`;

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
  const eyes = await loadFaces(description, idOf);

  const stage = document.getElementById('stage');
  const renderer = new THREE.WebGLRenderer({ preserveDrawingBuffer: true });
  renderer.setPixelRatio(window.devicePixelRatio);
  stage.appendChild(renderer.domElement);
  const uniforms = {
    leftFaces: { value: eyes.left },
    rightFaces: { value: eyes.right },
    look: { value: new THREE.Matrix3() },
    halfExtent: { value: new THREE.Vector2(1, 1) },
    mode: { value: 0 },
  };
  const quad = new THREE.Mesh(new THREE.PlaneGeometry(2, 2),
    new THREE.ShaderMaterial({ uniforms, vertexShader: kVertex, fragmentShader: kFragment, depthTest: false }));
  quad.frustumCulled = false;
  const scene = new THREE.Scene();
  scene.add(quad);
  const camera = new THREE.Camera();

  const view = { yaw: 0, pitch: 0, fov: 75 };
  const render = () => {
    const width = stage.clientWidth || 1, height = stage.clientHeight || 1;
    renderer.setSize(width, height, false);
    const tanHalf = Math.tan(THREE.MathUtils.degToRad(view.fov) / 2);
    uniforms.halfExtent.value.set(tanHalf * width / height, tanHalf);
    // Turning left is a positive yaw about the frame's up; looking up a positive pitch.
    const turn = new THREE.Matrix4().makeRotationY(-view.yaw).multiply(new THREE.Matrix4().makeRotationX(-view.pitch));
    uniforms.look.value.setFromMatrix4(turn);
    renderer.render(scene, camera);
  };

  let drag = null;
  const canvas = renderer.domElement;
  canvas.addEventListener('pointerdown', (event) => {
    drag = { x: event.clientX, y: event.clientY };
    canvas.setPointerCapture(event.pointerId);
  });
  canvas.addEventListener('pointermove', (event) => {
    if (!drag) return;
    const perPixel = THREE.MathUtils.degToRad(view.fov) / (stage.clientHeight || 1);
    view.yaw += (event.clientX - drag.x) * perPixel;
    view.pitch = Math.max(-1.55, Math.min(1.55, view.pitch + (event.clientY - drag.y) * perPixel));
    drag = { x: event.clientX, y: event.clientY };
    render();
  });
  canvas.addEventListener('pointerup', () => { drag = null; });
  const select = document.getElementById('eye');
  select.addEventListener('change', () => {
    uniforms.mode.value = Number(select.value);
    render();
  });
  window.addEventListener('resize', render);
  render();
  markReady();
}

main().catch((error) => showError(error.message || String(error)));
