// How the scene page lights and grounds a model: a studio environment for image-based light,
// soft contact shadows on a ground under the model, and ambient occlusion in screen space
// multiplied over the finished picture.
import * as THREE from 'three';
import { RoomEnvironment } from 'three/addons/environments/RoomEnvironment.js';
import { GTAOPass } from 'three/addons/postprocessing/GTAOPass.js';
import { FullScreenQuad } from 'three/addons/postprocessing/Pass.js';
import { HorizontalBlurShader } from 'three/addons/shaders/HorizontalBlurShader.js';
import { VerticalBlurShader } from 'three/addons/shaders/VerticalBlurShader.js';

// The studio is modelled with +Y up; the host's up is +Z.
export function lightWithStudio(renderer, scene) {
  const pmrem = new THREE.PMREMGenerator(renderer);
  const studio = new RoomEnvironment();
  scene.environment = pmrem.fromScene(studio, 0.04).texture;
  scene.environmentRotation.set(Math.PI / 2, 0, 0);
  studio.dispose();
  pmrem.dispose();
  renderer.toneMapping = THREE.ACESFilmicToneMapping;
  renderer.toneMappingExposure = 1;
  renderer.outputColorSpace = THREE.SRGBColorSpace;
}

// The world boxes of the drawn meshes, and their union.
export function meshBoxes(root) {
  const boxes = [];
  root.updateMatrixWorld(true);
  root.traverse((object) => {
    if (!object.isMesh || object.userData.helper) return;
    if (!object.geometry.boundingBox) object.geometry.computeBoundingBox();
    boxes.push({ object, box: object.geometry.boundingBox.clone().applyMatrix4(object.matrixWorld) });
  });
  const all = new THREE.Box3();
  for (const { box } of boxes) all.union(box);
  return { boxes, all };
}

// Where the ground lies: on top of the flat parts at the bottom (a floor, a rug on it), so that
// their shadows fall on what one sees; under the model when nothing lies flat there.
export function groundHeight({ boxes, all }) {
  const size = all.getSize(new THREE.Vector3());
  const flat = Math.max(size.z * 0.03, 1e-6);
  let ground = all.min.z;
  for (const { box } of boxes) {
    const spread = (box.max.x - box.min.x) * (box.max.y - box.min.y);
    if (box.max.z - box.min.z <= flat && box.min.z <= all.min.z + flat && spread >= 0.05 * size.x * size.y) {
      ground = Math.max(ground, box.max.z);
    }
  }
  return ground;
}

// Darkness that falls off with the height above the ground, seen from below through an
// orthographic camera and blurred: the technique of three.js's contact shadow example.
export class ContactShadow {
  constructor(renderer, scene, bounds, ground) {
    this.renderer = renderer;
    this.scene = scene;
    const size = bounds.getSize(new THREE.Vector3());
    const centre = bounds.getCenter(new THREE.Vector3());
    const width = size.x * 1.2 || 1, depth = size.y * 1.2 || 1;
    const slab = Math.max(size.z * 0.45, 1e-3);
    const resolution = 512;
    this.target = new THREE.WebGLRenderTarget(resolution, resolution);
    this.target.texture.generateMipmaps = false;
    this.blurTarget = this.target.clone();

    const material = new THREE.MeshBasicMaterial({
      map: this.target.texture, transparent: true, opacity: 0.9, depthWrite: false, toneMapped: false,
      polygonOffset: true, polygonOffsetFactor: -2, polygonOffsetUnits: -2,
    });
    this.plane = new THREE.Mesh(new THREE.PlaneGeometry(width, depth), material);
    this.plane.position.set(centre.x, centre.y, ground);
    this.plane.renderOrder = 1;
    this.plane.userData.helper = true;
    // Looking up with +Y as its up, the camera's picture runs along -X: the plane turns with it.
    this.plane.scale.x = -1;
    material.side = THREE.DoubleSide;

    // Surfaces lying on the ground itself would darken everything: they start below the near plane.
    this.camera = new THREE.OrthographicCamera(-width / 2, width / 2, depth / 2, -depth / 2, slab * 0.01, slab);
    this.camera.position.set(centre.x, centre.y, ground);
    this.camera.up.set(0, 1, 0);
    this.camera.lookAt(centre.x, centre.y, ground + 1);
    this.camera.updateMatrixWorld(true);

    this.depthMaterial = new THREE.MeshDepthMaterial({ side: THREE.DoubleSide });
    this.depthMaterial.onBeforeCompile = (shader) => {
      shader.fragmentShader = shader.fragmentShader.replace(
        'gl_FragColor = vec4( vec3( 1.0 - fragCoordZ ), opacity );',
        'gl_FragColor = vec4( vec3( 0.0 ), pow( 1.0 - fragCoordZ, 0.8 ) );');
    };
    this.horizontal = new FullScreenQuad(new THREE.ShaderMaterial(HorizontalBlurShader));
    this.vertical = new FullScreenQuad(new THREE.ShaderMaterial(VerticalBlurShader));
    this.blurTexels = 3;
  }

  // The shadow depends on the model alone, not on the view: drawn once.
  update() {
    const { renderer, scene } = this;
    const background = scene.background;
    const clearColour = renderer.getClearColor(new THREE.Color());
    const clearAlpha = renderer.getClearAlpha();
    const toneMapping = renderer.toneMapping;
    scene.background = null;
    scene.overrideMaterial = this.depthMaterial;
    this.plane.visible = false;
    renderer.toneMapping = THREE.NoToneMapping;
    renderer.setClearColor(0x000000, 0);
    renderer.setRenderTarget(this.target);
    renderer.clear();
    renderer.render(scene, this.camera);
    scene.overrideMaterial = null;
    scene.background = background;
    for (let pass = 0; pass < 2; ++pass) {
      this.blur(this.horizontal, this.target, this.blurTarget, this.blurTexels / (pass + 1));
      this.blur(this.vertical, this.blurTarget, this.target, this.blurTexels / (pass + 1));
    }
    renderer.setRenderTarget(null);
    renderer.setClearColor(clearColour, clearAlpha);
    renderer.toneMapping = toneMapping;
  }

  blur(quad, from, to, texels) {
    const uniforms = quad.material.uniforms;
    uniforms.tDiffuse.value = from.texture;
    if (uniforms.h) uniforms.h.value = texels / from.width;
    if (uniforms.v) uniforms.v.value = texels / from.height;
    this.renderer.setRenderTarget(to);
    quad.render(this.renderer);
  }
}

// Ambient occlusion from three.js's GTAO pass, its result multiplied over the picture already on
// the canvas: the background, which has no depth, stays as it is.
export class ScreenSpaceOcclusion {
  constructor(scene, camera, width, height, sceneSize) {
    this.pass = new GTAOPass(scene, camera, width, height);
    this.pass.output = GTAOPass.OUTPUT.Off;
    this.pass.updateGtaoMaterial({ radius: sceneSize * 0.04, distanceExponent: 1.5, thickness: sceneSize * 0.01, scale: 1.2, samples: 8 });
    this.pass.updatePdMaterial({ lumaPhi: 10, depthPhi: 2, normalPhi: 3, radius: 6, rings: 2, samples: 8 });
    // Three directions a pixel, each turned by a noise texture: where the occlusion is partial (a
    // band along every inside corner) the denoiser leaves it speckled. A plain blur of the
    // half-size result makes a shade of it; it crosses edges by a pixel or two of the canvas,
    // which a soft darkening hides.
    this.blurTarget = this.pass.pdRenderTarget.clone();
    this.horizontal = new FullScreenQuad(new THREE.ShaderMaterial(HorizontalBlurShader));
    this.vertical = new FullScreenQuad(new THREE.ShaderMaterial(VerticalBlurShader));
    this.scene = scene;
  }

  // Half the canvas's pixels: the occlusion is smooth, and software renderers draw it in time.
  setSize(width, height) {
    const w = Math.max(1, Math.round(width / 2)), h = Math.max(1, Math.round(height / 2));
    this.pass.setSize(w, h);
    this.blurTarget.setSize(w, h);
  }

  smooth(renderer) {
    const result = this.pass.pdRenderTarget;
    const step = (quad, from, to, uniform) => {
      quad.material.uniforms.tDiffuse.value = from.texture;
      quad.material.uniforms[uniform].value = 1 / (uniform === 'h' ? from.width : from.height);
      renderer.setRenderTarget(to);
      quad.render(renderer);
    };
    step(this.horizontal, result, this.blurTarget, 'h');
    step(this.vertical, this.blurTarget, result, 'v');
  }

  // After the picture is drawn to the canvas; helpers (the shadow's plane) cast no occlusion.
  apply(renderer, helpers) {
    const shown = helpers.map((helper) => helper.visible);
    helpers.forEach((helper) => { helper.visible = false; });
    const toneMapping = renderer.toneMapping;
    renderer.toneMapping = THREE.NoToneMapping;
    this.pass.render(renderer, null, null);
    helpers.forEach((helper, index) => { helper.visible = shown[index]; });
    this.smooth(renderer);
    renderer.setRenderTarget(null);
    const blend = this.pass.blendMaterial;
    blend.uniforms.tDiffuse.value = this.pass.pdRenderTarget.texture;
    blend.uniforms.intensity.value = 1;
    this.pass.renderPass(renderer, blend, null);
    renderer.toneMapping = toneMapping;
  }
}
