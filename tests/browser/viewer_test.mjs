// The viewer pages of orvane-service in Debian's Chromium (headless, driven by puppeteer-core):
// the example room exported and its panorama published to a service of its own, then the list
// page, the scene page in each of its views, the panorama page in each eye and as anaglyph, and
// damaged packages and assets, whose pages must say what is wrong. Screenshots are kept in --out.
//
// node viewer_test.mjs --service BIN --orvane BIN --room SCENE --out DIR
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import zlib from 'node:zlib';
import puppeteer from 'puppeteer-core';

// A small PNG of one colour, for panoramas whose every face says which it is.
function solidPng(width, height, [r, g, b]) {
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
  header.set([8, 2, 0, 0, 0], 8);  // 8-bit RGB
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: width }, () => [r, g, b]).flat())]);
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(Buffer.concat(Array(height).fill(row)))), chunk('IEND', Buffer.alloc(0))]);
}

// Each face of each eye in its own colour: the left eye red, the right eye blue, and the face
// ahead (+Z) the brightest.
const kFaceNames = ['posx', 'negx', 'posy', 'negy', 'posz', 'negz'];
const kFaceLevels = [200, 160, 120, 80, 255, 40];
const faceColour = (eye, face) => {
  const level = kFaceLevels[kFaceNames.indexOf(face)];
  return eye === 'left' ? [level, 0, 0] : [0, 0, level];
};

function near(actual, expected, tolerance, what) {
  assert.ok(actual.every((value, k) => Math.abs(value - expected[k]) <= tolerance), `${what}: ${actual} is not ${expected}`);
}

// The mean colour of a square of pixels around (x, y).
function patch(picture, x, y, half = 3) {
  const sum = [0, 0, 0];
  let count = 0;
  for (let dy = -half; dy <= half; ++dy) {
    for (let dx = -half; dx <= half; ++dx) {
      picture.at(x + dx, y + dy).forEach((value, k) => { sum[k] += value; });
      ++count;
    }
  }
  return sum.map((value) => value / count);
}

const brightness = ([r, g, b]) => 0.2126 * r + 0.7152 * g + 0.0722 * b;

// How much the brightness changes from one pixel to its right neighbour, on average over a
// rectangle: a smooth shade changes little, speckles of noise change a lot.
function roughness(picture, x0, x1, y0, y1) {
  let sum = 0, count = 0;
  for (let y = y0; y < y1; ++y) {
    for (let x = x0; x < x1; ++x) {
      sum += Math.abs(brightness(picture.at(x, y)) - brightness(picture.at(x + 1, y)));
      ++count;
    }
  }
  return sum / count;
}

const kChromium = process.env.ORVANE_CHROMIUM || '/usr/bin/chromium';
const kBackground = [0x2b, 0x2f, 0x36];  // the scene page's own background
const kToken = 'browser-test-token';

function options() {
  const args = process.argv.slice(2);
  const value = (name) => {
    const at = args.indexOf(name);
    if (at < 0 || at + 1 >= args.length) throw new Error(`usage: viewer_test.mjs --service BIN --orvane BIN --room SCENE --out DIR (missing ${name})`);
    return args[at + 1];
  };
  return { service: value('--service'), orvane: value('--orvane'), room: value('--room'), out: value('--out') };
}

// The service's first line is its base address, the second the list page's.
async function startService(binary, folder) {
  const tokenFile = path.join(folder, 'token');
  fs.writeFileSync(tokenFile, `${kToken}\n`, { mode: 0o600 });
  const child = spawn(binary, ['--port', '0', '--data', path.join(folder, 'data'), '--token-file', tokenFile],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  const address = (await lines.next()).value;
  const viewer = (await lines.next()).value;
  (async () => { for await (const _ of lines); })();  // keep reading so the service never blocks
  assert.match(address ?? '', /^http:\/\/127\.0\.0\.1:\d+$/, 'first line: the base address');
  assert.equal(viewer, `viewer: ${address}/`, 'second line: the list page');
  return { child, address };
}

function publishRoom(opts, address, folder) {
  const env = { ...process.env, TMPDIR: folder, ORVANE_INFO_SERVER: address, ORVANE_TOKEN: kToken };
  const run = (args) => execFileSync(opts.orvane, args, { env, stdio: ['ignore', 'pipe', 'pipe'] }).toString();
  assert.match(run(['export', opts.room]), /Upload succeed!/);
  assert.match(run(['panorama', opts.room, '--size', '256']), /Upload succeed!/);
  return path.join(folder, `${path.basename(opts.room).replace(/\.[^.]*$/, '')}.m3d`);
}

async function postJson(address, route, body) {
  const answer = await fetch(address + route, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
  assert.ok(answer.ok, `${route}: HTTP ${answer.status}`);
  return answer.json();
}

// Through the service's own upload protocol, as the plug-in stores a package.
async function uploadPackage(address, fileName, bytes) {
  const slot = await postJson(address, '/api/upload/token', { uploadToken: kToken, fileName, fileContentType: 'multipart', fileSize: bytes.length });
  assert.equal((await fetch(slot.signedUrl, { method: 'PUT', body: bytes })).status, 200);
  await postJson(address, '/api/upload/success', { uploadToken: kToken, fileId: slot.fileId, fileSpace: bytes.length, fileContentType: 'multipart' });
  return slot.fileId;
}

async function uploadAsset(address, name, files) {
  const ids = [];
  for (const [fileName, bytes] of files) {
    const slot = await postJson(address, '/api/asset/file', { uploadToken: kToken, fileName, fileContentType: 'image/png' });
    assert.equal((await fetch(slot.signedUrl, { method: 'PUT', body: bytes })).status, 200);
    await postJson(address, '/api/asset/file/success', { uploadToken: kToken, fileId: slot.fileId });
    ids.push(slot.fileId);
  }
  return (await postJson(address, '/api/asset/add', { uploadToken: kToken, fileIds: ids, type: '360image', name })).assetId;
}

// The room's package with one change to its document (or none), packed again with zip.
function repacked(archive, folder, name, change) {
  const dir = fs.mkdtempSync(path.join(folder, `${name}-`));
  execFileSync('unzip', ['-q', archive, '-d', dir]);
  change(dir);
  const out = path.join(folder, `${name}.m3d`);
  execFileSync('zip', ['-q', '-X', '-j', out, ...fs.readdirSync(dir).map((entry) => path.join(dir, entry))]);
  return fs.readFileSync(out);
}

function editDocument(dir, edit) {
  const file = path.join(dir, 'main.m3d');
  fs.writeFileSync(file, edit(fs.readFileSync(file, 'utf8')));
}

// A page with its console watched: errors and requests that leave the service fail the test.
async function openPage(browser, origin) {
  const page = await browser.newPage();
  const problems = [];
  page.on('console', (message) => { if (message.type() === 'error') problems.push(`console: ${message.text()}`); });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('request', (request) => {
    const url = request.url();
    if (!url.startsWith(`${origin}/`) && !url.startsWith('data:') && !url.startsWith('blob:')) problems.push(`request outside the service: ${url}`);
  });
  await page.setViewport({ width: 800, height: 600 });
  return { page, problems };
}

async function load(page, address) {
  await page.goto(address);
  await page.waitForSelector('body[data-state=ready], body[data-state=error]', { timeout: 60000 });
  return page.evaluate(() => ({ state: document.body.dataset.state, message: document.getElementById('message').textContent }));
}

// The canvas's pixels as RGBA rows, read back through a 2D canvas (the WebGL canvas keeps its
// drawing buffer for this).
async function canvasPixels(page) {
  const { width, height, data } = await page.evaluate(() => {
    const source = document.querySelector('#stage canvas');
    const copy = document.createElement('canvas');
    copy.width = source.width;
    copy.height = source.height;
    const context = copy.getContext('2d');
    context.drawImage(source, 0, 0);
    const bytes = context.getImageData(0, 0, copy.width, copy.height).data;
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return { width: copy.width, height: copy.height, data: btoa(text) };
  });
  const bytes = Buffer.from(data, 'base64');
  return { width, height, at: (x, y) => [...bytes.subarray(4 * (y * width + x), 4 * (y * width + x) + 3)], data: bytes };
}

function differingShare(a, b) {
  assert.equal(a.data.length, b.data.length);
  let differing = 0;
  for (let i = 0; i < a.data.length; i += 4) {
    if (Math.abs(a.data[i] - b.data[i]) + Math.abs(a.data[i + 1] - b.data[i + 1]) + Math.abs(a.data[i + 2] - b.data[i + 2]) > 24) ++differing;
  }
  return differing / (a.data.length / 4);
}

async function testListPage(browser, address, sceneId, assetId) {
  const { page, problems } = await openPage(browser, address);
  await page.goto(`${address}/`);
  const list = await page.evaluate(() => ({
    links: [...document.querySelectorAll('#stored a')].map((a) => a.getAttribute('href')),
    thumbnails: [...document.querySelectorAll('#stored img.thumbnail')].map((img) => img.complete && img.naturalWidth),
    rows: [...document.querySelectorAll('#stored tr')].map((row) => row.textContent),
  }));
  assert.ok(list.links.includes(`/view/scene/${sceneId}`), list.links.join(' '));
  assert.ok(list.links.includes(`/view/asset/${assetId}`), list.links.join(' '));
  assert.ok(list.thumbnails.length >= 1 && list.thumbnails.every((width) => width > 0), 'the panorama thumbnails load');
  assert.ok(list.rows.some((row) => /room\.scene\.json\.m3d.*KiB.*UTC/.test(row)), list.rows.join('\n'));
  assert.deepEqual(problems, []);
  await page.close();
}

async function testRoom(browser, address, sceneId, out) {
  const { page, problems } = await openPage(browser, address);
  const result = await load(page, `${address}/view/scene/${sceneId}`);
  assert.equal(result.state, 'ready', result.message);
  const views = await page.evaluate(() => [...document.querySelectorAll('#views option')].map((option) => option.textContent));
  assert.deepEqual(views, ['Door Camera_0000', 'Window Camera_0001'], 'the default view first');

  // The default view, "Door Camera": places known from the scene.
  const door = await canvasPixels(page);
  await page.screenshot({ path: path.join(out, 'room-door-camera.png') });
  const [wr, wg, wb] = door.at(100, 100);  // the plaster wall on the left, off-white
  assert.ok(wr > 120 && Math.abs(wr - wg) < 20 && Math.abs(wr - wb) < 30 && wr >= wb, `wall ${[wr, wg, wb]}`);
  const [ar, ag, ab] = door.at(344, 251);  // the apple on the table, red
  assert.ok(ar > 100 && ar > 3 * ag && ar > 3 * ab, `apple ${[ar, ag, ab]}`);
  // The rug's checker texture: red squares and light ones where the flat colour would be all red.
  let red = 0, light = 0;
  for (let x = 330; x < 560; x += 2) {
    const [r, g, b] = door.at(x, 515);
    if (r > 70 && r > 2.5 * g && r > 2.5 * b) ++red;  // ACES tone mapping takes some of the red's saturation
    if (r > 120 && g > 100 && b > 60) ++light;
  }
  assert.ok(red > 10 && light > 10, `rug: ${red} red and ${light} light pixels`);
  const [fr, fg, fb] = door.at(60, 480);  // the oak floor, brown
  assert.ok(fr > fg && fg > fb && fr - fb > 40, `floor ${[fr, fg, fb]}`);
  // The occlusion in the corner of the two walls is a smooth shade, not a band of speckles.
  const corner = roughness(door, 388, 430, 30, 190);
  assert.ok(corner < 0.65, `the wall beside the corner changes by ${corner.toFixed(2)} from pixel to pixel`);

  // Each other view changes the picture.
  for (let index = 1; index < views.length; ++index) {
    await page.select('#views', String(index));
    const other = await canvasPixels(page);
    await page.screenshot({ path: path.join(out, `room-view-${index}.png`) });
    assert.ok(differingShare(door, other) > 0.2, `view ${views[index]} changes the picture`);
  }

  // Orbit controls: zoomed far out, the room is small and the corners show the background.
  await page.select('#views', '0');
  await page.mouse.move(400, 300);
  for (let i = 0; i < 8; ++i) await page.mouse.wheel({ deltaY: 400 });
  await new Promise((resolve) => setTimeout(resolve, 300));
  const far = await canvasPixels(page);
  await page.screenshot({ path: path.join(out, 'room-zoomed-out.png') });
  for (const [x, y] of [[5, 5], [far.width - 5, 5], [5, far.height - 5]]) {
    assert.deepEqual(far.at(x, y), kBackground, `background at ${x}, ${y}`);
  }
  assert.notDeepEqual(far.at(far.width / 2, far.height / 2), kBackground, 'the room in the middle');
  assert.ok(differingShare(door, far) > 0.2, 'zooming out changes the picture');
  assert.deepEqual(problems, []);
  await page.close();
}

async function choose(page, selector, value) {
  await page.select(selector, value);
  return canvasPixels(page);
}

async function setSwitch(page, id, on) {
  await page.evaluate((id, on) => {
    const box = document.getElementById(id);
    if (box.checked !== on) box.click();
  }, id, on);
}

// The rectangle of the pixels that are not the background.
function drawnBounds(picture) {
  let left = picture.width, right = -1, top = picture.height, bottom = -1;
  for (let y = 0; y < picture.height; ++y) {
    for (let x = 0; x < picture.width; ++x) {
      const [r, g, b] = picture.at(x, y);
      if (r === kBackground[0] && g === kBackground[1] && b === kBackground[2]) continue;
      left = Math.min(left, x); right = Math.max(right, x); top = Math.min(top, y); bottom = Math.max(bottom, y);
    }
  }
  return { left, right, top, bottom };
}

// What the inspector's figures must be, counted from the package's own document.
function expectedStatistics(archive) {
  const document = JSON.parse(execFileSync('unzip', ['-p', archive, 'main.m3d']).toString());
  const stride = { vf28: 18, vf30: 26 };
  const width = { byte: 1, short: 2, int: 4 };
  let nodes = 0, triangles = 0, vertices = 0;
  const meshes = new Set();
  for (const layer of Object.values(document.scene.layers)) {
    for (const node of Object.values(layer.nodes)) {
      const mesh = document.meshes[node.mesh];
      ++nodes;
      meshes.add(node.mesh);
      triangles += mesh.indices.byteLength / width[mesh.indexType] / 3;
      vertices += mesh.vertices.byteLength / stride[mesh.attribute];
    }
  }
  return { Nodes: String(nodes), Meshes: String(meshes.size), Triangles: String(triangles), Vertices: String(vertices),
    Textures: String(Object.keys(document.textures).length), textureOrder: Object.keys(document.textures) };
}

// The inspector's shading modes each change the picture where they must; the shadows darken the
// floor under the table and nothing beside it; "Frame all" shows the whole room.
async function testInspector(browser, address, sceneId, archive, out) {
  const { page, problems } = await openPage(browser, address);
  const result = await load(page, `${address}/view/scene/${sceneId}`);
  assert.equal(result.state, 'ready', result.message);
  await page.click('#inspector summary');
  const final = await canvasPixels(page);
  const modes = await page.evaluate(() => [...document.querySelectorAll('#shading option')].map((option) => option.value));
  assert.deepEqual(modes.slice(0, 5), ['final', 'wireframe', 'base', 'normals', 'uv']);

  const wire = [0x33, 0xcc, 0xff];
  const isWire = (colour) => colour.every((value, k) => Math.abs(value - wire[k]) <= 40);
  const countIn = (picture, [x0, y0, x1, y1], test) => {
    let count = 0;
    for (let y = y0; y < y1; y += 2) for (let x = x0; x < x1; x += 2) if (test(picture.at(x, y))) ++count;
    return count;
  };
  const tableTop = [240, 275, 590, 355];
  const checker = [[0x1a, 0x1a, 0x1a], [0xf2, 0xf2, 0xf2]];
  const cases = [
    ['wireframe', 'lines over the table', (p) => {
      assert.equal(countIn(final, tableTop, isWire), 0, 'no wire colour in the final picture');
      assert.ok(countIn(p, tableTop, isWire) > 100, `${countIn(p, tableTop, isWire)} wire pixels on the table`);
    }],
    ['base', 'the plaster wall in its own colour, unlit', (p) => near(patch(p, 100, 100, 2), [239, 233, 223], 3, 'wall')],
    ['normals', 'the floor facing up is blue', (p) => near(patch(p, 60, 480, 2), [128, 128, 255], 3, 'floor normal')],
    ['uv', 'the checker\'s squares on the floor', (p) => {
      let dark = 0, light = 0;
      for (let x = 0; x < 230; x += 2) {
        const colour = p.at(x, 480);
        if (checker[0].every((v, k) => Math.abs(colour[k] - v) <= 6)) ++dark;
        if (checker[1].every((v, k) => Math.abs(colour[k] - v) <= 6)) ++light;
      }
      assert.ok(dark > 10 && light > 10, `floor: ${dark} dark and ${light} light squares' pixels`);
    }],
    ['texture:texture_0002', 'the rug\'s texture alone: the rug in its colours, the wall without it', (p) => {
      near(patch(p, 100, 100, 2), [64, 64, 64], 2, 'wall without the texture');
      let red = 0;
      for (let x = 330; x < 560; x += 2) {
        const [r, g, b] = p.at(x, 515);
        if (r > 100 && r > 3 * g && r > 3 * b) ++red;
      }
      assert.ok(red > 10, `${red} red pixels of the rug texture`);
    }],
  ];
  for (const [mode, what, check] of cases) {
    const picture = await choose(page, '#shading', mode);
    await page.screenshot({ path: path.join(out, `room-${mode.replace(':', '-')}.png`) });
    check(picture);
    assert.ok(differingShare(final, picture) > 0.01, `${mode} changes the picture (${what})`);
  }
  assert.ok(differingShare(final, await choose(page, '#shading', 'final')) < 0.001, 'back to the final picture');

  // Shadows alone (no occlusion): under the table darker, the open floor as it was.
  await setSwitch(page, 'occlusion', false);
  await setSwitch(page, 'shadows', false);
  const bare = await canvasPixels(page);
  await setSwitch(page, 'shadows', true);
  const shadowed = await canvasPixels(page);
  for (const [x, y] of [[420, 420], [480, 450]]) {
    const ratio = brightness(patch(shadowed, x, y)) / brightness(patch(bare, x, y));
    assert.ok(ratio < 0.8, `under the table at ${x}, ${y}: ${ratio.toFixed(2)} of the light without shadows`);
  }
  for (const [x, y] of [[60, 480], [700, 520]]) {
    near(patch(shadowed, x, y), patch(bare, x, y), 2, `the open floor at ${x}, ${y}`);
  }
  // Occlusion darkens corners and contacts, never the background.
  await setSwitch(page, 'occlusion', true);
  const occluded = await canvasPixels(page);
  assert.ok(differingShare(shadowed, occluded) > 0.002, 'the occlusion shows');

  const rows = await page.evaluate(() => Object.fromEntries([...document.querySelectorAll('#statistics tr')]
    .map((row) => [...row.cells].map((cell) => cell.textContent))));
  const { textureOrder, ...expected } = expectedStatistics(archive);
  for (const [name, value] of Object.entries(expected)) assert.equal(rows[name], value, `statistics: ${name}`);
  // In the document's order, not in the order the pictures happened to arrive.
  assert.deepEqual(Object.keys(rows).filter((name) => textureOrder.includes(name)), textureOrder);
  assert.match(rows.texture_0002, /^1024 × 1024, \d+\.\d KiB$/, 'a texture with its size');
  // The stored archive's own size, not the total of what it unpacks to.
  assert.equal(rows.Package, `6 entries, ${(fs.statSync(archive).size / 1024).toFixed(1)} KiB`);

  await page.click('#frameAll');
  const framed = await canvasPixels(page);
  await page.screenshot({ path: path.join(out, 'room-frame-all.png') });
  const bounds = drawnBounds(framed);
  assert.ok(bounds.left > 2 && bounds.top > 2 && bounds.right < framed.width - 3 && bounds.bottom < framed.height - 3,
    `the whole room inside the picture: ${JSON.stringify(bounds)} of ${framed.width} × ${framed.height}`);
  assert.ok(bounds.right - bounds.left > framed.width * 0.5 || bounds.bottom - bounds.top > framed.height * 0.5,
    `the room fills the picture: ${JSON.stringify(bounds)}`);
  assert.equal(await page.$eval('#views', (select) => select.selectedIndex), -1, 'no document view is chosen');
  assert.deepEqual(problems, []);
  await page.close();
}

// A default view whose eye stands inside the table: the page opens with the whole room framed.
async function testOpensFramed(browser, address, insideId) {
  const { page, problems } = await openPage(browser, address);
  const result = await load(page, `${address}/view/scene/${insideId}`);
  assert.equal(result.state, 'ready', result.message);
  const picture = await canvasPixels(page);
  const bounds = drawnBounds(picture);
  assert.ok(bounds.left > 2 && bounds.top > 2 && bounds.right < picture.width - 3 && bounds.bottom < picture.height - 3,
    `the whole room inside the picture: ${JSON.stringify(bounds)}`);
  await page.click('#frameAll');
  assert.ok(differingShare(picture, await canvasPixels(page)) < 0.01, 'the same picture as "Frame all"');
  assert.equal(await page.$eval('#views', (select) => select.selectedIndex), -1);
  const notes = await page.$eval('#notShown', (section) => section.textContent);
  assert.match(notes, /View "Door Camera_0000": its eye stands inside the model/);
  assert.deepEqual(problems, []);
  await page.close();
}

async function testPanorama(browser, address, assetId, out) {
  const { page, problems } = await openPage(browser, address);
  const result = await load(page, `${address}/view/asset/${assetId}`);
  assert.equal(result.state, 'ready', result.message);
  const pictures = {};
  for (const [mode, name] of [['0', 'left'], ['1', 'right'], ['2', 'anaglyph']]) {
    await page.select('#eye', mode);
    pictures[name] = await canvasPixels(page);
    await page.screenshot({ path: path.join(out, `panorama-${name}.png`) });
  }
  const { left, right, anaglyph } = pictures;
  let differing = 0, red = 0, cyan = 0;
  for (let i = 0; i < left.data.length; i += 4) {
    if (Math.abs(left.data[i] - right.data[i]) + Math.abs(left.data[i + 1] - right.data[i + 1]) + Math.abs(left.data[i + 2] - right.data[i + 2]) > 24) ++differing;
    if (Math.abs(anaglyph.data[i] - left.data[i]) <= 2) ++red;
    if (Math.abs(anaglyph.data[i + 1] - right.data[i + 1]) <= 2 && Math.abs(anaglyph.data[i + 2] - right.data[i + 2]) <= 2) ++cyan;
  }
  const pixels = left.data.length / 4;
  assert.ok(differing / pixels > 0.005, `the eyes differ in ${differing} of ${pixels} pixels`);
  assert.ok(red / pixels > 0.99, 'the anaglyph\'s red is the left eye\'s');
  assert.ok(cyan / pixels > 0.99, 'the anaglyph\'s green and blue are the right eye\'s');
  assert.ok(differingShare(anaglyph, left) > 0.001 && differingShare(anaglyph, right) > 0.001, 'the anaglyph is neither eye alone');
  // Dragging turns the view.
  await page.select('#eye', '0');
  await page.mouse.move(400, 300);
  await page.mouse.down();
  await page.mouse.move(600, 250, { steps: 5 });
  await page.mouse.up();
  assert.ok(differingShare(left, await canvasPixels(page)) > 0.2, 'dragging turns the view');
  assert.deepEqual(problems, []);
  await page.close();
}

// The headset's part, played by a test double of WebXR: a session whose two views each get half
// of the canvas (the layer's framebuffer null: the canvas itself), looking ahead.
function installXrDouble() {
  const log = { requested: [], frames: 0 };
  window.xrLog = log;
  const perspective = (aspect, near, far) => {
    const f = 1;  // 90 degrees
    return new Float32Array([f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, (far + near) / (near - far), -1, 0, 0, 2 * far * near / (near - far), 0]);
  };
  const identity = new Float32Array([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]);
  class Layer {
    constructor(session, gl) {
      this.framebuffer = null;
      this.framebufferWidth = gl.drawingBufferWidth;
      this.framebufferHeight = gl.drawingBufferHeight;
    }
    getViewport(view) {
      const half = Math.floor(this.framebufferWidth / 2);
      return { x: view.eye === 'left' ? 0 : half, y: 0, width: half, height: this.framebufferHeight };
    }
  }
  class Session extends EventTarget {
    constructor() {
      super();
      this.renderState = { baseLayer: null, depthNear: 0.1, depthFar: 1000 };
      this.inputSources = [];
      this.visibilityState = 'visible';
      this.environmentBlendMode = 'opaque';
    }
    updateRenderState(state) { Object.assign(this.renderState, state); }
    async requestReferenceSpace(type) { log.space = type; return { type }; }
    requestAnimationFrame(callback) {
      if (this.ended) return 0;
      return window.requestAnimationFrame((time) => {
        const layer = this.renderState.baseLayer;
        const aspect = layer.framebufferWidth / 2 / layer.framebufferHeight;
        const view = (eye) => ({ eye, projectionMatrix: perspective(aspect, 0.1, 1000), transform: { matrix: identity } });
        ++log.frames;
        callback(time, { getViewerPose: () => ({ views: [view('left'), view('right')], transform: { matrix: identity } }) });
      });
    }
    cancelAnimationFrame(id) { window.cancelAnimationFrame(id); }
    async end() {
      this.ended = true;
      this.dispatchEvent(new Event('end'));
    }
  }
  const xr = new EventTarget();
  xr.isSessionSupported = async (mode) => mode === 'immersive-vr';
  xr.requestSession = async (mode) => {
    log.requested.push(mode);
    return new Session();
  };
  Object.defineProperty(Navigator.prototype, 'xr', { get: () => xr, configurable: true });
  window.XRWebGLLayer = Layer;
  WebGL2RenderingContext.prototype.makeXRCompatible = async () => {};
  // A phone's browser that asks before it tells the orientation.
  DeviceOrientationEvent.requestPermission = async () => {
    log.permission = (log.permission || 0) + 1;
    return 'granted';
  };
}

// The panorama of coloured faces: the first view looks ahead from the published viewpoint; both
// stereo layouts and the headset put each eye's faces in its own half; the phone's orientation
// turns the view; the wheel zooms; full screen.
async function testPanoramaModes(browser, address, colouredId, roomId, out) {
  const { page, problems } = await openPage(browser, address);
  await page.evaluateOnNewDocument(installXrDouble);
  const result = await load(page, `${address}/view/asset/${colouredId}`);
  assert.equal(result.state, 'ready', result.message);
  assert.equal(await page.$eval('#viewpoint', (span) => span.textContent), 'Seen from <Door> & "Camera" at (0, -240, 170)');
  const first = await canvasPixels(page);
  const centre = (picture, x0 = 0, y0 = 0, width = picture.width, height = picture.height) =>
    patch(picture, Math.floor(x0 + width / 2), Math.floor(y0 + height / 2), 2);
  near(centre(first), faceColour('left', 'posz'), 1, 'the first view looks ahead');

  const halves = [
    ['3', 'side-by-side', (p) => [centre(p, 0, 0, p.width / 2), centre(p, p.width / 2, 0, p.width / 2)]],
    ['4', 'over-under', (p) => [centre(p, 0, 0, p.width, p.height / 2), centre(p, 0, p.height / 2, p.width, p.height / 2)]],
  ];
  for (const [mode, name, split] of halves) {
    const picture = await choose(page, '#eye', mode);
    await page.screenshot({ path: path.join(out, `panorama-coloured-${name}.png`) });
    const [leftEye, rightEye] = split(picture);
    near(leftEye, faceColour('left', 'posz'), 1, `${name}: the left eye's half`);
    near(rightEye, faceColour('right', 'posz'), 1, `${name}: the right eye's half`);
  }

  // The headset: each eye's camera sees its own layer.
  await page.select('#eye', '0');
  const button = await page.waitForSelector('#stage button');
  assert.equal(await button.evaluate((b) => b.textContent), 'ENTER VR');
  await button.click();
  await page.waitForFunction(() => window.xrLog.frames >= 3, { timeout: 30000 });
  const headset = await canvasPixels(page);
  await page.screenshot({ path: path.join(out, 'panorama-coloured-headset.png') });
  const log = await page.evaluate(() => window.xrLog);
  assert.deepEqual(log.requested, ['immersive-vr']);
  const half = Math.floor(headset.width / 2);
  near(centre(headset, 0, 0, half), faceColour('left', 'posz'), 1, 'the left eye in the headset');
  near(centre(headset, half, 0, half), faceColour('right', 'posz'), 1, 'the right eye in the headset');
  assert.equal(await button.evaluate((b) => b.textContent), 'EXIT VR');
  await button.click();
  await page.waitForFunction(() => document.querySelector('#stage button').textContent === 'ENTER VR');
  near(centre(await canvasPixels(page)), faceColour('left', 'posz'), 1, 'back on the page after the headset');

  // The phone: held upright it looks where the view looked; turned 90 degrees left, at -X.
  await page.click('#orientation');
  assert.equal(await page.evaluate(() => window.xrLog.permission), 1, 'the permission is asked on the click');
  const turn = async (alpha, beta, gamma) => {
    await page.evaluate((alpha, beta, gamma) => window.dispatchEvent(new DeviceOrientationEvent('deviceorientation', { alpha, beta, gamma })), alpha, beta, gamma);
    return canvasPixels(page);
  };
  near(centre(await turn(30, 90, 0)), faceColour('left', 'posz'), 1, 'upright: ahead');
  near(centre(await turn(120, 90, 0)), faceColour('left', 'negx'), 1, 'turned left: -X');
  near(centre(await turn(30, 180, 0)), faceColour('left', 'posy'), 1, 'tilted back: up');
  await page.click('#orientation');  // off: the view stays where the phone left it
  near(centre(await canvasPixels(page)), faceColour('left', 'posy'), 1, 'the view after the orientation');

  await page.click('#fullScreen');
  await page.waitForFunction(() => document.fullscreenElement === document.documentElement, { timeout: 5000 }).catch(async () => {
    throw new Error(`full screen: ${await page.evaluate(() => `${document.fullscreenElement?.id} ${document.getElementById('note').textContent}`)}`);
  });
  await page.click('#fullScreen');
  await page.waitForFunction(() => document.fullscreenElement === null, { timeout: 5000 });
  assert.deepEqual(problems, []);

  // The room: side by side the two halves differ where the eyes do (the table's edge up close).
  const room = await load(page, `${address}/view/asset/${roomId}`);
  assert.equal(room.state, 'ready', room.message);
  const eyes = await choose(page, '#eye', '3');
  await page.screenshot({ path: path.join(out, 'panorama-side-by-side.png') });
  let differing = 0;
  const width = Math.floor(eyes.width / 2);
  for (let y = 0; y < eyes.height; y += 2) {
    for (let x = 0; x < width; x += 2) {
      const a = eyes.at(x, y), b = eyes.at(x + width, y);
      if (Math.abs(a[0] - b[0]) + Math.abs(a[1] - b[1]) + Math.abs(a[2] - b[2]) > 24) ++differing;
    }
  }
  assert.ok(differing / (width * eyes.height / 4) > 0.005, `the halves differ in ${differing} pixels`);
  await choose(page, '#eye', '4');
  await page.screenshot({ path: path.join(out, 'panorama-over-under.png') });
  // The wheel narrows the field of view around the same point.
  const wide = await choose(page, '#eye', '0');
  await page.mouse.move(400, 300);
  await page.mouse.wheel({ deltaY: -500 });
  const zoomed = await canvasPixels(page);
  near(centre(zoomed), centre(wide), 12, 'zooming keeps the middle');
  assert.ok(differingShare(wide, zoomed) > 0.02, 'zooming changes the picture');

  assert.deepEqual(problems, []);
  await page.close();
}

async function testDamaged(browser, address, cases) {
  const { page } = await openPage(browser, address);
  for (const { what, route, message } of cases) {
    const result = await load(page, address + route);
    assert.equal(result.state, 'error', `${what}: the page shows an error`);
    assert.match(result.message, message, what);
  }
  await page.close();
}

async function main() {
  const opts = options();
  fs.mkdirSync(opts.out, { recursive: true });
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-viewer-test-'));
  const { child, address } = await startService(opts.service, folder);
  let browser;
  try {
    const archive = publishRoom(opts, address, folder);
    const listed = await (await fetch(`${address}/`)).text();
    const sceneId = /href="\/view\/scene\/([0-9a-f]+)"/.exec(listed)[1];
    const assetId = /href="\/view\/asset\/([0-9a-f]+)"/.exec(listed)[1];

    const meshBytes = fs.statSync(path.join(folder, 'mesh.bin')).size;
    const wrongOffset = await uploadPackage(address, 'wrong-offset.m3d', repacked(archive, folder, 'wrong-offset', (dir) =>
      editDocument(dir, (text) => {
        const document = JSON.parse(text);
        const first = Object.values(document.meshes)[0];
        first.vertices.byteOffset = meshBytes + 1000;
        return JSON.stringify(document);
      })));
    const badJson = await uploadPackage(address, 'bad-json.m3d', repacked(archive, folder, 'bad-json', (dir) =>
      editDocument(dir, (text) => text.slice(0, text.length / 2))));
    const noBuffer = await uploadPackage(address, 'no-buffer.m3d', repacked(archive, folder, 'no-buffer', (dir) =>
      fs.rmSync(path.join(dir, 'mesh.bin'))));
    const noZip = await uploadPackage(address, 'no-zip.m3d', Buffer.from('<html>not a package</html>'));
    const png = fs.readFileSync(path.join(folder, 'panorama_thumbnail.png'));
    const badDescription = await uploadAsset(address, 'bad description', [['panorama_thumbnail.png', png], ['panorama.json', Buffer.from('{"left-posx": ')]]);
    const inside = await uploadPackage(address, 'inside.m3d', repacked(archive, folder, 'inside', (dir) =>
      editDocument(dir, (text) => {
        const document = JSON.parse(text);
        document.camera.views['Door Camera_0000'].eye = [0, 0, 60];  // under the table top, among its legs
        return JSON.stringify(document);
      })));
    const colouredFiles = [['panorama_thumbnail.png', png]];
    for (const eye of ['left', 'right']) {
      for (const face of kFaceNames) colouredFiles.push([`panorama_${eye}_${face}.png`, solidPng(8, 8, faceColour(eye, face))]);
    }
    // The name as the exporter writes it: inert as HTML, still JSON.
    const colouredDescription = fs.readFileSync(path.join(folder, 'panorama.json'), 'utf8')
      .replace('"Door Camera"', '"\\u003cDoor\\u003e \\u0026 \\"Camera\\""');
    colouredFiles.push(['panorama.json', Buffer.from(colouredDescription)]);
    const coloured = await uploadAsset(address, 'coloured faces', colouredFiles);
    const missingFaces = await uploadAsset(address, 'missing faces', [['panorama_thumbnail.png', png], ['panorama.json', fs.readFileSync(path.join(folder, 'panorama.json'))]]);

    browser = await puppeteer.launch({
      executablePath: kChromium,
      headless: false,  // the flags below say it, as Debian's Chromium wants them
      userDataDir: fs.mkdtempSync(path.join(folder, 'chromium-')),
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
        '--disable-sync', '--no-first-run', '--enable-unsafe-swiftshader'],
    });
    const started = Date.now();
    const timed = async (what, run) => {
      const start = Date.now();
      await run();
      console.log(`${what}: ${Date.now() - start} ms`);
    };
    await timed('list page', () => testListPage(browser, address, sceneId, assetId));
    await timed('room', () => testRoom(browser, address, sceneId, opts.out));
    await timed('inspector', () => testInspector(browser, address, sceneId, archive, opts.out));
    await timed('opens framed', () => testOpensFramed(browser, address, inside));
    await timed('panorama', () => testPanorama(browser, address, assetId, opts.out));
    await timed('panorama modes', () => testPanoramaModes(browser, address, coloured, assetId, opts.out));
    await timed('damaged', () => testDamaged(browser, address, [
      { what: 'a mesh offset past the buffer', route: `/view/scene/${wrongOffset}`, message: new RegExp(`past the end of "mesh.bin" \\(${meshBytes} bytes\\)`) },
      { what: 'a document cut in half', route: `/view/scene/${badJson}`, message: /"main.m3d" is not valid JSON/ },
      { what: 'a package without "mesh.bin"', route: `/view/scene/${noBuffer}`, message: /The package has no "mesh.bin"/ },
      { what: 'a stored object that is no ZIP archive', route: `/view/scene/${noZip}`, message: /not a readable ZIP archive/ },
      { what: 'an unknown package', route: '/view/scene/0123456789abcdef01234567', message: /There is no scene package/ },
      { what: 'a panorama description cut short', route: `/view/asset/${badDescription}`, message: /"panorama.json" is not valid JSON/ },
      { what: 'a panorama without its faces', route: `/view/asset/${missingFaces}`, message: /The panorama has no file "panorama_left_posx.png"/ },
    ]));
    console.log(`in the browser: ${Date.now() - started} ms`);
    // The service is still there after every damaged package.
    assert.equal((await fetch(`${address}/`)).status, 200);
    console.log(`viewer pages passed; screenshots in ${opts.out}`);
  } finally {
    if (browser) await browser.close();
    const ended = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
    child.kill('SIGTERM');
    // A clean stop: a sanitizer's report on the way out makes the status non-zero.
    const { code, signal } = await ended;
    fs.rmSync(folder, { recursive: true, force: true });
    assert.equal(code, 0, `orvane-service ended with ${code ?? signal}`);
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
