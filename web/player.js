// player.js -- the finished script played on the simulated pages of
// korvex-pages.js: the canvas, the frame controls under it and their keys
// (Space plays or pauses, "," and "." step, anywhere but in a field), the
// pictures that stand in for the script's images, and the check's findings.
// It is asked by calling (a script to load, a picture, a frame or a line's
// frame to show, a frame's small picture or landings) and tells on the bus
// of the frames a new script or picture brings ('frames-changed') and of
// every frame it shows ('frame-shown').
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
      lineStarts = null;
      self.frames = 0;
      self.transfers = new Int32Array(0);
      $('frame-info').textContent = strings.t('framesNone');
      $('frame-slider').max = 1;
      $('frame-slider').removeAttribute('aria-valuetext');
      bus.tell('frames-changed', { count: 0, kept: 0 });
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
    lineStarts = null;  // where the script's lines begin, found when first wanted
    bus.tell('frames-changed', { count: self.frames, kept: m._player_unchanged_frames() });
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
    // The slider counts as the frame line does, from 1.
    $('frame-slider').max = self.frames;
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
    bus.tell('frames-changed', { count: frames, kept: frames });
    show(Math.min(self.frame, frames - 1));
  }
  let checkTimer = null;
  const kCheckAfterMs = 300;
  // Where each line of the script playing begins, once wanted; line
  // `line` (1 for the first) as text, without its line end. Only the line
  // shown is decoded: a large scene's script is a hundred kilobytes, and a
  // drag loads one every few tens of milliseconds.
  let lineStarts = null;
  function lineText(line) {
    const bytes = self.script;
    if (lineStarts === null) {
      const starts = [0];
      for (let at = bytes.indexOf(10); at >= 0; at = bytes.indexOf(10, at + 1)) starts.push(at + 1);
      lineStarts = starts;
    }
    if (line < 1 || line > lineStarts.length) return '';
    let end = line < lineStarts.length ? lineStarts[line] - 1 : bytes.length;
    if (end > lineStarts[line - 1] && bytes[end - 1] === 13) --end;
    return cp932.decode(bytes.subarray(lineStarts[line - 1], end));
  }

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
    // Put on the canvas from where the module made it, copied once.
    const pixels = new Uint8ClampedArray(m.HEAPU8.buffer, at, kWidth * kHeight * 4);
    $('screen').getContext('2d').putImageData(new ImageData(pixels, kWidth, kHeight), 0, 0);
    const line = frameLines[frame];
    const slider = $('frame-slider');
    slider.value = frame + 1;
    slider.setAttribute('aria-valuetext', strings.t('frameOf', frame + 1, self.frames));
    $('frame-info').textContent = strings.t('frameInfo', frame + 1, self.frames, line, line > 0 ? lineText(line) : '');
    bus.tell('frame-shown', { frame, line });
  }

  // Frame `frame` on screen, the playing paused (a frame strip's click).
  function showFrame(frame) {
    pause();
    show(frame);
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
    const at = self.module[call](Math.max(0, Math.min(frame, self.frames - 1)), scale);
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
    $('back').addEventListener('click', step(-1));
    $('forward').addEventListener('click', step(1));
    $('first').addEventListener('click', () => { pause(); show(0); });
    $('frame-slider').addEventListener('input', (event) => {
      pause();
      show(Number(event.target.value) - 1);
    });
    document.addEventListener('keydown', (event) => {
      const act = keys[event.key];
      if (act === undefined || !keyForPlayer(event)) return;
      event.preventDefault();
      act();
    });
  }

  const step = (by) => () => { pause(); show(self.frame + by); };
  function playOrPause() {
    if (self.frames === 0) return;
    $('play').click();
  }
  // The player's keys, as its buttons say (aria-keyshortcuts).
  const keys = { ' ': playOrPause, ',': step(-1), '.': step(1) };

  // Whether a key is the player's: not while a field takes what is typed
  // (nor while an input method composes), nor where the key has a meaning
  // of its own (Space presses a button, opens a disclosure, picks a choice;
  // a view that takes a key says so by preventDefault), nor with Ctrl, Alt
  // or Meta.
  function keyForPlayer(event) {
    if (event.defaultPrevented || event.isComposing || event.ctrlKey || event.altKey || event.metaKey) return false;
    const target = event.target;
    if (!(target instanceof Element)) return true;
    if (target.closest('input, textarea, select, [contenteditable=""], [contenteditable="true"]')) return false;
    if (event.key === ' ' && target.closest('button, summary, a[href], [role="button"], [role="menuitem"]')) return false;
    return true;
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

  return {
    start, wire, load, setPicture, picture, thumbnail, landings, showFrame, showLine, retell, settingsChanged,
    pngRefusal,
  };
})();
