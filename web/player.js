// player.js -- the finished script played on the simulated pages of
// korvex-pages.js: the canvas, the frame controls under it, the pictures
// that stand in for the script's images, and the check's findings. It is
// asked by calling (a script to load, a picture, a line's frame) and tells
// of every frame it shows on the bus ('frame-shown').
'use strict';

const player = (() => {
  const $ = (id) => document.getElementById(id);
  const kWidth = 640;
  const kHeight = 400;
  const kFrameMs = 100;  // as korvex-preview's GIF, unless the person chooses another

  const self = {
    module: null,
    frames: 0,
    frame: 0,
    playing: true,
    playChosen: false,  // Play pressed: a new animation plays even with less motion asked for
    frameMs: kFrameMs,  // the time a frame is shown
    loop: true,         // round and round, or once
    timer: null,
    script: null,    // the bytes playing, or null
    // Every transfer of the script playing, its numbers by name in `fields`
    // (path.transferFields of the module's names: frame, line, source page,
    // ..., see-through 1 or plain 0).
    transfers: new Int32Array(0),
    fields: null,
    ready: null,
  };

  // Makes the player's module; everything asked of the player waits for it.
  function start() {
    self.ready = createKorvexPages().then((module) => {
      self.module = module;
      let end = module._player_transfer_fields();
      let names = '';
      while (module.HEAPU8[end] !== 0) names += String.fromCharCode(module.HEAPU8[end++]);
      self.fields = path.transferFields(names.split(' '));
    });
    return self.ready;
  }

  // The script to play, or null for none; a new script starts playing,
  // unless the animation stands paused at a frame: the new script's frame
  // then takes its place. Resolves, once its first frame is up, with {transfers, fields,
  // paintedAt}: the script's transfers (as self.transfers holds them), the
  // names of their numbers and performance.now() then.
  async function load(bytes, keepPaused = false) {
    await self.ready;
    const m = self.module;
    stop();
    self.script = bytes;
    const findings = $('findings');
    for (const id of ['first', 'back', 'play', 'forward', 'frame-slider', 'frame-ms', 'loop']) $(id).disabled = bytes === null;
    if (bytes === null) {
      ++loads;
      lines = null;
      self.frames = 0;
      self.transfers = new Int32Array(0);
      $('frame-info').textContent = strings.t('framesNone');
      $('frame-slider').max = 0;
      findings.innerHTML = '';
      findings.append(hint(strings.t('checkWaiting')));
      const context = $('screen').getContext('2d');
      context.fillStyle = '#000';
      context.fillRect(0, 0, kWidth, kHeight);
      return { transfers: self.transfers, fields: self.fields, paintedAt: performance.now() };
    }
    const at = m._player_memory(bytes.length);
    m.HEAPU8.set(bytes, at);
    // Paused, the new script shows the frame that was shown; playing, it
    // plays from its first.
    const stay = !self.playing && self.frames > 0;
    self.frames = m._player_load(at, bytes.length);
    m._free(at);
    takeFrames();
    lines = null;  // the script's lines as text, made when first wanted
    show(stay ? self.frame : 0);
    // With less motion asked for, a new animation waits for Play.
    if (!keepPaused && !stay && stillWanted() && !self.playChosen) pause();
    else if ((!keepPaused && !stay) || self.playing) play();
    // The check plays the script once more: the first frame goes on screen
    // first (a hidden page paints nothing, hence the time limit), and the
    // check waits until the page has been idle a while, so that a drag's
    // many scripts are not each checked; a later load forgets it.
    findings.innerHTML = '';
    findings.append(hint(strings.t('checking')));
    const loaded = ++loads;
    await new Promise((painted) => {
      requestAnimationFrame(() => setTimeout(painted, 0));
      setTimeout(painted, 100);
    });
    const paintedAt = performance.now();
    setTimeout(() => finish(loaded), kFinishAfterMs);
    clearTimeout(checkTimer);
    checkTimer = setTimeout(() => { if (loaded === loads) showFindings(); }, kCheckAfterMs);
    return { transfers: self.transfers, fields: self.fields, paintedAt };
  }

  let loads = 0;

  // The frames' lines, the slider and the transfers, as the player has them.
  function takeFrames() {
    const m = self.module;
    const lines = m._player_frame_lines();
    frameLines = new Int32Array(m.HEAPU8.buffer, lines, self.frames).slice();
    const count = m._player_transfer_count() * self.fields.count;
    const transfers = m._player_transfers();
    self.transfers = new Int32Array(m.HEAPU8.buffer, transfers, count).slice();
    $('frame-slider').max = self.frames - 1;
  }

  // Whether the closing section changed the screen (the closing frame) is
  // known once the end is played: a task of a few milliseconds at a time,
  // once no new script has come for a while (a drag's scripts come faster),
  // until a later load. Without a closing frame the closing section's
  // transfers belong to the last frame; the see-through draws the pictures
  // show are all before it.
  const kFinishWork = 2000000;  // pixels' worth of copies a task
  const kFinishAfterMs = 100;
  function finish(loaded) {
    if (loaded !== loads) return;
    const frames = self.module._player_finish(kFinishWork);
    if (frames < 0) {
      setTimeout(() => finish(loaded), 0);
      return;
    }
    if (frames === self.frames) return;
    self.frames = frames;
    takeFrames();
    show(Math.min(self.frame, frames - 1));
  }
  let checkTimer = null;
  const kCheckAfterMs = 300;
  let lines = null;
  // The script's lines, for the frame line.
  Object.defineProperty(self, 'lines', {
    get() {
      if (lines === null) lines = self.script === null ? [] : cp932.decode(self.script).replace(/\r/g, '').split('\n');
      return lines;
    },
  });

  // Again, after a picture changed; at the same frame.
  function reload() {
    if (self.script === null) return;
    const frame = self.frame;
    const playing = self.playing;
    load(self.script, true).then(() => {
      if (!playing) show(Math.min(frame, self.frames - 1));
    });
  }

  function hint(text) {
    const item = document.createElement('li');
    item.className = 'hint';
    item.textContent = text;
    return item;
  }

  // The check's findings, each a record of korvex-pages.js worded in the
  // page's language.
  function showFindings() {
    const m = self.module;
    const at = m._player_check();
    let end = at;
    while (m.HEAPU8[end] !== 0) ++end;
    const found = JSON.parse(new TextDecoder().decode(m.HEAPU8.subarray(at, end)));
    const list = $('findings');
    list.textContent = '';
    for (const record of found) {
      const item = document.createElement('li');
      item.className = record.severity;
      item.textContent = checkWords.finding(record, strings.current);
      list.append(item);
    }
  }

  function show(frame) {
    if (self.frames === 0) return;
    frame = Math.max(0, Math.min(frame, self.frames - 1));
    self.frame = frame;
    const m = self.module;
    const at = m._player_show(frame);
    const image = new ImageData(kWidth, kHeight);
    image.data.set(m.HEAPU8.subarray(at, at + kWidth * kHeight * 4));
    $('screen').getContext('2d').putImageData(image, 0, 0);
    const line = m._player_frame_line(frame);
    $('frame-slider').value = frame;
    $('frame-info').textContent = strings.t('frameInfo', frame + 1, self.frames, line, line > 0 ? self.lines[line - 1] : '');
    bus.tell('frame-shown', { frame });
  }

  // The picture of page 0 and 1 (kind 0) or of page 2 (kind 1), chosen or
  // placeholder, as ImageData.
  function picture(kind) {
    const m = self.module;
    const at = m._player_picture(kind);
    const image = new ImageData(kWidth, kHeight);
    image.data.set(m.HEAPU8.subarray(at, at + kWidth * kHeight * 4));
    return image;
  }

  let frameLines = new Int32Array(0);  // the line each frame shows

  // Frame `frame` made `scale` (1 to 16) times smaller each way, as
  // ImageData: a frame strip's picture. And where the piece lands in it,
  // transparent elsewhere: an onion skin, of the frames beside the one
  // shown. Each is played from the nearest state the player keeps.
  const thumbnail = (frame, scale) => small('_player_thumbnail', frame, scale);
  const landings = (frame, scale) => small('_player_landings', frame, scale);
  function small(call, frame, scale) {
    if (self.frames === 0) return null;
    scale = Math.max(1, Math.min(16, Math.floor(scale)));
    const at = self.module[call](frame, scale);
    const image = new ImageData(Math.floor(kWidth / scale), Math.floor(kHeight / scale));
    image.data.set(self.module.HEAPU8.subarray(at, at + image.data.length));
    return image;
  }

  // The frame script line `line` belongs to: the first whose line is at or
  // after it (the G:Display that shows what the line did).
  function frameOfLine(line) {
    let low = 0;
    let high = frameLines.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (frameLines[middle] < line) low = middle + 1;
      else high = middle;
    }
    return Math.min(low, Math.max(0, frameLines.length - 1));
  }

  // The frame script line `line` belongs to on screen, the playing paused.
  function showLine(line) {
    pause();
    show(frameOfLine(line));
  }

  const stillWanted = () => typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;

  // Plays from the frame shown: round and round, or once to the last frame
  // (from the first again when it stands at the last).
  function play() {
    self.playing = true;
    $('play').textContent = strings.t('pause');
    clearInterval(self.timer);
    if (!self.loop && self.frame + 1 >= self.frames) show(0);
    self.timer = setInterval(() => {
      if (self.frames === 0) return;
      if (self.frame + 1 < self.frames) show(self.frame + 1);
      else if (self.loop) show(0);
      else pause();
    }, self.frameMs);
  }

  function showLoop() {
    $('loop').setAttribute('aria-pressed', String(self.loop));
  }

  function pause() {
    self.playing = false;
    $('play').textContent = strings.t('play');
    stop();
  }

  function stop() {
    clearInterval(self.timer);
    self.timer = null;
  }

  // A picture for page 0 and 1 (kind 0) or page 2 (kind 1): 640 x 400 RGBA
  // bytes, or null for the placeholder.
  async function setPicture(kind, rgba) {
    await self.ready;
    const m = self.module;
    if (rgba === null) {
      m._player_set_picture(kind, 0);
    } else {
      const at = m._player_memory(rgba.length);
      m.HEAPU8.set(rgba, at);
      m._player_set_picture(kind, at);
      m._free(at);
    }
    reload();
  }

  function wire() {
    $('play').addEventListener('click', () => {
      if (self.playing) {
        pause();
      } else {
        self.playChosen = true;
        play();
      }
    });
    $('frame-ms').addEventListener('change', (event) => {
      changes.setting('frameMs', Number(event.target.value) || kFrameMs);
    });
    $('loop').addEventListener('click', () => changes.setting('loop', !self.loop));
    showLoop();
    $('back').addEventListener('click', () => { pause(); show(self.frame - 1); });
    $('forward').addEventListener('click', () => { pause(); show(self.frame + 1); });
    $('first').addEventListener('click', () => { pause(); show(0); });
    $('frame-slider').addEventListener('input', (event) => {
      pause();
      show(Number(event.target.value));
    });
  }

  // 'settings-changed': the frame time and the loop as state.settings
  // holds them.
  function settingsChanged() {
    const { frameMs, loop } = state.settings;
    const option = [...$('frame-ms').options].find((o) => Number(o.value) === frameMs);
    self.frameMs = option ? frameMs : kFrameMs;
    $('frame-ms').value = String(self.frameMs);
    self.loop = loop;
    showLoop();
    if (self.playing && self.timer !== null) play();
  }

  // Why the PNG file `bytes` is not to be decoded, in korvex-preview's
  // words (its compressed data runs on far past its image, by the playback
  // library's measure), or null.
  async function pngRefusal(bytes) {
    await self.ready;
    const m = self.module;
    const at = m._player_memory(bytes.length);
    m.HEAPU8.set(bytes, at);
    const fits = m._player_png_fits(at, bytes.length);
    m._free(at);
    if (fits) return null;
    const from = m._player_png_refusal();
    return String.fromCharCode(...m.HEAPU8.subarray(from, m.HEAPU8.indexOf(0, from)));
  }

  // Again in the language just chosen.
  function retell() {
    $('play').textContent = strings.t(self.playing ? 'pause' : 'play');
    if (self.frames === 0) {
      $('frame-info').textContent = strings.t('framesNone');
      $('findings').innerHTML = '';
      $('findings').append(hint(strings.t('checkWaiting')));
    } else {
      show(self.frame);
      showFindings();
    }
  }

  return { start, wire, load, setPicture, picture, thumbnail, landings, showLine, retell, settingsChanged, pngRefusal };
})();
