// state.js -- the page's one state: everything the page holds for the
// person and everything its views show is derived from. changes.js alone
// writes it (and tells of each change on the bus); the views and the store
// read it. The dialogue's part (the answers, the pending ones, the name,
// the input's end) is dialogue.create()'s, so that dialogue.js and undo.js
// take the state itself.
'use strict';

const state = Object.assign(dialogue.create(), {
  // The lines of a loaded answers file beyond those read: a Blob, kept for
  // the download, and how many lines it holds.
  rest: null,
  restLines: 0,
  folder: new Map(),    // the folder the dialogue sees: name -> Uint8Array
  pictures: [null, null],  // the chosen PNGs' names (pages 0 and 1, page 2); null: the placeholder
  pictureFiles: [null, null],  // the chosen PNGs themselves (File each), for the store and the project file
  history: undo.create(),  // the changes to undo and redo
  // Changes of many parts under way (a project file opened, what another
  // page kept taken, Start empty): the store keeps the scene only once each
  // is whole.
  changing: 0,
  run: null,            // the last run, as dialogue.runKorvex reports it
  script: null,         // {name, bytes, complete}: what the last run wrote, or null
  // What the player plays: the last complete script (it stays while the
  // answers make none), its transfers and the names of their numbers, as
  // player.load gives them.
  animation: { script: null, transfers: new Int32Array(0), fields: null },
  // The editor's own settings, kept in this browser apart from any scene
  // (Start empty and a project file leave them): how the animation plays
  // and what is drawn over it.
  settings: {
    frameMs: 100,  // the time a frame is shown, as korvex-preview's GIF unless chosen
    loop: true,    // round and round, or once
    trail: true,   // the last few steps drawn fading behind the piece
    onion: false,  // where the piece lands in the frames before and after, drawn faint over the screen
  },
  // A script opened that korvex writes for no answers, while the player
  // plays it in place of the answers' script (until the next replay):
  // {fileName, bytes, departure, nearest, offered, shares, name, coordinates}, as
  // open-view.js hands it over; null for none.
  opened: null,
});
