// The demo's web page in a real browser: serves build/web on localhost, opens it in headless
// Chromium (WebGL 2 on SwiftShader, no GPU), presses Start and watches the demo for a few seconds,
// then presses Escape. Prints the page's figures (payload, start-up time, frames per second) and
// every check that failed; exits with 1 when one did.
//
//   node page_test.js --page build/web --out DIR [--chromium /usr/bin/chromium] [--modules DIR]
//
// --modules is the folder whose node_modules holds puppeteer-core (installed by scripts/setup from
// this folder's package-lock.json).
'use strict';

const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const zlib = require('zlib');

function parseArguments(argv) {
  const options = { chromium: '/usr/bin/chromium', modules: __dirname };
  for (let i = 2; i < argv.length; i += 2) {
    const name = argv[i].replace(/^--/, '');
    if (!(name in { page: 1, out: 1, chromium: 1, modules: 1 }) || i + 1 >= argv.length) {
      throw new Error(`unknown or incomplete option ${argv[i]}`);
    }
    options[name] = argv[i + 1];
  }
  if (!options.page || !options.out) throw new Error('--page and --out are required');
  return options;
}

const options = parseArguments(process.argv);
const puppeteer = require(require.resolve('puppeteer-core', { paths: [options.modules] }));

// Every limit of the checks below, in one place.
const limits = {
  payloadBytes: 1024 * 1024,     // the whole page, gzip-compressed
  readyMs: 60000,                // page load to the start button's readiness (SwiftShader is slow)
  watchSeconds: 4,               // audio seconds over which the demo is watched
  waitMs: 60000,                 // the longest wait for anything the page should do
  audioBuffer: 4096,             // frames the page's audio node pulls at a time
  pullTolerance: 0.01,           // frames pulled against the audio context's own clock
  // The song time runs slower than the sound: each 884-frame block (20.045 ms) advances it by
  // the truncated milliseconds of its ticks, 19 or 20. The clock must move at that pace.
  clockPace: [0.90, 1.0],
};

const failures = [];
function check(name, ok, detail) {
  if (!ok) failures.push(`${name}: ${detail}`);
}

function servePage(root) {
  const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.wasm': 'application/wasm' };
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    const file = path.join(root, name === '/' ? 'index.html' : path.normalize(name).replace(/^[/\\]+/, ''));
    if (!file.startsWith(path.resolve(root) + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

function checkPayload(root) {
  const expected = ['index.html', 'vandrix.js', 'vandrix.wasm'];
  const files = fs.readdirSync(root).sort();
  check('page files', JSON.stringify(files) === JSON.stringify(expected),
        `expected ${expected.join(', ')}, found ${files.join(', ')}`);
  let raw = 0;
  let compressed = 0;
  for (const name of files) {
    const bytes = fs.readFileSync(path.join(root, name));
    raw += bytes.length;
    compressed += zlib.gzipSync(bytes, { level: 9 }).length;
  }
  check('payload', compressed < limits.payloadBytes, `${compressed} bytes compressed, limit ${limits.payloadBytes}`);
  return { raw, compressed };
}

// The demo's frame as the page holds it: 512x384 RGBA, bottom row first.
async function readFrame(page) {
  const data = await page.evaluate(() => {
    const pointer = Module._webReadFrame();
    if (!pointer) return null;
    return Array.from(Module.HEAPU8.subarray(pointer, pointer + 512 * 384 * 4));
  });
  return data ? Uint8Array.from(data) : null;
}

function pixel(frame, x, y) {
  const at = (y * 512 + x) * 4;
  return [frame[at], frame[at + 1], frame[at + 2]];
}

// Rows 0-41 and 341-383 (counted upward) are the letterbox bars: black in every frame.
function letterboxIsBlack(frame) {
  for (let y = 0; y < 384; ++y) {
    if (y >= 42 && y < 341) continue;
    for (let x = 0; x < 512; ++x) {
      const [r, g, b] = pixel(frame, x, y);
      if (r || g || b) return `pixel ${x},${y} is ${r},${g},${b}`;
    }
  }
  return '';
}

// Waits for what the page should do; a wait that times out ends the test with what was awaited.
async function waitFor(what, page, predicate, options, ...args) {
  try {
    await page.waitForFunction(predicate, { timeout: limits.waitMs, ...options }, ...args);
  } catch (error) {
    throw new Error(`${what}: ${error.message}`);
  }
}

async function stats(page) {
  return page.evaluate(() => window.vandrixStats());
}

async function main() {
  const root = path.resolve(options.page);
  fs.mkdirSync(options.out, { recursive: true });
  const payload = checkPayload(root);
  const server = await servePage(root);
  const url = `http://127.0.0.1:${server.address().port}/`;
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vandrix-chromium-'));
  const browser = await puppeteer.launch({
    executablePath: options.chromium,
    headless: true,
    userDataDir: profile,
    args: ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
           '--autoplay-policy=no-user-gesture-required', '--disable-background-networking',
           '--disable-component-update', '--no-first-run', '--disable-sync'],
  });
  const figures = { payloadBytes: payload.raw, payloadCompressed: payload.compressed };
  try {
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    page.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()); });
    page.on('requestfailed', (request) => errors.push(`${request.url()} failed`));
    await page.setViewport({ width: 800, height: 760 });
    await page.goto(url, { waitUntil: 'load' });
    await waitFor('the page getting ready', page, () => window.vandrixStats &&
                  ('ready' in window.vandrixStats().times || 'no-webgl2' in window.vandrixStats().times),
                  { timeout: limits.readyMs });
    let s = await stats(page);
    check('WebGL 2', 'ready' in s.times, 'the page found no WebGL 2 context');
    if (!('ready' in s.times)) return figures;
    figures.readyMs = Math.round(s.times.ready);

    const layout = await page.evaluate(() => ({
      title: document.title,
      start: document.getElementById('start').textContent,
      canvas: !!document.querySelector('canvas#canvas'),
      credits: document.getElementById('credits').textContent.trim(),
    }));
    check('title', layout.title === 'Vandrix', `"${layout.title}"`);
    check('start button', layout.start === 'Start', `"${layout.start}"`);
    check('canvas', layout.canvas, 'no canvas');
    check('credits', layout.credits.length > 0, 'empty');

    // Nothing plays before the click.
    s = await stats(page);
    check('before start', s.frames === 0 && s.audio === null, `frames ${s.frames}, audio ${JSON.stringify(s.audio)}`);

    const clickedAt = await page.evaluate(() => performance.now());
    await page.click('#start');
    await waitFor('the first frame', page, () => window.vandrixStats().frames >= 1, { polling: 'raf' });
    figures.firstFrameMs = Math.round((await page.evaluate(() => performance.now())) - clickedAt);

    // Watch from the first audible second on, over several seconds of audio.
    await waitFor('a second of sound', page, () => { const a = window.vandrixStats().audio; return a && a.seconds >= 1; });
    // Reading a frame holds the page's thread for a while: it is done outside the watched span.
    const firstFrame = await readFrame(page);
    const first = await stats(page);
    const firstWall = Date.now();
    await waitFor('the watched seconds of sound', page,
                  (from, span) => { const a = window.vandrixStats().audio; return a && a.seconds >= from + span; },
                  {}, first.audio.seconds, limits.watchSeconds);
    const last = await stats(page);
    const lastWall = Date.now();
    const lastFrame = await readFrame(page);

    const audio = last.audio;
    check('audio rate', audio.rate === 44100, `${audio.rate} Hz`);
    check('audio running', audio.state === 'running', audio.state);
    const seconds = audio.seconds - first.audio.seconds;
    const pulled = audio.pulled - first.audio.pulled;
    // Frames are pulled a buffer at a time, so the two counts may be a buffer or two apart.
    const expectedPull = seconds * 44100;
    check('frames pulled at the audio pace',
          Math.abs(pulled - expectedPull) <= 2 * limits.audioBuffer + limits.pullTolerance * expectedPull,
          `${pulled} frames in ${seconds.toFixed(3)} s of audio (${expectedPull.toFixed(0)} expected)`);
    const late = audio.late - first.audio.late;
    check('no underruns', late === 0, `${late} of ${audio.pulls - first.audio.pulls} buffers filled too late`);
    const clockRatio = (last.clockMs - first.clockMs) / (pulled / 44.1);
    check('clock at the audio pace', clockRatio >= limits.clockPace[0] && clockRatio <= limits.clockPace[1],
          `clock moved ${last.clockMs - first.clockMs} ms over ${(pulled / 44.1).toFixed(0)} ms of audio pulled`);
    check('clock behind the sound pulled', last.clockMs <= audio.pulled / 44.1,
          `clock ${last.clockMs} ms, ${(audio.pulled / 44.1).toFixed(0)} ms pulled`);
    const frames = last.frames - first.frames;
    figures.framesPerSecond = +(frames / ((lastWall - firstWall) / 1000)).toFixed(1);
    check('frames drawn', frames > 0, 'no frame drawn while the music played');

    for (const [name, frame] of [['first frame', firstFrame], ['last frame', lastFrame]]) {
      check(`${name} read`, frame !== null, 'no frame');
      if (!frame) continue;
      const bars = letterboxIsBlack(frame);
      check(`${name} letterbox black`, bars === '', bars);
      const [r, g, b] = pixel(frame, 256, 191);
      check(`${name} picture area drawn`, r + g + b > 0, `centre pixel ${r},${g},${b}`);
    }
    await page.screenshot({ path: path.join(options.out, 'web_page.png') });

    // Another tab in front hides the page: its audio stops, and with it the clock; both go on
    // together when the page is shown again.
    const beforeHiding = await stats(page);
    const other = await browser.newPage();
    await other.bringToFront();
    await waitFor('the sound stopping while hidden', page,
                  () => document.hidden && window.vandrixStats().audio.state === 'suspended', { polling: 100 });
    const hidden = await stats(page);
    // Over a second of the page being hidden, at most the buffer in flight is pulled.
    await waitFor('a second', other, (until) => Date.now() >= until, { polling: 50 }, Date.now() + 1000);
    const stillHidden = await stats(page);
    check('hidden: sound stops', stillHidden.audio.pulled - hidden.audio.pulled <= limits.audioBuffer,
          `${stillHidden.audio.pulled - hidden.audio.pulled} frames pulled while hidden`);
    check('hidden: clock stops', stillHidden.clockMs - hidden.clockMs <= 100,
          `clock moved ${stillHidden.clockMs - hidden.clockMs} ms while hidden`);
    await page.bringToFront();
    await other.close();
    await waitFor('the sound and the clock going on when shown', page,
                  (ms) => { const s = window.vandrixStats(); return s.audio.state === 'running' && s.clockMs > ms + 500; },
                  {}, stillHidden.clockMs);
    const shown = await stats(page);
    check('shown: no underruns', shown.audio.late === beforeHiding.audio.late,
          `${shown.audio.late - beforeHiding.audio.late} buffers filled too late around the pause`);

    // Escape ends the demo: the end card shows, the sound stops, the frames stop.
    await page.keyboard.press('Escape');
    await waitFor('the end after Escape', page, () => window.vandrixStats().ended);
    const ended = await stats(page);
    const endCard = await page.evaluate(() => getComputedStyle(document.getElementById('end')).display);
    check('end card', endCard !== 'none', `display ${endCard}`);
    check('sound closed', ended.audio === null, JSON.stringify(ended.audio));
    const framesAtEnd = ended.frames;
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    check('no frame after the end', (await stats(page)).frames === framesAtEnd, 'frames went on');
    check('page errors', errors.length === 0, errors.join(' | '));
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
  return figures;
}

main().then((figures) => {
  console.log(JSON.stringify(figures));
  for (const failure of failures) console.log(`FAILED ${failure}`);
  process.exit(failures.length ? 1 : 0);
}, (error) => {
  console.log(`FAILED ${error.stack || error}`);
  process.exit(1);
});
