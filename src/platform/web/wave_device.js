// The web wave device's page side (loaded before the program, --pre-js): an audio context that
// plays the ring of 16-bit stereo frames at the demo's rate, whatever rate the browser gives it.
//
// The context is asked for the demo's rate (44100 Hz); where the browser opens it at another rate
// (48000 Hz is common) a windowed-sinc resampler converts on the way out. The device's position
// is counted in frames of the ring consumed, so the demo's clock stays the song's sample clock at
// any output rate. An AudioWorklet plays the sound: the page copies frames from the ring a little
// ahead of the position and posts them to it, and the worklet posts back how far it has played,
// after which the page tops it up and the music's feeder refills the ring. Where the browser has
// no AudioWorklet (older browsers; pages not served from a secure origin), a ScriptProcessorNode
// on the page's own thread does the same with the same resampler.
Module['vandrixAudio'] = (function() {
  // A resampler from inRate to outRate frames per second, fed with chunks of stereo frames.
  // Kept free of outside names: the worklet's code is made from its source text.
  function makeResampler(inRate, outRate) {
    var capacity = 1 << 17;  // frames kept, a power of two well beyond what is sent ahead
    var mask = capacity - 1;
    var left = new Float32Array(capacity);
    var right = new Float32Array(capacity);
    var exact = inRate === outRate;
    var half = 16;
    var taps = 2 * half;
    var phases = 256;
    var table = null;
    if (!exact) {
      // Rows of taps for the fractional positions p / phases, p = 0..phases: a sinc cut off below
      // the lower of the two Nyquist frequencies, under a Kaiser window, each row summing to one.
      var cutoff = 0.45 * Math.min(inRate, outRate) / inRate;  // cycles per input frame
      var beta = 8;
      var bessel = function(x) {
        var sum = 1;
        var term = 1;
        for (var k = 1; k < 30; k++) {
          term *= (x / (2 * k)) * (x / (2 * k));
          sum += term;
        }
        return sum;
      };
      var norm = bessel(beta);
      table = new Float32Array((phases + 1) * taps);
      for (var p = 0; p <= phases; p++) {
        var f = p / phases;
        var row = new Float64Array(taps);
        var total = 0;
        for (var i = 0; i < taps; i++) {
          var d = f + half - 1 - i;  // distance from the output position to input frame i
          var x = 2 * Math.PI * cutoff * d;
          var sinc = d === 0 ? 1 : Math.sin(x) / x;
          var r = d / half;
          var window = Math.abs(r) < 1 ? bessel(beta * Math.sqrt(1 - r * r)) / norm : 0;
          row[i] = sinc * window;
          total += row[i];
        }
        for (var j = 0; j < taps; j++) table[p * taps + j] = row[j] / total;
      }
    }
    // written: frames pushed; made: output frames made since the reset. The output frame n lies
    // at input position n * inRate / outRate, computed exactly from the integers.
    var written = 0;
    var made = 0;
    var played = 0;
    return {
      reset: function() {
        left.fill(0);
        right.fill(0);
        written = 0;
        made = 0;
        played = 0;
      },
      // Frames that fit beside those not yet played.
      room: function() { return capacity - taps - (written - played); },
      push: function(l, r) {
        var n = Math.min(l.length, capacity - taps - (written - played));
        for (var i = 0; i < n; i++) {
          var k = (written + i) & mask;
          left[k] = l[i];
          right[k] = r[i];
        }
        written += n;
        return n;
      },
      // Fills outL and outR with up to n frames; the rest, for want of input, is silence.
      // Returns the frames made.
      render: function(outL, outR, n) {
        var j = 0;
        if (exact) {
          for (; j < n && played < written; j++, played++) {
            outL[j] = left[played & mask];
            outR[j] = right[played & mask];
          }
        } else {
          for (; j < n; j++) {
            var scaled = made * inRate;
            var base = Math.floor(scaled / outRate);
            if (base + half >= written) break;
            var at = (scaled - base * outRate) / outRate * phases;
            var phase = Math.floor(at);
            var t = at - phase;
            var a = phase * taps;
            var b = a + taps;
            var start = base - half + 1;
            var sl = 0;
            var sr = 0;
            for (var i = 0; i < taps; i++) {
              var c = table[a + i] + t * (table[b + i] - table[a + i]);
              var k = (start + i) & mask;
              sl += c * left[k];
              sr += c * right[k];
            }
            outL[j] = sl;
            outR[j] = sr;
            made++;
          }
          // The input up to the position of the next output frame.
          played = Math.floor(made * inRate / outRate);
        }
        for (var z = j; z < n; z++) {
          outL[z] = 0;
          outR[z] = 0;
        }
        return j;
      },
      // Input frames played: those the output has reached.
      played: function() { return played; },
    };
  }

  // The worklet's processor class, made inside the worklet's own scope from this source text.
  function defineProcessor(makeResampler) {
    return class extends AudioWorkletProcessor {
      constructor(options) {
        super();
        var self = this;
        this.resampler = makeResampler(options.processorOptions.inRate, sampleRate);
        this.generation = 0;
        this.primed = false;
        this.late = 0;
        this.made = 0;
        this.energy = 0;
        this.quanta = 0;
        this.port.onmessage = function(event) {
          var message = event.data;
          if (message.reset) {
            self.resampler.reset();
            self.generation = message.generation;
            self.primed = false;
          }
          if (message.left) {
            self.resampler.push(message.left, message.right);
            self.primed = true;
          }
        };
      }
      process(inputs, outputs) {
        var output = outputs[0];
        var l = output[0];
        var r = output.length > 1 ? output[1] : new Float32Array(l.length);
        var made = this.resampler.render(l, r, l.length);
        if (made < l.length && this.primed) this.late++;
        for (var i = 0; i < made; i++) this.energy += l[i] * l[i] + r[i] * r[i];
        this.made += made;
        if (++this.quanta % 4 === 0) {
          this.port.postMessage({ generation: this.generation, played: this.resampler.played(),
                                  late: this.late, made: this.made, energy: this.energy });
        }
        return true;
      }
    };
  }

  // Frames of the ring sent ahead of the position: enough for the page's thread to be held by a
  // slow frame or a seek, far less than the ring the feeder keeps filled (two seconds).
  var lead = 16384;
  var scriptFrames = 4096;

  function open(rate) {
    var Context = globalThis.AudioContext || globalThis.webkitAudioContext;
    if (!Context) return null;
    var context = null;
    try {
      context = new Context({ sampleRate: rate, latencyHint: 'playback' });
    } catch (e) {
      // A browser that cannot open the demo's rate opens its own, and the resampler converts.
      try {
        context = new Context({ latencyHint: 'playback' });
      } catch (e2) {
        return null;
      }
    }
    // played: ring frames played since the last start (the position); sent: ring frames handed
    // to the player since then; playedBefore: frames played in earlier runs (total = the two).
    var wave = {
      context: context, rate: rate, kind: 'loading', node: null, resampler: null,
      ring: 0, ringFrames: 0, generation: 0, played: 0, sent: 0, playedBefore: 0,
      late: 0, made: 0, energy: 0, reports: 0,
      startTime: 0, started: false, held: false, hidden: false, running: false, settling: false, closed: false
    };

    // Copies the ring's frames from `sent` up to the lead ahead of the position and hands them on.
    wave.topUp = function() {
      if (!wave.ringFrames || (wave.kind !== 'worklet' && wave.kind !== 'script')) return;
      var want = wave.played + lead - wave.sent;
      if (wave.kind === 'script') want = Math.min(want, wave.resampler.room());
      if (want <= 0) return;
      var l = new Float32Array(want);
      var r = new Float32Array(want);
      var base = wave.ring >> 1;
      var at = wave.sent % wave.ringFrames;
      for (var i = 0; i < want; i++) {
        l[i] = HEAP16[base + 2 * at] / 32768;
        r[i] = HEAP16[base + 2 * at + 1] / 32768;
        if (++at === wave.ringFrames) at = 0;
      }
      wave.sent += want;
      if (wave.kind === 'worklet') {
        wave.node.port.postMessage({ left: l, right: r }, [l.buffer, r.buffer]);
      } else {
        wave.resampler.push(l, r);
      }
    };
    // The player plays from the ring's start anew (after a stop and a start).
    wave.restart = function() {
      wave.generation++;
      wave.playedBefore += wave.played;
      wave.played = 0;
      wave.sent = 0;
      if (wave.kind === 'worklet') {
        wave.node.port.postMessage({ reset: true, generation: wave.generation });
      } else if (wave.kind === 'script') {
        wave.resampler.reset();
      }
    };
    // The player has played on: the ring is topped up and the feeder refills what was played.
    function playedOn() {
      wave.reports++;
      wave.topUp();
      if (wave.ringFrames) Module['_webAudioPulled']();
    }

    function useScript() {
      if (wave.closed) return;
      var node = context.createScriptProcessor(scriptFrames, 0, 2);
      wave.resampler = makeResampler(rate, context.sampleRate);
      node.onaudioprocess = function(event) {
        var l = event.outputBuffer.getChannelData(0);
        var r = event.outputBuffer.getChannelData(1);
        wave.topUp();
        var made = wave.resampler.render(l, r, l.length);
        if (made < l.length && wave.sent > 0) wave.late++;
        for (var i = 0; i < made; i++) wave.energy += l[i] * l[i] + r[i] * r[i];
        wave.made += made;
        wave.played = wave.resampler.played();
        playedOn();
      };
      node.connect(context.destination);
      wave.node = node;
      wave.kind = 'script';
      wave.topUp();
    }

    function useWorklet(node) {
      if (wave.closed) return;
      node.port.onmessage = function(event) {
        var report = event.data;
        wave.late = report.late;
        wave.made = report.made;
        wave.energy = report.energy;
        if (report.generation !== wave.generation) return;
        wave.played = report.played;
        playedOn();
      };
      node.connect(context.destination);
      wave.node = node;
      wave.kind = 'worklet';
      node.port.postMessage({ reset: true, generation: wave.generation });
      wave.topUp();
    }

    if (context.audioWorklet && typeof AudioWorkletNode === 'function') {
      var source = 'registerProcessor("vandrix-wave", (' + defineProcessor + ')(' + makeResampler + '));';
      var url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
      context.audioWorklet.addModule(url).then(function() {
        URL.revokeObjectURL(url);
        if (wave.closed) return;
        useWorklet(new AudioWorkletNode(context, 'vandrix-wave', {
          numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
          processorOptions: { inRate: rate }
        }));
      }).catch(function() {
        URL.revokeObjectURL(url);
        useScript();
      });
    } else {
      useScript();
    }

    // Brings the context to what the two holds ask, once the calls of the event being handled are
    // done, and one change at a time: a suspend asked while a resume is still under way does
    // nothing (the context still reads suspended), so each change is awaited and the holds are
    // looked at again after it.
    function step() {
      if (wave.closed) return;
      if (!wave.held && !wave.hidden) {
        if (!wave.running) return change(true);
      } else if (wave.running) {
        return change(false);
      }
      wave.settling = false;
    }
    function change(run) {
      wave.settling = true;
      wave.running = run;
      (run ? context.resume() : context.suspend()).then(step, step);
    }
    wave.settle = function() {
      if (wave.settling) return;
      wave.settling = true;
      Promise.resolve().then(step);
    };
    // The first start, inside the listener's click, where the browser lets sound begin.
    wave.begin = function() {
      if (wave.hidden) wave.settle();
      else change(true);
    };
    wave.close = function() {
      wave.closed = true;
      wave.ring = 0;
      wave.ringFrames = 0;
      if (wave.node) {
        if (wave.kind === 'worklet') wave.node.port.onmessage = null;
        else wave.node.onaudioprocess = null;
        wave.node.disconnect();
      }
      context.close();
    };
    return wave;
  }

  return { open: open, makeResampler: makeResampler };
})();
