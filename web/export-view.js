// export-view.js -- the animation exported as a GIF: its button, scale,
// progress and cancel, and what is said of it. The GIF is korvex-preview's
// (the same frames, each the time the page's frame-time setting gives, as
// --delay gives it), made by korvex-pages.js in an instance of its own,
// with the pictures the player shows, a step at a time between which the
// page stays responsive; then handed over as a download named after the
// script, as korvex-preview names it (SCENE1.mml: SCENE1.gif).
'use strict';

const exportView = (() => {
  const $ = (id) => document.getElementById(id);
  const t = (key, ...args) => strings.t(key, ...args);

  // A step of the export takes about this long, so that a click or a key
  // waits no longer for its turn.
  const kStepMs = 30;

  let instance = null;      // korvex-pages.js's, made at the first export
  const pictures = [{ file: null, set: true }, { file: null, set: true }];  // as the player shows them
  let script = null;        // {name, bytes}: the last complete script, which the player plays
  let going = null;         // the export under way: {cancelled}
  let said = null;          // what the note says: [key, ...args], said again in another language

  // The name korvex-preview gives the GIF of script `name`: its extension
  // (or none) replaced by ".gif", as std::filesystem::path::replace_extension
  // does; a name's folder, which no download keeps, left out.
  function gifName(name) {
    const base = name.split(/[\\/]/).pop();
    const dot = base.lastIndexOf('.');
    return (dot > 0 ? base.slice(0, dot) : base) + '.gif';
  }

  function say(key, ...args) {
    said = key === null ? null : [key, ...args];
    $('export-note').textContent = key === null ? '' : t(key, ...args);
  }

  // 'replayed' and 'opened': the script the player plays: a script opened
  // that plays in place of the answers' one, or theirs when a run
  // completed one.
  function take() {
    if (state.opened !== null) script = { name: state.opened.fileName, bytes: state.opened.bytes };
    else if (state.script !== null && state.script.complete) script = { name: state.script.name, bytes: state.script.bytes };
    else if (state.animation.script === null) script = null;
    $('export-gif').disabled = script === null || going !== null;
  }

  // 'picture-changed': the export's instance takes it at the next export.
  function pictureChanged({ kind, file }) {
    pictures[kind] = { file, set: false };
  }

  // 'language'
  function retell() {
    if (said !== null) say(...said);
  }

  // Lets a click, a key and a paint through between two steps: a timer's
  // turn, which the browser gives them too; out of sight, where a timer
  // waits a second or more and nobody clicks, a message's.
  function yieldToPage() {
    return new Promise((resolve) => {
      if (!document.hidden) {
        setTimeout(resolve, 0);
        return;
      }
      const channel = new MessageChannel();
      channel.port1.onmessage = () => resolve();
      channel.port2.postMessage(null);
    });
  }

  async function start() {
    if (script === null || going !== null) return;
    const run = { cancelled: false };
    going = run;
    const { name, bytes } = script;
    const frameMs = Number($('frame-ms').value);
    const scale = Number($('export-scale').value);
    const focused = document.activeElement === $('export-gif');
    $('export-cancel').hidden = false;
    if (focused) $('export-cancel').focus();
    $('export-gif').disabled = true;
    const progress = $('export-progress');
    progress.value = 0;
    progress.hidden = false;
    say('exportGoing');
    try {
      if (instance === null) instance = await createKorvexPages();
      const m = instance;
      for (const kind of [0, 1]) {
        if (pictures[kind].set) continue;
        const file = pictures[kind].file;
        const rgba = file === null ? null : (await files.readPicture(file, player.pngRefusal)).rgba;
        if (rgba) {
          const at = m._player_memory(rgba.length);
          m.HEAPU8.set(rgba, at);
          m._player_set_picture(kind, at);
          m._free(at);
        } else {
          m._player_set_picture(kind, 0);
        }
        pictures[kind].set = true;
      }
      const at = m._player_memory(bytes.length);
      m.HEAPU8.set(bytes, at);
      const lines = m._player_export_start(at, bytes.length, frameMs, scale);
      m._free(at);
      let step = 100;
      let made = 0;
      for (;;) {
        await yieldToPage();
        if (run.cancelled) break;
        const began = performance.now();
        made = m._player_export_step(step);
        const took = performance.now() - began;
        step = Math.max(10, Math.min(1 << 20, Math.round(step * kStepMs / Math.max(took, 1))));
        progress.value = lines > 0 ? m._player_export_progress() / lines : 1;
        if (made !== 0) break;
      }
      if (run.cancelled) {
        say('exportCancelled');
      } else if (made === 1) {
        const at = m._player_export_bytes();
        const gif = m.HEAPU8.slice(at, at + m._player_export_size());
        const file = gifName(name);
        files.download(file, new Blob([gif], { type: 'image/gif' }));
        say('exportDone', file, m._player_export_frames(), m._player_export_delay() * 10, gif.length);
      } else {
        const key = { 2: 'exportTooMuchWork', 3: 'exportTooMuchChange', 4: 'exportTooLarge' }[made];
        say(key, m._player_export_stopped_at(), m._player_export_limit(made - 2));
      }
      m._player_export_end();
    } catch (error) {
      // Out of memory, say: what the browser said of it.
      say('exportFailed', String(error && error.message ? error.message : error));
    } finally {
      going = null;
      const refocus = document.activeElement === $('export-cancel');
      progress.hidden = true;
      $('export-cancel').hidden = true;
      $('export-gif').disabled = script === null;
      if (refocus) $('export-gif').focus();
    }
  }

  function wire() {
    $('export-gif').addEventListener('click', start);
    $('export-cancel').addEventListener('click', () => {
      if (going !== null) going.cancelled = true;
    });
    take();
  }

  return { wire, take, pictureChanged, retell, gifName };
})();

if (typeof module === 'object') module.exports = exportView;
