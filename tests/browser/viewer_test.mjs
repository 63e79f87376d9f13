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
import puppeteer from 'puppeteer-core';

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
    await timed('panorama', () => testPanorama(browser, address, assetId, opts.out));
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
