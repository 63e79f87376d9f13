// The scene page against three.js's own GLTFLoader on the same content, in Debian's Chromium:
// a package of one million triangles in four meshes with four 2048² textures is stored in a
// service of its own and opened in the scene page; the same meshes and pictures written as a GLB
// are opened by a page of GLTFLoader (studio light, ACES, the same canvas) served from here.
// The two pages alternate in one browser, run after run. Printed: the time to the first frame of
// each (navigation to a finished frame), the median frame time while orbiting with the mouse,
// each the minimum over the runs, and "ratio:" our first frame over GLTFLoader's.
//
// node viewer_load.mjs --service BIN [--runs N]
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const { default: puppeteer } = await import(path.join(root, 'tests/browser/node_modules/puppeteer-core/lib/esm/puppeteer/puppeteer-core.js'));
const threeFolder = path.join(root, 'app/local_service/viewer/node_modules/three');
const kChromium = process.env.ORVANE_CHROMIUM || '/usr/bin/chromium';
const kToken = 'bench-token';
const kMeshes = 4;
const kGrid = 354;  // quads per side of each mesh: 4 × 354² × 2 = 1,002,528 triangles
const kTexture = 2048;

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  if (at < 0) {
    if (fallback === undefined) throw new Error(`usage: viewer_load.mjs --service BIN [--runs N] (missing ${name})`);
    return fallback;
  }
  return process.argv[at + 1];
}

function png(width, height, pixel) {
  const chunk = (type, data) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(body));
    return Buffer.concat([length, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const raw = Buffer.alloc(height * (1 + 3 * width));
  for (let y = 0; y < height; ++y) {
    const row = y * (1 + 3 * width);
    for (let x = 0; x < width; ++x) raw.set(pixel(x, y), row + 1 + 3 * x);
  }
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(raw, { level: 6 })), chunk('IEND', Buffer.alloc(0))]);
}

const encodeNormal = (c) => Math.trunc(Math.fround(Math.fround(Math.fround(c + 1) * 65535) * 0.5)) & 0xffff;

// Four rolling height fields side by side, each its own mesh, material and texture.
function content() {
  const side = kGrid + 1, vertexCount = side * side, triangleCount = 2 * kGrid * kGrid;
  const meshes = [];
  for (let m = 0; m < kMeshes; ++m) {
    const positions = new Float32Array(3 * vertexCount), normals = new Float32Array(3 * vertexCount), uvs = new Float32Array(2 * vertexCount);
    const size = 200, x0 = (m % 2) * size - size, y0 = Math.floor(m / 2) * size - size;
    const height = (u, v) => 12 * Math.sin(u * 0.09 + m) * Math.cos(v * 0.07) + 4 * Math.sin(u * 0.5) * Math.sin(v * 0.43);
    for (let j = 0; j < side; ++j) {
      for (let i = 0; i < side; ++i) {
        const v = j * side + i, u = (i / kGrid) * size, w = (j / kGrid) * size;
        positions.set([x0 + u, y0 + w, height(u, w)], 3 * v);
        const dx = (height(u + 0.1, w) - height(u - 0.1, w)) / 0.2, dy = (height(u, w + 0.1) - height(u, w - 0.1)) / 0.2;
        const length = Math.hypot(dx, dy, 1);
        normals.set([-dx / length, -dy / length, 1 / length], 3 * v);
        uvs.set([i / kGrid * 4, j / kGrid * 4], 2 * v);
      }
    }
    const indices = new Uint32Array(3 * triangleCount);
    let k = 0;
    for (let j = 0; j < kGrid; ++j) {
      for (let i = 0; i < kGrid; ++i) {
        const a = j * side + i, b = a + 1, c = a + side, d = c + 1;
        indices.set([a, b, d, a, d, c], k);
        k += 6;
      }
    }
    meshes.push({ positions, normals, uvs, indices });
  }
  const textures = [];
  for (let t = 0; t < kMeshes; ++t) {
    textures.push(png(kTexture, kTexture, (x, y) => {
      const stripe = ((x >> (5 + t)) + (y >> 6)) & 1;
      const grain = (Math.sin(x * 0.37 + y * 0.11 * (t + 1)) * 0.5 + 0.5) * 40;
      return [stripe ? 200 - grain : 90 + grain, 60 + t * 40 + (y & 63), stripe ? 80 + grain : 160 - grain];
    }));
  }
  return { meshes, textures, triangles: kMeshes * triangleCount };
}

// The package as the exporter writes it: interleaved 26-byte vertices, 32-bit indices.
function writePackage(data, folder) {
  const dir = fs.mkdtempSync(path.join(folder, 'package-'));
  const parts = [];
  const document = {
    attributes: { vf30: { primitive: 'triangles', POSITION: { index: 0, size: 3 }, NORMAL: { index: 1, size: 3 }, TEXCOORD_0: { index: 2, size: 2 } } },
    camera: { views: { 'Above_0000': { distance: 420, eye: [0, -420, 300], fov: 50, view: [0, 0.81, -0.58] } } },
    materials: {}, meshes: {}, textures: {},
    scene: { layers: { Workset1: { nodes: {}, visible: true } }, scaling: 1, unit: 'feet' },
    version: '0.5.5',
  };
  let offset = 0;
  data.meshes.forEach((mesh, m) => {
    const count = mesh.positions.length / 3;
    const vertices = Buffer.alloc(26 * count);
    for (let v = 0; v < count; ++v) {
      for (let k = 0; k < 3; ++k) vertices.writeFloatLE(mesh.positions[3 * v + k], 26 * v + 4 * k);
      for (let k = 0; k < 3; ++k) vertices.writeUInt16LE(encodeNormal(mesh.normals[3 * v + k]), 26 * v + 12 + 2 * k);
      for (let k = 0; k < 2; ++k) vertices.writeFloatLE(mesh.uvs[2 * v + k], 26 * v + 18 + 4 * k);
    }
    const indices = Buffer.from(mesh.indices.buffer, mesh.indices.byteOffset, mesh.indices.byteLength);
    const name = `Field_${String(m).padStart(4, '0')}`;
    document.meshes[name] = { attribute: 'vf30', indexType: 'int', vertices: { byteOffset: offset, byteLength: vertices.length },
      indices: { byteOffset: offset + vertices.length, byteLength: indices.length } };
    offset += vertices.length + indices.length;
    parts.push(vertices, indices);
    const texture = `texture_${String(m).padStart(4, '0')}`;
    document.textures[texture] = { format: 'rgb', mipmap: true, repeat: true, uri: `${texture}.png` };
    document.materials[`Ground_${m}`] = { diffuse: [0.6, 0.6, 0.6], diffuseTexture: texture, transparent: 1, uvtransform: [0, 0, 1, 1] };
    document.scene.layers.Workset1.nodes[`${name}_${String(m).padStart(4, '0')}`] = { material: `Ground_${m}`, mesh: name, transform: [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0] };
    fs.writeFileSync(path.join(dir, `${texture}.png`), data.textures[m]);
  });
  fs.writeFileSync(path.join(dir, 'mesh.bin'), Buffer.concat(parts));
  fs.writeFileSync(path.join(dir, 'main.m3d'), JSON.stringify(document));
  const archive = path.join(folder, 'field.m3d');
  execFileSync('zip', ['-q', '-X', '-j', archive, ...fs.readdirSync(dir).map((entry) => path.join(dir, entry))]);
  return fs.readFileSync(archive);
}

// The same meshes and pictures as one GLB: float normals (as the page decodes them), PNGs inside.
function writeGlb(data) {
  const chunks = [];
  let length = 0;
  const view = (bytes, target) => {
    const padding = (4 - (length % 4)) % 4;
    if (padding) { chunks.push(Buffer.alloc(padding)); length += padding; }
    const index = gltf.bufferViews.length;
    gltf.bufferViews.push({ buffer: 0, byteOffset: length, byteLength: bytes.length, ...(target ? { target } : {}) });
    chunks.push(bytes);
    length += bytes.length;
    return index;
  };
  const gltf = { asset: { version: '2.0', generator: 'viewer_load' }, scene: 0, scenes: [{ nodes: [] }], nodes: [], meshes: [],
    accessors: [], bufferViews: [], buffers: [], materials: [], textures: [], images: [], samplers: [{ wrapS: 10497, wrapT: 10497 }] };
  const accessor = (array, type, componentType, target, extra = {}) => {
    const bufferView = view(Buffer.from(array.buffer, array.byteOffset, array.byteLength), target);
    const size = { SCALAR: 1, VEC2: 2, VEC3: 3 }[type];
    gltf.accessors.push({ bufferView, componentType, count: array.length / size, type, ...extra });
    return gltf.accessors.length - 1;
  };
  data.meshes.forEach((mesh, m) => {
    const min = [Infinity, Infinity, Infinity], max = [-Infinity, -Infinity, -Infinity];
    for (let i = 0; i < mesh.positions.length; ++i) {
      min[i % 3] = Math.min(min[i % 3], mesh.positions[i]);
      max[i % 3] = Math.max(max[i % 3], mesh.positions[i]);
    }
    const image = view(data.textures[m]);
    gltf.images.push({ bufferView: image, mimeType: 'image/png' });
    gltf.textures.push({ source: m, sampler: 0 });
    gltf.materials.push({ pbrMetallicRoughness: { baseColorTexture: { index: m }, metallicFactor: 0, roughnessFactor: 0.72 }, doubleSided: true });
    gltf.meshes.push({ primitives: [{ attributes: {
      POSITION: accessor(mesh.positions, 'VEC3', 5126, 34962, { min, max }),
      NORMAL: accessor(mesh.normals, 'VEC3', 5126, 34962),
      TEXCOORD_0: accessor(mesh.uvs, 'VEC2', 5126, 34962),
    }, indices: accessor(mesh.indices, 'SCALAR', 5125, 34963), material: m }] });
    gltf.nodes.push({ mesh: m });
    gltf.scenes[0].nodes.push(m);
  });
  const bin = Buffer.concat(chunks);
  const binPadded = Buffer.concat([bin, Buffer.alloc((4 - (bin.length % 4)) % 4)]);
  gltf.buffers.push({ byteLength: binPadded.length });
  let json = Buffer.from(JSON.stringify(gltf));
  json = Buffer.concat([json, Buffer.alloc((4 - (json.length % 4)) % 4, 0x20)]);
  const header = Buffer.alloc(12);
  header.writeUInt32LE(0x46546c67, 0);
  header.writeUInt32LE(2, 4);
  header.writeUInt32LE(12 + 8 + json.length + 8 + binPadded.length, 8);
  const chunkHeader = (size, type) => { const b = Buffer.alloc(8); b.writeUInt32LE(size, 0); b.writeUInt32LE(type, 4); return b; };
  return Buffer.concat([header, chunkHeader(json.length, 0x4e4f534a), json, chunkHeader(binPadded.length, 0x004e4942), binPadded]);
}

// The peer: what a three.js page does with a GLB, lit and drawn as the scene page draws.
const kPeerPage = `<!DOCTYPE html><html><head><meta charset="utf-8"><style>html,body{margin:0;height:100%}canvas{display:block;width:100%;height:100%}</style>
<script type="importmap">{ "imports": { "three": "/three/build/three.module.min.js", "three/addons/": "/three/examples/jsm/" } }</script>
<script type="module">
import * as THREE from 'three';
import { GLTFLoader } from 'three/addons/loaders/GLTFLoader.js';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';
import { RoomEnvironment } from 'three/addons/environments/RoomEnvironment.js';
const renderer = new THREE.WebGLRenderer({ antialias: true, preserveDrawingBuffer: true });
renderer.setPixelRatio(devicePixelRatio);
renderer.setSize(innerWidth, innerHeight, false);
renderer.toneMapping = THREE.ACESFilmicToneMapping;
document.body.appendChild(renderer.domElement);
const scene = new THREE.Scene();
scene.background = new THREE.Color(0x2b2f36);
const pmrem = new THREE.PMREMGenerator(renderer);
scene.environment = pmrem.fromScene(new RoomEnvironment(), 0.04).texture;
const camera = new THREE.PerspectiveCamera(40, innerWidth / innerHeight, 0.5, 10000);
camera.up.set(0, 0, 1);
camera.position.set(0, -420, 300);
const controls = new OrbitControls(camera, renderer.domElement);
const render = () => renderer.render(scene, camera);
controls.addEventListener('change', render);
const gltf = await new GLTFLoader().loadAsync('/model.glb');
scene.add(gltf.scene);
controls.update();
render();
const gl = renderer.getContext();
gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
performance.mark('orvane:first-frame');
document.body.dataset.state = 'ready';
</script></head><body></body></html>`;

function startPeerServer(glb) {
  const served = new Map([
    ['/peer.html', ['text/html', Buffer.from(kPeerPage)]],
    ['/model.glb', ['model/gltf-binary', glb]],
  ]);
  const server = http.createServer((req, res) => {
    const url = req.url.split('?')[0];
    if (url === '/favicon.ico') { res.writeHead(204); res.end(); return; }
    let answer = served.get(url);
    if (!answer && url.startsWith('/three/') && !url.includes('..')) {
      const file = path.join(threeFolder, url.slice('/three/'.length));
      if (fs.existsSync(file)) answer = ['text/javascript', fs.readFileSync(file)];
    }
    if (!answer) { res.writeHead(404); res.end(); return; }
    // three.js may be kept by the browser, as the service lets it keep its pinned copy.
    const caching = url.startsWith('/three/') ? 'max-age=3600' : 'no-store';
    res.writeHead(200, { 'Content-Type': answer[0], 'Content-Length': answer[1].length, 'Cache-Control': caching });
    res.end(answer[1]);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

async function startService(binary, folder) {
  const tokenFile = path.join(folder, 'token');
  fs.writeFileSync(tokenFile, `${kToken}\n`, { mode: 0o600 });
  const child = spawn(binary, ['--port', '0', '--data', path.join(folder, 'data'), '--token-file', tokenFile], { stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  const address = (await lines.next()).value;
  (async () => { for await (const _ of lines); })();
  assert.match(address ?? '', /^http:\/\/127\.0\.0\.1:\d+$/);
  return { child, address };
}

async function postJson(address, route, body) {
  const answer = await fetch(address + route, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
  assert.ok(answer.ok, `${route}: HTTP ${answer.status}`);
  return answer.json();
}

async function uploadPackage(address, fileName, bytes) {
  const slot = await postJson(address, '/api/upload/token', { uploadToken: kToken, fileName, fileContentType: 'multipart', fileSize: bytes.length });
  assert.equal((await fetch(slot.signedUrl, { method: 'PUT', body: bytes })).status, 200);
  await postJson(address, '/api/upload/success', { uploadToken: kToken, fileId: slot.fileId, fileSpace: bytes.length, fileContentType: 'multipart' });
  return slot.fileId;
}

// One page load: the first frame (from navigation, as the page marks it once the frame is
// finished) and the frame times of a mouse orbit, each move followed by a finished frame.
async function measure(browser, address) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()); });
  await page.setViewport({ width: 800, height: 600 });
  await page.goto(address);
  await page.waitForSelector('body[data-state=ready], body[data-state=error]', { timeout: 600000 });
  assert.equal(await page.evaluate(() => document.body.dataset.state), 'ready', errors.join('\n'));
  const firstFrame = await page.evaluate(() => performance.getEntriesByName('orvane:first-frame')[0].startTime);
  const finish = () => page.evaluate(() => {
    const gl = document.querySelector('canvas').getContext('webgl2');
    gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
  });
  const times = [];
  await page.mouse.move(300, 300);
  await page.mouse.down();
  for (let step = 1; step <= 24; ++step) {
    const start = performance.now();
    await page.mouse.move(300 + step * 12, 300 + (step % 6) * 3);
    await finish();
    times.push(performance.now() - start);
  }
  await page.mouse.up();
  assert.deepEqual(errors, []);
  await page.close();
  times.sort((a, b) => a - b);
  return { firstFrame, orbit: times[Math.floor(times.length / 2)] };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const minimum = (values) => Math.min(...values);

async function main() {
  const service = option('--service');
  const runs = Number(option('--runs', '5'));
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-viewer-load-'));
  let started = Date.now();
  const data = content();
  const archive = writePackage(data, folder);
  const glb = writeGlb(data);
  console.log(`content: ${data.triangles} triangles, ${kMeshes} textures of ${kTexture}²; package ${(archive.length / 1048576).toFixed(1)} MiB, GLB ${(glb.length / 1048576).toFixed(1)} MiB (written in ${Date.now() - started} ms)`);
  const { child, address } = await startService(service, folder);
  const peer = await startPeerServer(glb);
  let browser;
  try {
    const id = await uploadPackage(address, 'field.m3d', archive);
    browser = await puppeteer.launch({
      executablePath: kChromium, headless: false, userDataDir: fs.mkdtempSync(path.join(folder, 'chromium-')),
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
        '--disable-sync', '--no-first-run', '--enable-unsafe-swiftshader'],
    });
    const ours = [], theirs = [];
    // Alternating, so that a busy moment of the machine falls on both.
    for (let run = 0; run < runs; ++run) {
      ours.push(await measure(browser, `${address}/view/scene/${id}`));
      console.log(`run ${run + 1}: scene page ${ours[run].firstFrame.toFixed(0)} ms first frame, ${ours[run].orbit.toFixed(0)} ms a frame`);
      theirs.push(await measure(browser, `http://127.0.0.1:${peer.address().port}/peer.html`));
      console.log(`run ${run + 1}: GLTFLoader ${theirs[run].firstFrame.toFixed(0)} ms first frame, ${theirs[run].orbit.toFixed(0)} ms a frame`);
    }
    // The minimum: the run least disturbed by the machine's other work.
    const first = [minimum(ours.map((r) => r.firstFrame)), minimum(theirs.map((r) => r.firstFrame))];
    const orbit = [minimum(ours.map((r) => r.orbit)), minimum(theirs.map((r) => r.orbit))];
    console.log(`first frame (minimum of ${runs}): scene page ${first[0].toFixed(0)} ms, GLTFLoader ${first[1].toFixed(0)} ms` +
      ` (medians ${median(ours.map((r) => r.firstFrame)).toFixed(0)} and ${median(theirs.map((r) => r.firstFrame)).toFixed(0)} ms)`);
    console.log(`orbit frame (minimum of the runs' medians): scene page ${orbit[0].toFixed(0)} ms, GLTFLoader ${orbit[1].toFixed(0)} ms (the scene page adds ambient occlusion)`);
    console.log(`ratio: ${(first[0] / first[1]).toFixed(2)}`);
  } finally {
    if (browser) await browser.close();
    peer.close();
    child.kill('SIGTERM');
    await new Promise((resolve) => child.once('exit', resolve));
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
