// The web wave device's resampler (src/platform/web/wave_device.js), run in node: the demo's rate
// passes through bit for bit; at another output rate a tone comes out at its own frequency with
// its level, images and aliases far below it, the same whatever the chunks it arrives in; and the
// input frames counted as played follow the output exactly (the demo's clock).
//
//   node resampler_test.js --source src/platform/web/wave_device.js
'use strict';

const fs = require('fs');
const vm = require('vm');

const at = process.argv.indexOf('--source');
if (at < 0 || at + 1 >= process.argv.length) throw new Error('--source FILE is required');
const sandbox = { Module: {}, Math, Float32Array, Float64Array };
vm.runInNewContext(fs.readFileSync(process.argv[at + 1], 'utf8'), sandbox);
const makeResampler = sandbox.Module.vandrixAudio.makeResampler;

const failures = [];
function check(name, ok, detail) {
  if (!ok) failures.push(`${name}: ${detail}`);
}

function tone(frequency, rate, frames, amplitude, phase = 0) {
  const l = new Float32Array(frames);
  const r = new Float32Array(frames);
  for (let i = 0; i < frames; ++i) {
    l[i] = amplitude * Math.sin(2 * Math.PI * frequency * i / rate + phase);
    r[i] = amplitude * Math.cos(2 * Math.PI * frequency * i / rate + phase);
  }
  return [l, r];
}

// Pushes the input in chunks of the given sizes (cycled) while rendering output quanta of 128
// frames, as the worklet does; returns the output and the played count after each quantum.
function run(resampler, [l, r], chunks, outFrames) {
  const outL = new Float32Array(outFrames);
  const outR = new Float32Array(outFrames);
  const played = [];
  let sent = 0;
  let chunk = 0;
  for (let made = 0; made < outFrames; made += 128) {
    // Keep the input ahead of the output, as the page does.
    while (sent < l.length && sent < resampler.played() + 4096) {
      const n = Math.min(chunks[chunk++ % chunks.length], l.length - sent);
      resampler.push(l.subarray(sent, sent + n), r.subarray(sent, sent + n));
      sent += n;
    }
    const n = Math.min(128, outFrames - made);
    const got = resampler.render(outL.subarray(made, made + n), outR.subarray(made, made + n), n);
    if (got !== n) throw new Error(`ran short at output frame ${made + got}`);
    played.push(resampler.played());
  }
  return { l: outL, r: outR, played };
}

// The level of a sine of the given frequency in the signal (least squares), and the RMS of what
// is left once it is taken away.
function fitTone(signal, frequency, rate, from) {
  let ss = 0;
  let cc = 0;
  let sc = 0;
  let ys = 0;
  let yc = 0;
  for (let i = from; i < signal.length; ++i) {
    const s = Math.sin(2 * Math.PI * frequency * i / rate);
    const c = Math.cos(2 * Math.PI * frequency * i / rate);
    ss += s * s; cc += c * c; sc += s * c; ys += signal[i] * s; yc += signal[i] * c;
  }
  const det = ss * cc - sc * sc;
  const a = (ys * cc - yc * sc) / det;
  const b = (yc * ss - ys * sc) / det;
  let rest = 0;
  for (let i = from; i < signal.length; ++i) {
    const e = signal[i] - a * Math.sin(2 * Math.PI * frequency * i / rate) - b * Math.cos(2 * Math.PI * frequency * i / rate);
    rest += e * e;
  }
  return { level: Math.hypot(a, b), restRms: Math.sqrt(rest / (signal.length - from)) };
}

const dB = (x) => 20 * Math.log10(x);

// The demo's rate: a copy, bit for bit, in any chunks; played counts the frames given out.
{
  const input = tone(440, 44100, 20000, 0.7);
  const out = run(makeResampler(44100, 44100), input, [884, 13, 4096], 19968);
  let same = true;
  for (let i = 0; i < out.l.length; ++i) if (out.l[i] !== input[0][i] || out.r[i] !== input[1][i]) same = false;
  check('44100 to 44100 is a copy', same, 'the output differs from the input');
  check('44100 to 44100 plays one frame a frame', out.played.every((p, q) => p === Math.min(19968, 128 * (q + 1))),
        `played ${out.played.slice(0, 4).join(', ')} ...`);
}

// Other rates: tones in the pass band keep their level, the rest of the output (images, aliases,
// noise) stays far below; chunking changes nothing; played follows the output frames exactly.
const cases = [
  // from, to, tone (Hz), amplitude
  [44100, 48000, 1000, 0.5],
  [44100, 48000, 10000, 0.5],
  [44100, 48000, 15000, 0.5],
  [44100, 96000, 5000, 0.5],
  [44100, 22050, 3000, 0.5],
  [44100, 32000, 9000, 0.5],
];
for (const [from, to, frequency, amplitude] of cases) {
  const name = `${from} to ${to}, ${frequency} Hz`;
  const input = tone(frequency, from, from, amplitude);  // one second
  const outFrames = Math.floor(to * 0.9 / 128) * 128;
  const whole = run(makeResampler(from, to), input, [from], outFrames);
  const chunked = run(makeResampler(from, to), input, [884, 1, 37, 4096, 128], outFrames);
  let same = true;
  for (let i = 0; i < outFrames; ++i) if (whole.l[i] !== chunked.l[i] || whole.r[i] !== chunked.r[i]) same = false;
  check(`${name}: chunks change nothing`, same, 'the output depends on how the input was cut');
  const played = whole.played.every((p, q) => p === Math.floor(Math.min(outFrames, 128 * (q + 1)) * from / to));
  check(`${name}: played follows the output`, played,
        `after ${outFrames} frames out, ${whole.played[whole.played.length - 1]} in (${(outFrames * from / to).toFixed(1)} expected)`);
  // Past the filter's first half-width, where the history before the start is silence.
  const fit = fitTone(whole.l, frequency, to, 64);
  const levelDb = dB(fit.level / amplitude);
  const restDb = dB(fit.restRms / (amplitude / Math.SQRT2));
  console.log(`${name}: level ${levelDb.toFixed(3)} dB, rest ${restDb.toFixed(1)} dB`);
  check(`${name}: level`, Math.abs(levelDb) < 0.1, `${levelDb.toFixed(3)} dB`);
  check(`${name}: rest`, restDb < -70, `${restDb.toFixed(1)} dB below the tone`);
}

// Above the lower rate's Nyquist frequency a tone is taken away, not folded back.
for (const [from, to, frequency] of [[44100, 32000, 20000], [44100, 22050, 15000]]) {
  const input = tone(frequency, from, from, 0.5);
  const out = run(makeResampler(from, to), input, [from], Math.floor(to * 0.9 / 128) * 128);
  let energy = 0;
  for (let i = 64; i < out.l.length; ++i) energy += out.l[i] * out.l[i];
  const rmsDb = dB(Math.sqrt(energy / (out.l.length - 64)) / (0.5 / Math.SQRT2));
  console.log(`${from} to ${to}, ${frequency} Hz: ${rmsDb.toFixed(1)} dB left`);
  check(`${from} to ${to}: ${frequency} Hz taken away`, rmsDb < -60, `${rmsDb.toFixed(1)} dB left`);
}

// Short of input, the output is silence and nothing more is played; the input then goes on
// where it stopped.
{
  const resampler = makeResampler(44100, 48000);
  const [l, r] = tone(1000, 44100, 1000, 0.5);
  resampler.push(l, r);
  const outL = new Float32Array(2048);
  const outR = new Float32Array(2048);
  const made = resampler.render(outL, outR, 2048);
  const expected = Math.ceil((1000 - 16) * 48000 / 44100);
  check('short of input: frames made', made === expected, `${made} made, ${expected} expected`);
  check('short of input: silence after', outL.subarray(made).every((x) => x === 0), 'not silent');
  const playedThen = resampler.played();
  check('short of input: played stops', resampler.render(outL, outR, 128) === 0 && resampler.played() === playedThen,
        `played moved from ${playedThen} to ${resampler.played()}`);
  resampler.reset();
  check('reset', resampler.played() === 0 && resampler.render(outL, outR, 128) === 0, 'played or made something');
}

for (const failure of failures) console.log(`FAILED ${failure}`);
process.exit(failures.length ? 1 : 0);
