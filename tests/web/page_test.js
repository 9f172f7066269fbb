// The demo's web page in a real browser: serves build/web on localhost, opens it in headless
// Chromium (WebGL 2 on SwiftShader, no GPU), presses Start and watches the demo for a few seconds,
// drives its controls at three desktop sizes, then presses Escape and Replay; then opens the page
// again: in a browser without WebAudio, where the demo plays silent on the page's clock; on a phone
// held upright and sideways, from a link to a moment; with an audio context at 48000 Hz, with and
// without AudioWorklet, where the sound is resampled; and with its vandrix.wasm missing or damaged.
// Prints the page's figures (payload, start-up time, frames per second, the silent clock's pace,
// the sound's level) and every check that failed; exits with 1 when one did.
//
//   node page_test.js --page build/web --out DIR [--chromium /usr/bin/chromium] [--modules DIR]
//                     [--reference DIR --times T1,T2...]
//
// --modules is the folder whose node_modules holds puppeteer-core (installed by scripts/setup from
// this folder's package-lock.json). --reference is the folder of the native frames (native_<T>.rgba,
// 512x384 RGBA, bottom row first) that the page's frames at demo times T are held against.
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
    if (!(name in { page: 1, out: 1, chromium: 1, modules: 1, reference: 1, times: 1 }) || i + 1 >= argv.length) {
      throw new Error(`unknown or incomplete option ${argv[i]}`);
    }
    options[name] = argv[i + 1];
  }
  if (!options.page || !options.out) throw new Error('--page and --out are required');
  if (!options.reference !== !options.times) throw new Error('--reference and --times go together');
  return options;
}

const options = parseArguments(process.argv);
const puppeteer = require(require.resolve('puppeteer-core', { paths: [options.modules] }));

// Every limit of the checks below, in one place.
const limits = {
  payloadBytes: 1024 * 1024,     // the whole page, gzip-compressed
  readyMs: 90000,                // page load to the start button's readiness, in one browser
  launchMs: 120000,              // the browser's start, with its first caches
  watchSeconds: 4,               // audio seconds over which the demo is watched
  waitMs: 60000,                 // the longest wait for anything the page should do
  audioBuffer: 4096,             // frames the audio may still play and report once paused (the fallback's buffer)
  pullTolerance: 0.01,           // frames pulled against the audio context's own clock
  // The song time runs slower than the sound: each 884-frame block (20.045 ms) advances it by
  // the truncated milliseconds of its ticks, 19 or 20. The clock must move at that pace.
  clockPace: [0.90, 1.0],
  sceneColours: 64,              // distinct colours at least in a drawn picture area
  sceneChange: 2000,             // picture-area pixels at least that change over the watched seconds
  // The page's frame against the native one at the same demo time: SwiftShader against llvmpipe
  // (measured: mean 0.04 and 0.03, 99.9th percentile 4 and 1). The two rasterise a few polygon
  // edge pixels differently, so the largest difference of any pixel is reported, not judged.
  agreement: { mean: 0.2, p999: 12 },
  // A seek lands on the first 884-frame block at the asked time or after it.
  seekBlock: 0.021,
  jumpSeconds: 5,                // Left and Right
  demoSeconds: 224,              // the scrub bar's whole length
  stillFrames: 15,               // frames drawn over which a paused clock must stay (and a second)
  pausedDriftMs: 4096 / 44.1 + 21, // what a paused clock may still move: a buffer in flight and a block
  // Without WebAudio the clock is held against the page's own time, read right after a frame: it
  // may seem ahead of that time by its step (a block) and the frame's lag behind the device.
  silentSlackMs: 150,
  hiddenSeconds: 1,              // how long a playing page is hidden
  // What the audio played: its RMS over the watched seconds (measured: 0.03 in the first seconds,
  // 0.11 from 1:35 on; silence is 0).
  soundRms: 0.01,
  linkSlack: 2,                  // seconds a linked moment may have played on before it is read
};

// The screens the page must fit with its controls: desktops and a phone held both ways.
const desktopViewports = [{ width: 1280, height: 720 }, { width: 1024, height: 768 }, { width: 1366, height: 768 }];
const phone = { isMobile: true, hasTouch: true, deviceScaleFactor: 2 };
const phoneViewports = [{ width: 390, height: 844, ...phone }, { width: 844, height: 390, ...phone }];

// The status line's keys, on every page.
const keysText = /Space pauses, Left and Right jump 5 seconds, Home starts again, Escape ends the demo, F puts it full screen\./;

const failures = [];
function check(name, ok, detail) {
  if (!ok) failures.push(`${name}: ${detail}`);
}

// Serves the page; under /missing-wasm/ without its vandrix.wasm, under /damaged-wasm/ with only
// the first half of it, and under /flaky-wasm/ without it until the page is loaded a second time.
function servePage(root) {
  const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.wasm': 'application/wasm' };
  let flakyPages = 0;
  const server = http.createServer((request, response) => {
    let name = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    const fault = /^\/(missing|damaged|flaky)-wasm\//.exec(name);
    if (fault) name = name.slice(fault[0].length - 1);
    const file = path.join(root, name === '/' ? 'index.html' : path.normalize(name).replace(/^[/\\]+/, ''));
    const wasm = path.basename(file) === 'vandrix.wasm';
    if (fault && fault[1] === 'flaky' && name === '/') ++flakyPages;
    const refused = fault && wasm && (fault[1] === 'missing' || (fault[1] === 'flaky' && flakyPages < 2));
    if (refused || !file.startsWith(path.resolve(root) + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    if (fault && wasm && fault[1] === 'damaged') {
      const bytes = fs.readFileSync(file);
      response.end(bytes.subarray(0, bytes.length >> 1));
      return;
    }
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

// The page's frame at demo time t (the demo's own time now when t is null), drawn by the page's
// renderer at 512x384: RGBA, bottom row first.
async function frameAt(page, t) {
  const data = await page.evaluate((time) => {
    const pointer = Module._webFrameAt(time === null ? Module._webDemoTime() : time);
    if (!pointer) return null;
    let text = '';
    const bytes = Module.HEAPU8.subarray(pointer, pointer + 512 * 384 * 4);
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }, t);
  return data ? new Uint8Array(Buffer.from(data, 'base64')) : null;
}

// A 512x384 RGBA frame, bottom row first, as a PNG file.
function writePng(file, frame) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc(body), body.length + 4);
    return out;
  };
  const rows = Buffer.alloc(384 * (1 + 512 * 4));
  for (let y = 0; y < 384; ++y) {
    const from = (383 - y) * 512 * 4;
    rows[y * (1 + 512 * 4)] = 0;
    Buffer.from(frame.buffer, frame.byteOffset + from, 512 * 4).copy(rows, y * (1 + 512 * 4) + 1);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(512, 0);
  header.writeUInt32BE(384, 4);
  header.set([8, 6, 0, 0, 0], 8);
  fs.writeFileSync(file, Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header),
                                        chunk('IDAT', zlib.deflateSync(rows)), chunk('IEND', Buffer.alloc(0))]));
}

// How far two frames are apart, as the renderer tests measure it: the mean absolute difference
// of the RGB channels, the largest channel difference of a pixel at the 99.9th percentile, and
// the largest of all.
function difference(a, b) {
  const perPixel = new Int32Array(a.length / 4);
  let total = 0;
  for (let i = 0; i < perPixel.length; ++i) {
    let worst = 0;
    for (let c = 0; c < 3; ++c) {
      const d = Math.abs(a[4 * i + c] - b[4 * i + c]);
      total += d;
      if (d > worst) worst = d;
    }
    perPixel[i] = worst;
  }
  perPixel.sort();
  return { mean: total / (perPixel.length * 3), p999: perPixel[Math.floor(perPixel.length * 999 / 1000)],
           largest: perPixel[perPixel.length - 1] };
}

// The colours of the picture area (rows 42-340): how many differ, and how many pixels differ from
// the same place in another frame.
function pictureColours(frame) {
  const colours = new Set();
  for (let y = 42; y < 341; ++y) {
    for (let x = 0; x < 512; ++x) {
      const at = (y * 512 + x) * 4;
      colours.add((frame[at] << 16) | (frame[at + 1] << 8) | frame[at + 2]);
    }
  }
  return colours.size;
}
function picturePixelsChanged(a, b) {
  let changed = 0;
  for (let at = 42 * 512 * 4; at < 341 * 512 * 4; at += 4) {
    if (a[at] !== b[at] || a[at + 1] !== b[at + 1] || a[at + 2] !== b[at + 2]) ++changed;
  }
  return changed;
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

// What the canvas shows: read right after the page's own frame callback has drawn, before the
// browser takes the drawing buffer away. The bars above and below the picture area (laid out as the
// shader renderer lays out a frame of the canvas's size) must be black, the area itself drawn.
async function canvasLook(page) {
  return page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => {
    const canvas = Module.canvas;
    const w = canvas.width;
    const h = canvas.height;
    const copy = document.createElement('canvas');
    copy.width = w;
    copy.height = h;
    const context = copy.getContext('2d');
    context.drawImage(canvas, 0, 0);
    const pixels = context.getImageData(0, 0, w, h).data;
    const scale = Math.min(w / 512, h / 299);
    const areaHeight = Math.min(h, Math.round(299 * scale));
    const top = Math.floor((h - areaHeight) / 2);  // rows from the top edge
    let barPixelsLit = 0;
    const colours = new Set();
    for (let y = 0; y < h; ++y) {
      const inBar = y < top - 1 || y > top + areaHeight;
      const inArea = y > top + 1 && y < top + areaHeight - 2;
      if (!inBar && !inArea) continue;
      for (let x = 0; x < w; ++x) {
        const at = (y * w + x) * 4;
        if (inBar && (pixels[at] || pixels[at + 1] || pixels[at + 2])) ++barPixelsLit;
        if (inArea) colours.add((pixels[at] << 16) | (pixels[at + 1] << 8) | pixels[at + 2]);
      }
    }
    resolve({ width: w, height: h, barRows: h - areaHeight, barPixelsLit, colours: colours.size });
  })));
}

async function stats(page) {
  return page.evaluate(() => window.vandrixStats());
}

// The stats read right after the page has drawn a frame (and moved the clock on), with the page's
// own time then. Only while the page is shown.
async function statsAfterFrame(page) {
  return page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => {
    resolve({ ...window.vandrixStats(), now: performance.now() });
  })));
}

async function statusText(page) {
  return page.evaluate(() => document.getElementById('status').textContent.replace(/\s+/g, ' ').trim());
}

// Another tab in front hides the page, for `ms` milliseconds at least once hidden; then the page is
// in front again.
async function hidePage(page, browser, ms = 0) {
  const other = await browser.newPage();
  await other.bringToFront();
  await waitFor('the page hidden', page, () => document.hidden, { polling: 100 });
  if (ms > 0) await waitFor('the page hidden a while', other, (until) => Date.now() >= until, { polling: 50 }, Date.now() + ms);
  await page.bringToFront();
  await other.close();
  await waitFor('the page shown', page, () => !document.hidden, { polling: 50 });
}

// Escape ends the demo: the end card shows and the frames stop. The stats at the end.
async function pressEscape(page, name) {
  await page.keyboard.press('Escape');
  await waitFor(`${name}the end after Escape`, page, () => window.vandrixStats().ended);
  const ended = await stats(page);
  const endCard = await page.evaluate(() => getComputedStyle(document.getElementById('end')).display);
  check(`${name}end card`, endCard !== 'none', `display ${endCard}`);
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  check(`${name}no frame after the end`, (await stats(page)).frames === ended.frames, 'frames went on');
  return ended;
}

// The playback controls: Space pauses and resumes, Left and Right jump, Home restarts, the scrub
// bar seeks where it is clicked or dragged to and shows where the demo is; a pause holds while the
// page is hidden and shown again. Seeks are judged on the demo times the page itself reports
// before and after each one (its seek hook), so the load on the machine does not blur them.
async function waitForSeek(page, what, count) {
  await waitFor(what, page, (n) => window.vandrixStats().seeks.count > n, { polling: 50 }, count);
  return stats(page);
}

async function pressForSeek(page, key) {
  const count = (await stats(page)).seeks.count;
  await page.keyboard.press(key);
  return waitForSeek(page, `the seek after ${key}`, count);
}

// The sound's context follows the pause; on the silent page (no WebAudio) there is none.
async function waitForPause(page, paused) {
  await waitFor(paused ? 'the pause' : 'the resume', page,
                (p) => {
                  const s = window.vandrixStats();
                  return s.paused === p && (s.audio ? s.audio.state === (p ? 'suspended' : 'running') : 'silent' in s.times);
                },
                { polling: 50 }, paused);
  return stats(page);
}

// The page drawing on for a while (frames and at least a second): the stats before and after.
// The first are read once a frame has been drawn since the call: the silent page's clock moves in
// frames, and may still catch up with a pause made since the last one.
async function watchAWhile(page) {
  const called = await stats(page);
  await waitFor('a frame drawn', page, (frames) => window.vandrixStats().frames > frames, { polling: 20 }, called.frames);
  const before = await stats(page);
  await waitFor('frames drawn over a second', page,
                (frames, until) => window.vandrixStats().frames >= frames && Date.now() >= until,
                { polling: 50 }, before.frames + limits.stillFrames, Date.now() + 1000);
  return [before, await stats(page)];
}

// The clock stood still over the while: the page drew, the sound pulled nothing (the silent page
// has no sound to pull).
function checkStill(name, [before, after]) {
  const silent = 'silent' in after.times;
  check(`${name}: clock stands`, after.clockMs - before.clockMs <= limits.pausedDriftMs,
        `clock moved ${after.clockMs - before.clockMs} ms over ${after.frames - before.frames} frames`);
  if (!silent) {
    check(`${name}: sound stands`, after.audio.total - before.audio.total <= limits.audioBuffer,
          `${after.audio.total - before.audio.total} frames pulled`);
  }
  check(`${name}: still paused`, after.paused && (silent || after.audio.state === 'suspended'),
        `paused ${after.paused}, audio ${silent ? 'none' : after.audio.state}`);
}

// The seek the page last made took the demo from `from` by `by` seconds (to `to` when given).
function checkSeek(name, s, { by = null, to = null }) {
  const last = s.seeks.last;
  const target = to !== null ? to : last.from + by;
  const landed = last.to - Math.max(0, target);
  // Paused, the demo stays where the seek took it.
  check(name, landed >= -0.001 && landed < limits.seekBlock && (!s.paused || Math.abs(s.demoTime - last.to) < limits.seekBlock),
        `from ${last.from.toFixed(3)} s to ${last.to.toFixed(3)} s (asked ${target.toFixed(3)} s), demo time now ${s.demoTime.toFixed(3)} s`);
}

// Where the scrub bar shows the demo, in seconds, read with the demo time after a display refresh.
async function scrubShows(page) {
  return page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => {
    const bar = document.getElementById('scrub').getBoundingClientRect();
    const fill = document.getElementById('scrub-fill').getBoundingClientRect();
    resolve({ shown: fill.width / bar.width * 224, time: Module._webDemoTime(),
              valueNow: Number(document.getElementById('scrub').getAttribute('aria-valuenow')),
              text: document.getElementById('position').textContent });
  })));
}

// The canvas as the page shows it: RGBA, bottom row first, as the native frames are.
async function canvasPixels(page) {
  const data = await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => {
    const canvas = Module.canvas;
    const copy = document.createElement('canvas');
    copy.width = canvas.width;
    copy.height = canvas.height;
    const context = copy.getContext('2d');
    context.drawImage(canvas, 0, 0);
    const pixels = context.getImageData(0, 0, canvas.width, canvas.height).data;
    const rowBytes = canvas.width * 4;
    const flipped = new Uint8Array(pixels.length);
    for (let y = 0; y < canvas.height; ++y) {
      flipped.set(pixels.subarray(y * rowBytes, (y + 1) * rowBytes), (canvas.height - 1 - y) * rowBytes);
    }
    let text = '';
    for (let i = 0; i < flipped.length; i += 0x8000) text += String.fromCharCode.apply(null, flipped.subarray(i, i + 0x8000));
    resolve({ width: canvas.width, height: canvas.height, data: btoa(text) });
  })));
  return { width: data.width, height: data.height, pixels: new Uint8Array(Buffer.from(data.data, 'base64')) };
}

async function checkPlaybackControls(page, browser, figures) {
  const seekMs = [];
  const noteSeek = (s) => seekMs.push([s.seeks.last.to, s.seeks.last.ms]);

  // The keys are kept from the page: no scrolling, no focused button pressed.
  await page.evaluate(() => {
    window.keysSeen = [];
    for (const type of ['keydown', 'keyup']) {
      window.addEventListener(type, (event) => window.keysSeen.push(`${type} ${event.key} ${event.defaultPrevented}`));
    }
  });

  // Right while playing: both ends of the jump are the page's own readings at the key.
  let s = await pressForSeek(page, 'ArrowRight');
  noteSeek(s);
  checkSeek('Right while playing jumps 5 s', s, { by: limits.jumpSeconds });
  check('Right while playing plays on', !s.paused, 'paused');

  // Space pauses: the clock and the sound stand while the page draws on.
  await page.keyboard.press('Space');
  const paused = await waitForPause(page, true);
  const still = await watchAWhile(page);
  checkStill('Space', still);
  const text = await scrubShows(page);
  check('pause shown', /paused/.test(text.text), `"${text.text}"`);

  // Space again: the sound goes on from the frame it stopped at (the device's position was held,
  // not restarted) and the clock with it, at the audio's pace.
  await page.keyboard.press('Space');
  await waitForPause(page, false);
  await waitFor('the clock going on after the pause', page,
                (ms) => window.vandrixStats().clockMs > ms + 500, { polling: 50 }, still[1].clockMs);
  const resumed = await stats(page);
  const pulledSince = resumed.audio.total - still[1].audio.total;
  check('resume from the same frame', resumed.audio.pulled - still[1].audio.pulled === pulledSince,
        `position moved ${resumed.audio.pulled - still[1].audio.pulled} frames, ${pulledSince} pulled`);
  const clockSince = resumed.clockMs - still[1].clockMs;
  check('resume: clock at the sound pulled',
        clockSince <= pulledSince / 44.1 + 21 && clockSince >= limits.clockPace[0] * pulledSince / 44.1 - 21,
        `clock moved ${clockSince} ms over ${(pulledSince / 44.1).toFixed(0)} ms of sound pulled since the pause`);
  check('pause: nothing pulled', still[1].audio.total - paused.audio.total <= limits.audioBuffer,
        `${still[1].audio.total - paused.audio.total} frames pulled while paused`);

  // Paused from here on: every seek lands exactly, and the pause holds through it.
  await page.keyboard.press('Space');
  await waitForPause(page, true);
  for (const [key, move] of [['ArrowRight', { by: limits.jumpSeconds }], ['ArrowLeft', { by: -limits.jumpSeconds }],
                             ['ArrowLeft', { by: -limits.jumpSeconds }], ['Home', { to: 0 }]]) {
    s = await pressForSeek(page, key);
    noteSeek(s);
    checkSeek(`${key} while paused`, s, move);
    check(`${key} keeps the pause`, s.paused, 'not paused');
  }
  checkStill('paused after the seeks', await watchAWhile(page));

  // A focused button does not act on Space; the keys taken scroll nothing.
  await page.focus('#fullscreen');
  await page.keyboard.press('Space');
  await waitForPause(page, false);
  await page.keyboard.press('Space');
  await waitForPause(page, true);
  const keys = await page.evaluate(() => ({ seen: window.keysSeen, full: document.fullscreenElement !== null, y: window.scrollY }));
  const kept = keys.seen.filter((k) => / (ArrowRight|ArrowLeft|Home| ) /.test(k) && !k.startsWith('keyup Arrow') && !k.startsWith('keyup Home'));
  check('keys kept from the page', kept.length >= 12 && kept.every((k) => k.endsWith('true')),
        kept.filter((k) => !k.endsWith('true')).join(', ') || `${kept.length} key events seen`);
  check('Space on a focused button', !keys.full, 'the full screen button was pressed');
  check('no scrolling', keys.y === 0, `scrolled to ${keys.y}`);

  // The scrub bar: under the canvas, thin, as wide as it; a click at x% seeks to x% of 224 s.
  const layout = await page.evaluate(() => {
    const box = (id) => { const r = document.getElementById(id).getBoundingClientRect(); return { x: r.x, y: r.y, width: r.width, height: r.height }; };
    const bar = document.getElementById('scrub');
    return { stage: box('stage'), scrub: box('scrub'), role: bar.getAttribute('role'), tabIndex: bar.tabIndex,
             visible: getComputedStyle(bar).visibility };
  });
  const bar = layout.scrub;
  check('scrub bar under the canvas',
        bar.y >= layout.stage.y + layout.stage.height && bar.y - (layout.stage.y + layout.stage.height) <= 8 &&
        bar.height <= 16 && Math.abs(bar.width - layout.stage.width) < 1 && layout.visible === 'visible',
        `bar ${JSON.stringify(bar)}, canvas box ${JSON.stringify(layout.stage)}, ${layout.visible}`);
  check('scrub bar for the keyboard', layout.role === 'slider' && layout.tabIndex === 0,
        `role ${layout.role}, tab index ${layout.tabIndex}`);
  const pixelSeconds = limits.demoSeconds / bar.width;
  for (const fraction of [0.25, 0.5, 0.8]) {
    const count = (await stats(page)).seeks.count;
    await page.mouse.click(bar.x + bar.width * fraction, bar.y + bar.height / 2);
    s = await waitForSeek(page, `the seek after a click at ${fraction * 100}%`, count);
    noteSeek(s);
    const want = fraction * limits.demoSeconds;
    check(`click at ${fraction * 100}% of the bar`, Math.abs(s.seeks.last.to - want) <= pixelSeconds + limits.seekBlock && s.paused,
          `landed at ${s.seeks.last.to.toFixed(3)} s, ${want.toFixed(3)} s asked, paused ${s.paused}`);
    await waitFor('the bar following the seek', page,
                  () => Number(document.getElementById('scrub').getAttribute('aria-valuenow')) === Math.floor(Module._webDemoTime()),
                  { polling: 50 });
    const shown = await scrubShows(page);
    check(`bar shows the time after a click at ${fraction * 100}%`, Math.abs(shown.shown - shown.time) <= pixelSeconds,
          `bar at ${shown.shown.toFixed(2)} s, demo at ${shown.time.toFixed(3)} s`);
  }
  // The keyboard on the focused bar: Right jumps as anywhere.
  await page.focus('#scrub');
  s = await pressForSeek(page, 'ArrowRight');
  checkSeek('Right on the focused bar', s, { by: limits.jumpSeconds });

  // A drag seeks along and ends where the pointer is let go.
  const dragCount = (await stats(page)).seeks.count;
  await page.mouse.move(bar.x + bar.width * 0.3, bar.y + bar.height / 2);
  await page.mouse.down();
  await page.mouse.move(bar.x + bar.width * 0.6, bar.y + bar.height / 2, { steps: 8 });
  await page.mouse.up();
  await waitFor('the drag\'s last seek', page,
                (n, want, slack) => { const s = window.vandrixStats(); return s.seeks.count > n + 1 && Math.abs(s.demoTime - want) <= slack; },
                { polling: 50 }, dragCount, 0.6 * limits.demoSeconds, pixelSeconds + limits.seekBlock);
  s = await stats(page);
  check('drag on the bar', s.paused && Math.abs(s.demoTime - 0.6 * limits.demoSeconds) <= pixelSeconds + limits.seekBlock,
        `demo at ${s.demoTime.toFixed(3)} s after ${s.seeks.count - dragCount} seeks, paused ${s.paused}`);
  checkStill('paused after the bar', await watchAWhile(page));

  // Playing, the bar follows the clock.
  await page.keyboard.press('Space');
  await waitForPause(page, false);
  const playFrom = (await stats(page)).demoTime;
  await waitFor('two seconds of the demo', page, (t) => window.vandrixStats().demoTime >= t + 2, { polling: 50 }, playFrom);
  const following = await scrubShows(page);
  // The bar is set at each display refresh from the demo time: a frame late at most.
  check('bar follows the clock', following.shown >= playFrom + 1.5 && Math.abs(following.shown - following.time) <= 0.5,
        `bar at ${following.shown.toFixed(2)} s, demo at ${following.time.toFixed(3)} s, played from ${playFrom.toFixed(3)} s`);

  // A seek while paused shows the frame of the new time: the page's seeks to the native frames'
  // times land on the demo time the native seek lands on, and the canvas, laid out at 512x384,
  // shows what the native renderer draws there.
  await page.keyboard.press('Space');
  await waitForPause(page, true);
  if (options.times) {
    await page.evaluate(() => { document.getElementById('stage').style.width = '512px'; });
    await waitFor('the canvas at 512x384', page, () => Module.canvas.width === 512 && Module.canvas.height === 384, { polling: 50 });
    for (const time of options.times.split(',')) {
      const landed = Number(fs.readFileSync(path.join(options.reference, `native_seek_${time}.txt`), 'utf8'));
      const native = new Uint8Array(fs.readFileSync(path.join(options.reference, `native_seek_${time}.rgba`)));
      const count = (await stats(page)).seeks.count;
      await page.evaluate((t) => Module._webSeek(t), Number(time));
      s = await waitForSeek(page, `the seek to ${time} s`, count);
      noteSeek(s);
      check(`seek to ${time} s lands where the native one does`, s.demoTime === Math.fround(landed) && s.paused,
            `page at ${s.demoTime} s, native at ${landed} s, paused ${s.paused}`);
      await waitFor('a frame drawn after the seek', page, (n) => window.vandrixStats().frames >= n + 2, { polling: 50 }, s.frames);
      const shown = await canvasPixels(page);
      check(`canvas after the seek to ${time} s`, shown.width === 512 && shown.height === 384 && shown.pixels.length === native.length,
            `${shown.width}x${shown.height}`);
      if (shown.pixels.length !== native.length) continue;
      writePng(path.join(options.out, `web_seek_${time}.png`), shown.pixels);
      const d = difference(shown.pixels, native);
      figures[`seekAgreementAt${time}`] = { mean: +d.mean.toFixed(4), p999: d.p999, largest: d.largest };
      check(`canvas after the seek to ${time} s matches the native frame`,
            d.mean <= limits.agreement.mean && d.p999 <= limits.agreement.p999,
            `mean ${d.mean.toFixed(4)}, 99.9th percentile ${d.p999}, largest ${d.largest}`);
    }
    await page.evaluate(() => { document.getElementById('stage').style.width = ''; });
  }

  // Paused, the page hidden and shown again stays paused.
  await hidePage(page, browser);
  checkStill('paused, hidden and shown again', await watchAWhile(page));
  // And Space then plays on.
  const beforePlay = await stats(page);
  await page.keyboard.press('Space');
  await waitForPause(page, false);
  await waitFor('the clock going on after the hidden pause', page,
                (ms) => window.vandrixStats().clockMs > ms + 500, { polling: 50 }, beforePlay.clockMs);

  // What each seek took on the page (the song replayed from its start to the new time), by time.
  figures.seekMs = seekMs.map(([to, ms]) => `${to.toFixed(1)} s: ${ms.toFixed(1)}`).join(', ');
}

// Takes WebAudio away before the page's scripts run, as a browser without it would be.
function removeWebAudio() {
  delete window.AudioContext;
  delete window.webkitAudioContext;
}

// The page in a browser that offers no WebAudio: it says it plays without sound, and the silent
// device that stands in keeps the demo on time, under the keys, the pause and a hidden tab.
async function checkSilentPage(browser, url, figures) {
  const opened = await openPage(browser, url, removeWebAudio);
  const { page, errors } = opened;
  try {
    if (!opened.ready) throw new Error(`the page without WebAudio getting ready: ${opened.log.join(' | ')}`);
    await page.bringToFront();
    let text = await statusText(page);
    check('no WebAudio: status before the start', /no sound/.test(text) && !/with sound/.test(text) && keysText.test(text),
          `"${text}"`);
    await page.screenshot({ path: path.join(options.out, 'web_page_silent.png') });
    await page.click('#start');
    await waitFor('the first frame without WebAudio', page, () => window.vandrixStats().frames >= 1, { polling: 50 });
    let s = await stats(page);
    check('no WebAudio: the silent device stands in', 'silent' in s.times && s.audio === null,
          `page events ${Object.keys(s.times).join(', ')}, audio ${JSON.stringify(s.audio)}`);
    text = await statusText(page);
    check('no WebAudio: status after the start', /no sound/.test(text) && keysText.test(text), `"${text}"`);
    await waitFor('the time beside the button saying there is no sound', page,
                  () => /^0:0\d \/ 3:44 · no sound$/.test(document.getElementById('position').textContent), { polling: 50 });

    // The clock against the page's own time: the song time's pace, as with sound.
    const from = await statsAfterFrame(page);
    await waitFor('the watched seconds without sound', page, (until) => performance.now() >= until, { polling: 50 },
                  from.now + limits.watchSeconds * 1000);
    const to = await statsAfterFrame(page);
    const pace = (to.clockMs - from.clockMs) / (to.now - from.now);
    figures.silentClockPace = +pace.toFixed(4);
    check('no WebAudio: clock at the song\'s pace', pace >= limits.clockPace[0] && pace <= limits.clockPace[1],
          `clock moved ${to.clockMs - from.clockMs} ms over ${(to.now - from.now).toFixed(0)} ms of page time`);
    check('no WebAudio: frames drawn', to.frames > from.frames, 'no frame drawn while the demo played');
    await page.screenshot({ path: path.join(options.out, 'web_page_silent_playing.png') });

    s = await pressForSeek(page, 'ArrowRight');
    checkSeek('no WebAudio: Right while playing jumps 5 s', s, { by: limits.jumpSeconds });
    check('no WebAudio: Right while playing plays on', !s.paused, 'paused');

    // Space holds the clock; Space again lets it go on from where it stood: from the key on it
    // moves no more than the page's time does.
    await page.keyboard.press('Space');
    await waitForPause(page, true);
    const still = await watchAWhile(page);
    checkStill('no WebAudio: Space', still);
    const pressedAt = await page.evaluate(() => performance.now());
    await page.keyboard.press('Space');
    await waitForPause(page, false);
    await waitFor('the clock going on after the pause', page,
                  (ms) => window.vandrixStats().clockMs > ms + 500, { polling: 50 }, still[1].clockMs);
    const resumed = await statsAfterFrame(page);
    const sinceKey = resumed.now - pressedAt;
    check('no WebAudio: resume from where the clock stood',
          resumed.clockMs - still[1].clockMs <= limits.clockPace[1] * sinceKey + limits.silentSlackMs,
          `clock moved ${resumed.clockMs - still[1].clockMs} ms in ${sinceKey.toFixed(0)} ms since Space`);

    // Paused, seeks land on the first block at the asked time, and the clock stays there.
    await page.keyboard.press('Space');
    await waitForPause(page, true);
    for (const [key, move] of [['ArrowLeft', { by: -limits.jumpSeconds }], ['Home', { to: 0 }],
                               ['ArrowRight', { by: limits.jumpSeconds }]]) {
      s = await pressForSeek(page, key);
      checkSeek(`no WebAudio: ${key} while paused`, s, move);
      check(`no WebAudio: ${key} keeps the pause`, s.paused, 'not paused');
    }
    checkStill('no WebAudio: paused after the seeks', await watchAWhile(page));

    // Paused, the page hidden and shown again stays paused.
    await hidePage(page, browser);
    checkStill('no WebAudio: paused, hidden and shown again', await watchAWhile(page));

    // Playing, a hidden page holds the clock: over the whole span the clock moves no more than
    // the page's time while it was shown.
    await page.keyboard.press('Space');
    await waitForPause(page, false);
    await page.evaluate(() => {
      window.visibilityAt = [];
      document.addEventListener('visibilitychange', () => window.visibilityAt.push([document.hidden, performance.now()]));
    });
    const beforeHiding = await statsAfterFrame(page);
    await hidePage(page, browser, limits.hiddenSeconds * 1000);
    await waitFor('the clock going on when shown', page,
                  (ms) => window.vandrixStats().clockMs > ms + 500, { polling: 50 }, beforeHiding.clockMs);
    const shown = await statsAfterFrame(page);
    const changes = await page.evaluate(() => window.visibilityAt);
    const hiddenAt = changes.find(([hidden]) => hidden);
    const shownAt = changes.find(([hidden, at]) => !hidden && hiddenAt && at > hiddenAt[1]);
    check('no WebAudio: hidden and shown', hiddenAt && shownAt, JSON.stringify(changes));
    if (hiddenAt && shownAt) {
      const hiddenMs = shownAt[1] - hiddenAt[1];
      const shownMs = shown.now - beforeHiding.now - hiddenMs;
      figures.silentHiddenMs = Math.round(hiddenMs);
      check('no WebAudio: a hidden page holds the clock',
            shown.clockMs - beforeHiding.clockMs <= limits.clockPace[1] * shownMs + limits.silentSlackMs,
            `clock moved ${shown.clockMs - beforeHiding.clockMs} ms over ${shownMs.toFixed(0)} ms shown and ${hiddenMs.toFixed(0)} ms hidden`);
    }

    await pressEscape(page, 'no WebAudio: ');
    check('no WebAudio: page errors', errors.length === 0, errors.join(' | '));
  } finally {
    await page.close().catch(() => {});
  }
}

// The RMS of what the audio played between two readings of its stats.
function soundRms(from, to) {
  const made = to.made - from.made;
  return made > 0 ? Math.sqrt((to.energy - from.energy) / (2 * made)) : 0;
}

async function tapOrClick(page, selector, tap) {
  const box = await page.evaluate((s) => {
    const r = document.querySelector(s).getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
  }, selector);
  if (tap) await page.touchscreen.tap(box.x, box.y);
  else await page.mouse.click(box.x, box.y);
}

// What a visitor needs to see, at the page's viewport: the whole stage, the scrub bar, the play
// button, the time, the link button and the full-screen button inside it, side by side and none
// cut, and the stage as large as the screen allows within reason.
async function checkControlsInView(page, name) {
  const view = await page.evaluate(() => {
    const boxes = {};
    for (const id of ['stage', 'scrub', 'play', 'position', 'copy', 'fullscreen']) {
      const element = document.getElementById(id);
      const r = element.getBoundingClientRect();
      const style = getComputedStyle(element);
      boxes[id] = { left: r.left, top: r.top, right: r.right, bottom: r.bottom,
                    visible: style.visibility === 'visible' && style.display !== 'none',
                    cut: element.scrollWidth > element.clientWidth + 1 };
    }
    return { boxes, width: document.documentElement.clientWidth, height: document.documentElement.clientHeight,
             text: document.getElementById('position').textContent };
  });
  const b = view.boxes;
  for (const [id, box] of Object.entries(b)) {
    check(`${name}: ${id} inside the viewport`,
          box.visible && box.left >= -0.5 && box.top >= -0.5 && box.right <= view.width + 0.5 &&
          box.bottom <= view.height + 0.5 && box.right - box.left >= 8 && box.bottom - box.top >= 3,
          `${JSON.stringify(box)} in ${view.width}x${view.height}`);
  }
  check(`${name}: controls side by side`,
        b.play.right <= b.position.left && b.position.right <= b.copy.left && b.copy.right <= b.fullscreen.left,
        `play ${b.play.right}, time ${b.position.left}-${b.position.right}, link ${b.copy.left}-${b.copy.right}, full screen ${b.fullscreen.left}`);
  check(`${name}: time shown whole`, !b.position.cut && view.text.length > 0, `"${view.text}", cut ${b.position.cut}`);
  const fitted = Math.min(view.width, view.height * 4 / 3);
  check(`${name}: stage size`, b.stage.right - b.stage.left >= 0.7 * fitted,
        `stage ${(b.stage.right - b.stage.left).toFixed(0)} px wide, ${fitted.toFixed(0)} px would fill the screen`);
  return view;
}

// The page at a viewport: the controls in view, the picture drawn at the canvas's new size, and
// a tap or click on the picture and the play button each pausing and resuming. A screenshot of
// it playing.
async function checkAtViewport(page, viewport, tap) {
  const name = `${viewport.width}x${viewport.height}`;
  await page.setViewport(viewport);
  await waitFor(`the canvas fitted at ${name}`, page, () => {
    const canvas = Module.canvas;
    const box = canvas.getBoundingClientRect();
    return Math.abs(canvas.width - Math.round(box.width * devicePixelRatio)) <= 1 &&
           Math.abs(canvas.height - Math.round(box.height * devicePixelRatio)) <= 1;
  }, { polling: 50 });
  await checkControlsInView(page, name);
  const look = await canvasLook(page);
  check(`${name}: picture drawn`, look.colours >= limits.sceneColours && look.barPixelsLit === 0,
        `${look.width}x${look.height}: ${look.colours} colours, ${look.barPixelsLit} lit bar pixels`);
  const playing = !(await stats(page)).paused;
  for (const [what, selector] of [[tap ? 'a tap on the picture' : 'a click on the picture', '#canvas'],
                                  ['the play button', '#play']]) {
    await tapOrClick(page, selector, tap);
    const s = await waitForPause(page, playing);
    check(`${name}: ${what} pauses`, s.paused === playing && !s.ended, `paused ${s.paused}`);
    // The button follows at the next display refresh.
    const want = playing ? 'Play' : 'Pause';
    await waitFor('the play button following', page, (w) => document.getElementById('play').getAttribute('aria-label') === w,
                  { polling: 50, timeout: 5000 }, want).catch(() => {});
    const label = await page.evaluate(() => document.getElementById('play').getAttribute('aria-label'));
    check(`${name}: play button says what it does`, label === want, `"${label}"`);
    await tapOrClick(page, selector, tap);
    await waitForPause(page, !playing);
  }
  await page.screenshot({ path: path.join(options.out, `web_page_${name}.png`) });
}

// The caption lines on screen are in a live region for assistive technology, in the captions'
// own words: the lines shown at 12.5 s and at 41.5 s, nothing at 5 s.
async function checkCaptionRegion(page) {
  const source = fs.readFileSync(path.join(__dirname, '..', '..', 'src', 'data', 'captions', 'captions.txt'), 'utf8');
  // A line: its number, start, end, row and column, then the text.
  const lines = new Map(source.split('\n').map((line) => /^(\d\d)(?:[ \t]+\S+){4}[ \t]+(.*)$/.exec(line))
    .filter(Boolean).map((m) => [Number(m[1]), m[2]]));
  await page.keyboard.press('Space');
  await waitForPause(page, true);
  for (const [time, entries] of [[12.5, [3, 4]], [41.5, [14, 15, 16]], [5, []]]) {
    const want = entries.map((n) => lines.get(n)).join(' ');
    const count = (await stats(page)).seeks.count;
    await page.evaluate((t) => Module._webSeek(t), time);
    await waitForSeek(page, `the seek to ${time} s`, count);
    await waitFor(`the caption region at ${time} s`, page, (w) => window.vandrixStats().caption === w, { polling: 50, timeout: 5000 }, want)
      .catch(() => {});
    const region = await page.evaluate(() => {
      const element = document.getElementById('caption');
      return { text: Array.from(element.children, (line) => line.textContent).join(' '), live: element.getAttribute('aria-live') };
    });
    check(`caption region at ${time} s`, region.text === want && region.live === 'polite',
          `"${region.text}" (aria-live ${region.live}), "${want}" expected`);
  }
  await page.keyboard.press('Space');
  await waitForPause(page, false);
}

// After Escape the end card offers a Replay that plays the demo again from its start, with sound;
// the end of the timeline ends it again, with the same card.
async function checkReplay(page, ended) {
  const card = await page.evaluate(() => {
    const button = document.getElementById('replay');
    const r = button.getBoundingClientRect();
    return { text: button.textContent, visible: r.width > 0 && r.bottom <= document.documentElement.clientHeight };
  });
  check('Replay on the end card', card.text === 'Replay' && card.visible, JSON.stringify(card));
  await page.screenshot({ path: path.join(options.out, 'web_page_end.png') });
  await page.click('#replay');
  await waitFor('the demo again after Replay', page, (n) => {
    const s = window.vandrixStats();
    return s.phase === 'running' && s.frames > n + 10 && s.audio && s.audio.seconds >= 1;
  }, { polling: 50 }, ended.frames);
  const first = await stats(page);
  await waitFor('a second of the replay', page, (from) => window.vandrixStats().audio.seconds >= from + 1, { polling: 50 },
                first.audio.seconds);
  const s = await stats(page);
  const rms = soundRms(first.audio, s.audio);
  check('Replay plays from the start with sound',
        s.demoTime > 0 && s.demoTime < 20 && !s.paused && rms >= limits.soundRms && s.clockMs > first.clockMs,
        `demo at ${s.demoTime.toFixed(2)} s, paused ${s.paused}, RMS ${rms.toFixed(4)}, clock ${first.clockMs} to ${s.clockMs} ms`);
  await page.evaluate(() => Module._webSeek(223));
  await waitFor('the end of the timeline', page, () => window.vandrixStats().ended, { polling: 50 });
  const atEnd = await stats(page);
  const endCard = await page.evaluate(() => getComputedStyle(document.getElementById('end')).display);
  check('the end of the timeline shows the end card', endCard !== 'none' && atEnd.audio === null,
        `display ${endCard}, audio ${JSON.stringify(atEnd.audio)}`);
  // The end card's Replay has the focus: Space presses it, as on any focused button.
  const focused = await page.evaluate(() => document.activeElement && document.activeElement.id);
  await page.keyboard.press('Space');
  await waitFor('the demo again after Space on Replay', page, (n) => {
    const s = window.vandrixStats();
    return s.phase === 'running' && s.frames > n + 5;
  }, { polling: 50 }, atEnd.frames);
  const again = await stats(page);
  check('Space on the focused Replay', focused === 'replay' && !again.paused && again.demoTime < 20,
        `focus on ${focused}, paused ${again.paused}, demo at ${again.demoTime.toFixed(2)} s`);
}

// The page on a phone, opened with a link to 1:35: Escape before the start does nothing, a tap
// on Start plays from there; held upright and sideways its controls are in view and a tap on the
// picture pauses; the link button copies a link to the moment shown. The link copied.
async function checkPhonePage(browser, url, figures) {
  const origin = new URL(url).origin;
  await browser.defaultBrowserContext().overridePermissions(origin, ['clipboard-read', 'clipboard-write', 'clipboard-sanitized-write']);
  const opened = await openPage(browser, `${url}#t=95`, null, phoneViewports[0]);
  const { page, errors } = opened;
  try {
    if (!opened.ready) throw new Error(`the page on a phone getting ready: ${opened.log.join(' | ')}`);
    await page.bringToFront();
    const cover = await page.evaluate(() => {
      const r = document.getElementById('start').getBoundingClientRect();
      return { text: document.getElementById('start').textContent, inside: r.top >= 0 && r.bottom <= innerHeight && r.left >= 0 && r.right <= innerWidth };
    });
    check('phone: Start at the linked moment', cover.text === 'Start at 1:35' && cover.inside, JSON.stringify(cover));
    await page.screenshot({ path: path.join(options.out, 'web_page_390x844_cover.png') });
    // Escape on the cover page, before Start, does not end the demo once it starts.
    await page.keyboard.press('Escape');
    await tapOrClick(page, '#start', true);
    await waitFor('the first frames on the phone', page, () => window.vandrixStats().frames >= 10, { polling: 50 });
    let s = await stats(page);
    check('phone: Escape before Start', !s.ended && s.phase === 'running', `phase ${s.phase}`);
    check('phone: starts at the linked moment', s.demoTime >= 95 && s.demoTime < 95 + limits.linkSlack + 10,
          `demo at ${s.demoTime.toFixed(3)} s`);
    for (const viewport of phoneViewports) await checkAtViewport(page, viewport, true);

    // A tap on the scrub bar goes there.
    await page.keyboard.press('Space');
    await waitForPause(page, true);
    const bar = await page.evaluate(() => {
      const r = document.getElementById('scrub').getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height };
    });
    const tapCount = (await stats(page)).seeks.count;
    await page.touchscreen.tap(bar.x + bar.width / 2, bar.y + bar.height / 2);
    s = await waitForSeek(page, 'the seek after a tap on the bar', tapCount);
    check('phone: a tap on the bar', Math.abs(s.seeks.last.to - limits.demoSeconds / 2) <= limits.demoSeconds / bar.width + limits.seekBlock,
          `landed at ${s.seeks.last.to.toFixed(3)} s, ${limits.demoSeconds / 2} s asked`);

    // The link to this moment, copied to the clipboard.
    await tapOrClick(page, '#copy', true);
    await waitFor('the link copied', page, () => window.vandrixStats().copiedLink !== '', { polling: 50 });
    const copied = await page.evaluate(async () => ({
      link: window.vandrixStats().copiedLink,
      clipboard: await navigator.clipboard.readText().catch((e) => `unreadable: ${e.message}`),
      said: document.getElementById('copied').textContent,
    }));
    const moment = /#t=(\d+)$/.exec(copied.link);
    check('phone: link to this moment', moment && Number(moment[1]) === Math.floor(s.demoTime) &&
          copied.link.startsWith(origin) && !/[?&]t=/.test(copied.link) && copied.clipboard === copied.link,
          `${JSON.stringify(copied)}, demo at ${s.demoTime.toFixed(3)} s`);
    figures.linkCopied = copied.link.slice(origin.length);
    // A new moment in the address bar while the page is open goes there.
    const count = (await stats(page)).seeks.count;
    await page.evaluate(() => { location.hash = 't=150'; });
    s = await waitForSeek(page, 'the seek to a moment put in the address bar', count);
    checkSeek('phone: a moment put in the address bar', s, { to: 150 });
    await pressEscape(page, 'phone: ');
    // The end card's Replay is on the screen both ways, and a tap on it plays again.
    for (const viewport of [...phoneViewports].reverse()) {
      await page.setViewport(viewport);
      const replay = await page.evaluate(() => {
        const r = document.getElementById('replay').getBoundingClientRect();
        return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: innerWidth, height: innerHeight };
      });
      check(`phone: Replay inside ${viewport.width}x${viewport.height}`,
            replay.left >= 0 && replay.top >= 0 && replay.right <= replay.width && replay.bottom <= replay.height &&
            replay.right - replay.left >= 40, JSON.stringify(replay));
    }
    const ended = await stats(page);
    await tapOrClick(page, '#replay', true);
    await waitFor('the demo again after a tap on Replay', page,
                  (n) => { const s = window.vandrixStats(); return s.phase === 'running' && s.frames > n + 5; }, { polling: 50 },
                  ended.frames);
    check('phone: page errors', errors.length === 0, errors.join(' | '));
    return copied.link;
  } finally {
    await page.close().catch(() => {});
  }
}

// An audio context that opens only at another rate than the demo's (here 48000 Hz), as many
// browsers' do; and the same in a browser without AudioWorklet.
function audioAtAnotherRate() {
  const Context = window.AudioContext;
  window.AudioContext = class extends Context {
    constructor(options) { super({ ...options, sampleRate: 48000 }); }
  };
}
function audioAtAnotherRateWithoutWorklet() {
  const Context = window.AudioContext;
  window.AudioContext = class extends Context {
    constructor(options) { super({ ...options, sampleRate: 48000 }); }
  };
  delete window.AudioWorkletNode;
  Object.defineProperty(BaseAudioContext.prototype, 'audioWorklet', { get() { return undefined; } });
}

// The page with an audio context at 48000 Hz, opened with a link to a moment: it plays with sound,
// resampled (by the worklet, or where there is none by the fallback node), from that moment: the
// frames played at the context's pace, the ring's frames consumed at 44100 a second of it, what
// was played not silent, the clock at the song's pace.
async function checkResampledPage(browser, link, figures, worklet) {
  const name = worklet ? 'audio at 48000 Hz' : 'audio at 48000 Hz without AudioWorklet';
  const linked = /[#?]t=(?:(\d+):)?(\d+)$/.exec(link);
  const from = linked ? Number(linked[1] || 0) * 60 + Number(linked[2]) : 0;
  const opened = await openPage(browser, link, worklet ? audioAtAnotherRate : audioAtAnotherRateWithoutWorklet);
  const { page, errors } = opened;
  try {
    if (!opened.ready) throw new Error(`the page with ${name} getting ready: ${opened.log.join(' | ')}`);
    await page.bringToFront();
    const text = await statusText(page);
    check(`${name}: status before the start`, /^224 seconds with sound\. /.test(text), `"${text}"`);
    await page.click('#start');
    await waitFor(`a second of sound at 48000 Hz`, page, () => {
      const a = window.vandrixStats().audio;
      return a && a.seconds >= 1 && a.pulled > 0;
    }, { polling: 50 });
    const first = await stats(page);
    await waitFor('the watched seconds of sound at 48000 Hz', page,
                  (since, span) => window.vandrixStats().audio.seconds >= since + span, {}, first.audio.seconds, limits.watchSeconds);
    const last = await stats(page);
    const audio = last.audio;
    check(`${name}: with sound`, !('silent' in last.times) && audio.rate === 48000 && audio.kind === (worklet ? 'worklet' : 'script') &&
          audio.state === 'running', `events ${Object.keys(last.times).join(', ')}, audio ${JSON.stringify(audio)}`);
    check(`${name}: starts at the linked moment`, first.demoTime >= from && first.demoTime < from + limits.linkSlack + 10,
          `demo at ${first.demoTime.toFixed(3)} s, ${from} s linked`);
    const seconds = audio.seconds - first.audio.seconds;
    const made = audio.made - first.audio.made;
    const pulled = audio.pulled - first.audio.pulled;
    const slack = 2 * limits.audioBuffer + limits.pullTolerance * seconds * 48000;
    check(`${name}: frames played at the context's pace`, Math.abs(made - seconds * 48000) <= slack,
          `${made} frames played in ${seconds.toFixed(3)} s of audio (${(seconds * 48000).toFixed(0)} expected)`);
    check(`${name}: the ring consumed at 44100 frames a second`, Math.abs(pulled - seconds * 44100) <= slack,
          `${pulled} ring frames in ${seconds.toFixed(3)} s of audio (${(seconds * 44100).toFixed(0)} expected)`);
    const rms = soundRms(first.audio, audio);
    figures[worklet ? 'soundRms48000' : 'soundRms48000Fallback'] = +rms.toFixed(4);
    check(`${name}: sound heard`, rms >= limits.soundRms, `RMS ${rms.toFixed(4)} of what was played`);
    const clockRatio = (last.clockMs - first.clockMs) / (pulled / 44.1);
    check(`${name}: clock at the song's pace`, clockRatio >= limits.clockPace[0] && clockRatio <= limits.clockPace[1],
          `clock moved ${last.clockMs - first.clockMs} ms over ${(pulled / 44.1).toFixed(0)} ms of the ring played`);
    check(`${name}: no underruns`, audio.late === first.audio.late, `${audio.late - first.audio.late} quanta short of sound`);
    check(`${name}: frames drawn`, last.frames > first.frames, 'no frame drawn');
    await pressEscape(page, `${name}: `);
    check(`${name}: page errors`, errors.length === 0, errors.join(' | '));
  } finally {
    await page.close().catch(() => {});
  }
}

// A missing or damaged vandrix.wasm: the page says what failed and offers a retry, which loads
// the page again (here, once the file is back).
async function checkFailedLoads(browser, url) {
  for (const [fault, said] of [['missing', /\(vandrix\.wasm\) could not be loaded: .*reload the page to try again/i],
                               ['damaged', /\(vandrix\.wasm\) is damaged .*Reload the page to try again/]]) {
    const page = await browser.newPage();
    try {
      await page.goto(`${url}${fault}-wasm/`, { waitUntil: 'load', timeout: limits.readyMs });
      await waitFor(`the page saying the program failed (${fault})`, page,
                    () => window.vandrixStats && window.vandrixStats().phase === 'failed', { polling: 100 });
      const text = await statusText(page);
      const button = await page.evaluate(() => ({ text: document.getElementById('start').textContent,
                                                   disabled: document.getElementById('start').disabled }));
      check(`${fault} vandrix.wasm: what failed`, said.test(text), `"${text}"`);
      await page.screenshot({ path: path.join(options.out, `web_page_${fault}_wasm.png`) });
      check(`${fault} vandrix.wasm: retry`, button.text === 'Retry' && !button.disabled, JSON.stringify(button));
    } finally {
      await page.close().catch(() => {});
    }
  }
  const page = await browser.newPage();
  try {
    await page.goto(`${url}flaky-wasm/`, { waitUntil: 'load', timeout: limits.readyMs });
    await waitFor('the page saying the program failed (the first time)', page,
                  () => window.vandrixStats && window.vandrixStats().phase === 'failed', { polling: 100 });
    await Promise.all([page.waitForNavigation({ timeout: limits.readyMs }), page.click('#start')]);
    await waitFor('the page ready after Retry', page, () => window.vandrixStats && 'ready' in window.vandrixStats().times,
                  { polling: 100 });
    const button = await page.evaluate(() => document.getElementById('start').textContent);
    check('Retry loads the page again', button === 'Start', `"${button}"`);
  } finally {
    await page.close().catch(() => {});
  }
}

// A browser with the page open at url, once the page has said whether it is ready (or after the
// readiness limit); with what the page and the browser said on the way.
async function openReadyPage(url) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vandrix-chromium-'));
  const browser = await puppeteer.launch({
    executablePath: options.chromium,
    headless: true,
    timeout: limits.launchMs,
    userDataDir: profile,
    args: ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
           '--autoplay-policy=no-user-gesture-required', '--disable-background-networking',
           '--disable-component-update', '--no-first-run', '--disable-sync'],
  });
  let output = '';
  const child = browser.process();
  if (child && child.stderr) child.stderr.on('data', (chunk) => { output = (output + chunk).slice(-16384); });
  const opened = { browser, profile, browserOutput: () => output, ...await openPage(browser, url) };
  return opened;
}

// The page at url in a new tab of the browser, once it has said whether it is ready (or after the
// readiness limit), with what it said on the way; `beforeScripts` runs in it before its own scripts.
async function openPage(browser, url, beforeScripts = null, viewport = { width: 800, height: 760 }) {
  const opened = { page: null, errors: [], log: [], ready: false };
  const page = await browser.newPage();
  opened.page = page;
  page.on('pageerror', (error) => { opened.errors.push(error.message); opened.log.push(`page error: ${error.message}`); });
  page.on('console', (message) => {
    if (message.type() === 'error') opened.errors.push(message.text());
    opened.log.push(`console ${message.type()}: ${message.text()}`);
  });
  page.on('requestfailed', (request) => { opened.errors.push(`${request.url()} failed`); opened.log.push(`${request.url()} failed`); });
  if (beforeScripts) await page.evaluateOnNewDocument(beforeScripts);
  await page.setViewport(viewport);
  await page.goto(url, { waitUntil: 'load', timeout: limits.readyMs });
  try {
    await page.waitForFunction(() => window.vandrixStats &&
                               ('ready' in window.vandrixStats().times || 'no-webgl2' in window.vandrixStats().times),
                               { timeout: limits.readyMs, polling: 100 });
    opened.ready = true;
  } catch (error) {
    opened.log.push(`waiting: ${error.message}`);
    opened.log.push(`page times: ${await page.evaluate(() => JSON.stringify(window.vandrixStats ? window.vandrixStats().times : null)).catch(() => '?')}`);
  }
  return opened;
}

async function closePage(opened) {
  await opened.browser.close().catch(() => {});
  fs.rmSync(opened.profile, { recursive: true, force: true });
}

async function main() {
  const root = path.resolve(options.page);
  fs.mkdirSync(options.out, { recursive: true });
  const payload = checkPayload(root);
  const server = await servePage(root);
  const url = `http://127.0.0.1:${server.address().port}/`;
  const figures = { payloadBytes: payload.raw, payloadCompressed: payload.compressed };
  // The readiness is polled on a timer: in a new browser's first page the animation frames that
  // the default polling waits on were seen not to come (the page was ready, the wait never saw it).
  // Should the page still not get ready, it gets a second browser, and what the first said is printed.
  let opened = null;
  for (let attempt = 1; attempt <= 2 && !opened; ++attempt) {
    opened = await openReadyPage(url);
    if (!opened.ready) {
      console.log(`attempt ${attempt}: the page did not get ready within ${limits.readyMs} ms`);
      for (const line of opened.log) console.log(`  ${line}`);
      console.log(`  browser: ${opened.browserOutput().slice(-4000)}`);
      await closePage(opened);
      if (attempt === 2) throw new Error('the page getting ready: no start button after two browsers');
      opened = null;
    }
  }
  const { browser, page, errors } = opened;
  try {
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
    const status = await statusText(page);
    check('status', /^224 seconds with sound\. /.test(status) && keysText.test(status), `"${status}"`);
    check('title', layout.title === 'Vandrix', `"${layout.title}"`);
    check('start button', layout.start === 'Start', `"${layout.start}"`);
    check('canvas', layout.canvas, 'no canvas');
    check('credits', layout.credits.length > 0, 'empty');

    // The page's frames at fixed demo times against the native renderer's.
    if (options.times) {
      for (const time of options.times.split(',')) {
        const native = new Uint8Array(fs.readFileSync(path.join(options.reference, `native_${time}.rgba`)));
        const web = await frameAt(page, Number(time));
        check(`frame at ${time} s read`, web !== null && web.length === native.length, 'no frame');
        if (!web || web.length !== native.length) continue;
        writePng(path.join(options.out, `web_${time}.png`), web);
        const d = difference(web, native);
        figures[`agreementAt${time}`] = { mean: +d.mean.toFixed(4), p999: d.p999, largest: d.largest };
        check(`frame at ${time} s matches the native one`,
              d.mean <= limits.agreement.mean && d.p999 <= limits.agreement.p999,
              `mean ${d.mean.toFixed(4)}, 99.9th percentile ${d.p999}, largest ${d.largest}`);
      }
    }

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
    const firstFrame = await frameAt(page, null);
    const first = await stats(page);
    const firstWall = Date.now();
    await waitFor('the watched seconds of sound', page,
                  (from, span) => { const a = window.vandrixStats().audio; return a && a.seconds >= from + span; },
                  {}, first.audio.seconds, limits.watchSeconds);
    const last = await stats(page);
    const lastWall = Date.now();
    const lastFrame = await frameAt(page, null);

    const audio = last.audio;
    check('audio rate', audio.rate === 44100 && audio.kind === 'worklet', `${audio.rate} Hz, played by ${audio.kind}`);
    figures.soundRms = +soundRms(first.audio, audio).toFixed(4);
    check('sound heard', figures.soundRms >= limits.soundRms, `RMS ${figures.soundRms} of what the worklet played`);
    check('audio running', audio.state === 'running', audio.state);
    const seconds = audio.seconds - first.audio.seconds;
    const pulled = audio.pulled - first.audio.pulled;
    // The worklet reports what it played every few quanta, so the two counts may be apart by that
    // and by the message on its way.
    const expectedPull = seconds * 44100;
    check('frames pulled at the audio pace',
          Math.abs(pulled - expectedPull) <= 2 * limits.audioBuffer + limits.pullTolerance * expectedPull,
          `${pulled} frames in ${seconds.toFixed(3)} s of audio (${expectedPull.toFixed(0)} expected)`);
    const late = audio.late - first.audio.late;
    check('no underruns', late === 0, `${late} quanta short of sound over ${audio.pulls - first.audio.pulls} reports`);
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
      const colours = pictureColours(frame);
      check(`${name} scene drawn`, colours >= limits.sceneColours, `${colours} colours in the picture area`);
    }
    if (firstFrame && lastFrame) {
      const changed = picturePixelsChanged(firstFrame, lastFrame);
      check('scene changes', changed >= limits.sceneChange, `${changed} pixels changed over ${seconds.toFixed(1)} s`);
      writePng(path.join(options.out, 'web_first.png'), firstFrame);
      writePng(path.join(options.out, 'web_last.png'), lastFrame);
    }
    const look = await canvasLook(page);
    figures.canvas = `${look.width}x${look.height}, ${look.colours} colours`;
    check('canvas bars black', look.barRows > 0 && look.barPixelsLit === 0,
          `${look.barPixelsLit} lit pixels in ${look.barRows} bar rows of a ${look.width}x${look.height} canvas`);
    check('canvas scene drawn', look.colours >= limits.sceneColours, `${look.colours} colours in the picture area`);
    await page.screenshot({ path: path.join(options.out, 'web_page.png') });

    // F puts the canvas's box full screen: the frame is drawn at the new size, bars where the
    // picture area does not reach; F again brings the page back.
    await page.keyboard.press('f');
    await waitFor('full screen', page, (w) => document.fullscreenElement !== null && Module.canvas.width !== w,
                  { polling: 'raf' }, look.width);
    const full = await canvasLook(page);
    check('full screen drawn at its size', full.width !== look.width && full.colours >= limits.sceneColours && full.barPixelsLit === 0,
          `${full.width}x${full.height}: ${full.colours} colours, ${full.barPixelsLit} lit bar pixels`);
    figures.fullScreen = `${full.width}x${full.height}`;
    await page.keyboard.press('f');
    await waitFor('leaving full screen', page, (w) => document.fullscreenElement === null && Module.canvas.width === w,
                  { polling: 'raf' }, look.width);
    // Escape in full screen leaves it, and the demo plays on.
    await page.keyboard.press('f');
    await waitFor('full screen again', page, () => document.fullscreenElement !== null, { polling: 'raf' });
    await page.keyboard.press('Escape');
    await waitFor('leaving full screen on Escape', page, (w) => document.fullscreenElement === null && Module.canvas.width === w,
                  { polling: 'raf' }, look.width);
    const afterEscape = await stats(page);
    await waitFor('frames after Escape in full screen', page, (n) => window.vandrixStats().frames > n + 5, { polling: 50 },
                  afterEscape.frames);
    check('Escape in full screen', !afterEscape.ended && !afterEscape.paused, `ended ${afterEscape.ended}, paused ${afterEscape.paused}`);

    // Another tab in front hides the page: its audio stops, and with it the clock; both go on
    // together when the page is shown again.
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
    // Once the sound has come back, it plays on without underruns.
    const shown = await stats(page);
    await waitFor('a second of sound after the pause', page,
                  (from) => window.vandrixStats().audio.seconds >= from + 1, {}, shown.audio.seconds);
    const afterPause = await stats(page);
    check('shown: no underruns', afterPause.audio.late === shown.audio.late,
          `${afterPause.audio.late - shown.audio.late} buffers filled too late after the pause`);
    check('shown: clock at the audio pace',
          afterPause.clockMs - shown.clockMs >= limits.clockPace[0] * (afterPause.audio.pulled - shown.audio.pulled) / 44.1 - 40,
          `clock moved ${afterPause.clockMs - shown.clockMs} ms over ${((afterPause.audio.pulled - shown.audio.pulled) / 44.1).toFixed(0)} ms of audio pulled`);

    await checkPlaybackControls(page, browser, figures);
    for (const viewport of desktopViewports) await checkAtViewport(page, viewport, false);
    await page.setViewport({ width: 800, height: 760 });
    await checkCaptionRegion(page);

    // Escape ends the demo: the end card shows, the sound stops, the frames stop.
    const ended = await pressEscape(page, '');
    check('sound closed', ended.audio === null, JSON.stringify(ended.audio));
    check('sound at the start', !('silent' in ended.times), 'the silent device stood in');
    await checkReplay(page, ended);
    check('page errors', errors.length === 0, errors.join(' | '));
    await page.close();

    await checkSilentPage(browser, url, figures);
    const link = await checkPhonePage(browser, url, figures);
    await checkResampledPage(browser, link, figures, true);
    await checkResampledPage(browser, `${url}?t=1:40`, figures, false);
    await checkFailedLoads(browser, url);
  } finally {
    await closePage(opened);
    server.close();
  }
  return figures;
}

main().then((figures) => {
  console.log(JSON.stringify(figures));
  for (const failure of failures) console.log(`FAILED ${failure}`);
  process.exit(failures.length ? 1 : 0);
}, (error) => {
  for (const failure of failures) console.log(`FAILED ${failure}`);
  console.log(`FAILED ${error.stack || error}`);
  process.exit(1);
});
