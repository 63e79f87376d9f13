// What the panorama page draws with: a box around the viewer for each eye, on its own three.js
// layer (1 left, 2 right: the layers WebXR's eye cameras and three.js's stereo cameras see), one
// box on layer 3 for the red-cyan anaglyph, and the device's orientation as a camera turn.
import * as THREE from 'three';

export const kLeftLayer = 1;
export const kRightLayer = 2;
export const kAnaglyphLayer = 3;

// Each face as the render made it (where it looks, its image's right and up), read back: the
// direction's largest component picks the face, the other two its picture coordinates. The
// render's frame has +Z ahead, +Y up and +X to the right; three.js looks along -Z. Colours stay
// as stored, so the anaglyph mixes the pictures' own values.
const kFragment = `
uniform sampler2D faces[6];
#ifdef ANAGLYPH
uniform sampler2D rightFaces[6];
#endif
varying vec3 vWorld;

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

// Samplers of an array are indexed by constants only, hence a branch per face.
#define FACE(array, face, uv) (face == 0 ? texture2D(array[0], uv).rgb : face == 1 ? texture2D(array[1], uv).rgb : face == 2 ? texture2D(array[2], uv).rgb : face == 3 ? texture2D(array[3], uv).rgb : face == 4 ? texture2D(array[4], uv).rgb : texture2D(array[5], uv).rgb)

void main() {
  vec3 w = normalize(vWorld - cameraPosition);
  vec3 f = faceAndUv(vec3(w.x, w.y, -w.z));
  int face = int(f.x + 0.5);
  vec2 uv = clamp((f.yz + 1.0) * 0.5, 0.0, 1.0);
  vec3 colour = FACE(faces, face, uv);
#ifdef ANAGLYPH
  colour = vec3(colour.r, FACE(rightFaces, face, uv).gb);
#endif
  gl_FragColor = vec4(colour, 1.0);
}
`;

const kVertex = `
varying vec3 vWorld;
void main() {
  vec4 world = modelMatrix * vec4(position, 1.0);
  vWorld = world.xyz;
  gl_Position = projectionMatrix * viewMatrix * world;
}
`;

// The three boxes; `follow(camera)` keeps them around the viewer, wherever a headset puts it.
export function panoramaBoxes(left, right) {
  const geometry = new THREE.BoxGeometry(100, 100, 100);
  const box = (layer, uniforms, defines) => {
    const mesh = new THREE.Mesh(geometry, new THREE.ShaderMaterial({
      uniforms, defines, vertexShader: kVertex, fragmentShader: kFragment, side: THREE.BackSide, depthWrite: false,
    }));
    mesh.layers.set(layer);
    mesh.frustumCulled = false;
    return mesh;
  };
  const group = new THREE.Group();
  group.add(box(kLeftLayer, { faces: { value: left } }, {}));
  group.add(box(kRightLayer, { faces: { value: right } }, {}));
  group.add(box(kAnaglyphLayer, { faces: { value: left }, rightFaces: { value: right } }, { ANAGLYPH: '' }));
  return group;
}

// The device's orientation (degrees, as the event gives them) as a camera quaternion in
// three.js's frame: the screen looking along -Z when the device stands upright facing alpha 0.
// `screenAngle` is the screen's rotation from its natural orientation.
export function orientationQuaternion(alpha, beta, gamma, screenAngle) {
  const degrees = THREE.MathUtils.degToRad;
  const quaternion = new THREE.Quaternion().setFromEuler(new THREE.Euler(degrees(beta), degrees(alpha), -degrees(gamma), 'YXZ'));
  quaternion.multiply(new THREE.Quaternion(-Math.sqrt(0.5), 0, 0, Math.sqrt(0.5)));  // the camera looks out of the screen's back
  quaternion.multiply(new THREE.Quaternion().setFromAxisAngle(new THREE.Vector3(0, 0, 1), -degrees(screenAngle)));
  return quaternion;
}
