// bus.js -- how the page's modules tell each other of a change: a module
// tells an event, and whoever listens hears it, in the order the page's
// start-up recipe (start.js) hooked them. Every event the page has is named
// here, with what it means; a name not here is a mistake, refused at once.
// No DOM here: tests/web/bus.test.js runs it under `node --test`.
'use strict';

const bus = (() => {
  // Each event and what it says (its detail, where it has one). The page's
  // state (state.js) holds what changed; the detail says only what the
  // state does not.
  const kEvents = {
    // {code, chosen}: the page speaks `code` ('ja' or 'en'); chosen: by its
    // button, to be kept for the next visit.
    language: 'the page\'s language',
    'replay-started': 'a run of the dialogue with the answers begins',
    // {error}: korvex-web.js itself failed; no run came of it.
    'replay-broken': 'a run of the dialogue failed',
    // {from}: state.run, state.script and state.animation are the new
    // run's; `from` is the first piece of the run's transcript (2n: what
    // korvex printed before answer n, 2n + 1: answer n) that differs from
    // the last replay's, Infinity for none.
    replayed: 'a run of the dialogue has ended or waits for a reply',
    // {asked, settled}: how many changes the page was asked for since it
    // opened, and how many have settled, every replay they asked for
    // included; the page is busy while the two differ.
    settling: 'a change was asked for, or one settled',
    'folder-changed': 'a file of the folder the dialogue sees came, went or was renamed',
    // {kind, file, restored}: the picture of kind 0 (pages 0 and 1) or 1
    // (page 2) is `file`, or the placeholder for null; restored: brought
    // back from what the browser kept.
    'picture-changed': 'a picture the player shows changed',
    'history-changed': 'a step of undo was taken, undone or redone',
    'name-changed': 'the script\'s name was set other than by typing it (undo, start empty, start-up)',
    emptied: 'everything the page held and kept is forgotten',
    // {count, kept}: the animation has `count` frames (0: none), of which
    // the first `kept` show what they showed before.
    'frames-changed': 'a new script or picture gave the animation its frames',
    // state.opened: the opened script the player plays in place of the
    // answers' one, or null when it plays theirs again.
    opened: 'an opened script plays in place of the answers\' one, or no longer does',
    // {frame, line}: the player put that frame on screen; `line` is the
    // script's line it shows (0: the screen before the first line).
    'frame-shown': 'the animation shows another frame',
    // {key}: the setting of state.settings that changed, null for all.
    'settings-changed': 'a setting of the editor changed (the frame time, the loop, the trail, the onion skin)',
    'kept-elsewhere': 'another page of this browser changed what it keeps; this one keeps nothing until told',
    'keep-failed': 'the browser refused to keep the scene as it is now (its storage is full)',
  };

  const listeners = new Map(Object.keys(kEvents).map((name) => [name, []]));

  function listenersOf(name) {
    const list = listeners.get(name);
    if (list === undefined) throw new Error(`bus: no event "${name}"`);
    return list;
  }

  // `name` is heard by each listener, after those hooked before them.
  function on(name, ...heard) {
    listenersOf(name).push(...heard);
  }

  // Every listener hears the event, even after one of them failed; the
  // first failure is thrown to the teller when all have heard.
  function tell(name, detail = {}) {
    let failure = null;
    for (const listener of listenersOf(name).slice()) {
      try {
        listener(detail);
      } catch (error) {
        if (failure === null) failure = error;
      }
    }
    if (failure !== null) throw failure;
  }

  return { on, tell, events: Object.keys(kEvents) };
})();

if (typeof module === 'object') module.exports = bus;
