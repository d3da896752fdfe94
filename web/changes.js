// changes.js -- every change to the page's state (state.js), and the
// replay that follows it: a change takes a step of undo, changes the state,
// tells the bus what changed, and runs the dialogue again from the start
// with the answers, one replay at a time. The views ask for changes here;
// nothing else writes the state.
'use strict';

const changes = (() => {
  // --- Running the dialogue -------------------------------------------------

  // Every run has a fresh instance of korvex; the next ones are made while
  // the page waits, off the way from a change to its first frame: two, as
  // a typed reply takes one to be tried on and one for its replay. Once
  // the page has been idle after its first replay, each is made from
  // korvex's WebAssembly compiled once, which saves decoding and compiling
  // it again and runs the code the browser has optimised since.
  const kSpares = 2;
  const spares = [];
  let first = null;     // the first instance (korvex's rules', made at start-up)
  let compiled = null;  // a promise of the WebAssembly.Module, or null before it is asked for
  function makeKorvex() {
    if (compiled === null) {
      const made = createKorvex();
      if (first === null) first = made;
      return made;
    }
    return compiled.then((module) => (module === null ? createKorvex() : createKorvex({
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module));
        return {};
      },
    })));
  }
  function freshKorvex() {
    return spares.length > 0 ? spares.shift() : makeKorvex();
  }
  function makeSpare() {
    if (compiled === null && first !== null) {
      compiled = first.then((korvex) => {
        const bytes = korvex.wasmBytes();
        return bytes === null ? null : WebAssembly.compile(bytes);
      }).catch(() => null);
    }
    while (spares.length < kSpares) spares.push(makeKorvex());
  }

  async function runOnce(answers) {
    return dialogue.runKorvex(await freshKorvex(), {
      name: state.name,
      answers,
      files: state.folder,
      atEnd: state.inputEnded ? 'eof' : 'wait',
    });
  }

  // --- How far the page has come --------------------------------------------

  // The changes asked for since the page opened, and those settled: a
  // change is settled when it and every replay it asked for have ended.
  // The page is busy while the two differ (the bus's 'settling').
  let changesAsked = 0;
  let changesSettled = 0;
  const tellSettling = () => bus.tell('settling', { asked: changesAsked, settled: changesSettled });
  function begin() {
    ++changesAsked;
    tellSettling();
  }
  function end() {
    ++changesSettled;
    tellSettling();
  }

  // `work` (async) as one change: asked for now, settled when it has ended
  // (a replay it asks for is a change of its own).
  function asChange(work) {
    return async (...args) => {
      begin();
      try {
        return await work(...args);
      } finally {
        end();
      }
    };
  }

  let replays = Promise.resolve();
  let shown = null;  // the transcript of the last replay (dialogue.transcript)

  // Runs the dialogue from the start with the current answers and tells
  // what came of it. One replay at a time: each takes the answers as the
  // one before left them. `refusal(run)`, when given, looks at the first
  // run: where it gives a question (korvex refused a reply there), the
  // replay stops and resolves with {refused: that question}, nothing told
  // and nothing changed but the state's answers, which its caller puts
  // back; else it resolves with null.
  function replay(refusal = null) {
    begin();
    const next = replays.then(() => replayNow(refusal)).finally(end);
    replays = next.catch(() => {});
    return next;
  }

  // Thrown out of a replay's first run when korvex refused the reply.
  class Refused {
    constructor(question) { this.question = question; }
  }

  // Resolves when no replay is in flight.
  const settled = () => replays;

  async function replayNow(refusal) {
    const started = performance.now();
    const setAside = state.setAside;
    state.setAside = [];
    let first = refusal !== null;
    let run;
    try {
      if (!first) bus.tell('replay-started');
      run = await dialogue.resolve(state, async (answers) => {
        const made = await runOnce(answers);
        if (first) {
          first = false;
          const question = refusal(made);
          if (question !== null) throw new Refused(question);
          bus.tell('replay-started');
        }
        return made;
      });
    } catch (error) {
      if (error instanceof Refused) {
        state.setAside = setAside;
        setTimeout(makeSpare, 0);
        return { refused: error.question };
      }
      if (first) bus.tell('replay-started');
      bus.tell('replay-broken', { error });
      throw error;
    }
    state.run = run;
    const name = rules.scriptFileName(state.name);
    const bytes = run.file(name);
    state.script = bytes === undefined ? null : { name, bytes, complete: run.exitCode === 0 };
    const ran = performance.now();
    // The animation first: its first frame goes on screen before the
    // console and the form are brought up to date (the rows and spans a
    // change touches can be many). The last complete animation stays until
    // the answers make a new one.
    const complete = state.script !== null && state.script.complete;
    // An opened script plays until the answers' are played again: a
    // replay plays theirs, or none while they make none.
    const leaving = state.opened !== null;
    let painted = null;
    if (complete || state.animation.script === null || leaving) painted = await animate(complete ? bytes : null);
    state.opened = null;
    if (leaving) bus.tell('opened');
    const from = dialogue.firstChange(shown, run, state.answers);
    shown = dialogue.transcript(run, state.answers);
    try {
      bus.tell('replayed', { from });
    } finally {
      // For the benchmark and the tests: each replay to its script, and to
      // its first frame painted (no frame: the end of the replay).
      const end = complete ? painted : performance.now();
      performance.measure('korvex replay', { start: started, end, detail: { script: ran - started } });
      setTimeout(makeSpare, 0);
    }
    return null;
  }

  // The player plays `bytes` (null: nothing); resolves when its first frame
  // is up, with the time it went up.
  async function animate(bytes) {
    const { transfers, fields, paintedAt } = await player.load(bytes);
    state.animation = { script: bytes, transfers, fields };
    return paintedAt;
  }

  // --- Undo and redo --------------------------------------------------------

  function snapshot() {
    return undo.snapshot(state, state.folder, { rest: state.rest, restLines: state.restLines });
  }

  // One step of undo, taken before a change of the answers, the files or
  // the name; `group` names a gesture whose changes make one step.
  function step(group = null) {
    undo.record(state.history, snapshot(), group);
    bus.tell('history-changed');
  }

  // Back (-1) or forward (1) one step: the answers, the files and the name
  // as they were, and the dialogue replayed with them.
  const travel = asChange(async (direction) => {
    await replays;
    const now = snapshot();
    const to = direction < 0 ? undo.back(state.history, now) : undo.forward(state.history, now);
    bus.tell('history-changed');
    if (to === null) return;
    state.answers = to.answers.slice();
    state.pending = to.pending.slice();
    state.name = to.name;
    state.inputEnded = to.inputEnded;
    ({ rest: state.rest, restLines: state.restLines } = to.extra);
    state.folder.clear();
    for (const [name, bytes] of to.folder) state.folder.set(name, bytes);
    bus.tell('name-changed');
    bus.tell('folder-changed');
    await replay();
  });

  // --- The answers ------------------------------------------------------------

  // A typed reply as answer n goes in with its replay, which ends at once
  // should korvex refuse it (its first run says so: korvex reads the
  // answers in order, so the later ones change nothing of it). Then the
  // answers are put back as they were and the replay resolves with
  // {refused}: the question as korvex asked it there (scene.question, with
  // the record of the refusal), for the page to say why. A reply typed in
  // the page that korvex refuses does not go among the answers: they are
  // the replies it took, and nothing of the refused one (at a piece's place
  // it would become the next default) is left in the scene the page shows
  // and the answers it downloads. A confirmation takes any reply. `change`
  // puts the reply among the answers; a step of undo is taken once it is
  // in.
  async function typed(n, change) {
    const asked = scene.question(state.run, n);
    const before = snapshot();
    const kept = { answers: state.answers.slice(), pending: state.pending.slice() };
    change();
    const refusal = asked !== null && asked.kind === 'yes-no' ? null : (run) => {
      const tried = scene.question(run, n);
      return tried !== null && tried.refused !== null ? tried : null;
    };
    let result;
    try {
      result = await replay(refusal);
    } finally {
      if (!result) {
        undo.record(state.history, before, null);
        bus.tell('history-changed');
      }
    }
    if (result !== null) {
      state.answers = kept.answers;
      state.pending = kept.pending;
    }
    return result;
  }

  // Replies and edits one at a time, each tried and replayed before the
  // next is looked at: a second Enter finds the answer of the first taken.
  let answering = Promise.resolve();
  function inTurn(work) {
    const next = answering.then(work);
    answering = next.catch(() => {});
    return next;
  }

  // Replies to the question the run waits at and those after it (bytes
  // each): {refused} (scene.question) when korvex refuses the one reply,
  // which is then not taken; null once the replay is done. Several replies
  // (pasted lines) go in as they are, as at the console. A run waits only
  // when it has taken every answer.
  const reply = asChange((list) => inTurn(async () => {
    await replays;
    if (list.length === 1 && state.run.waiting) return typed(state.answers.length, () => state.answers.push(list[0]));
    step();
    state.answers.push(...list);
    await replay();
    return null;
  }));

  // Answer n is `bytes`: an edit of a taken answer (the later ones pend),
  // or, `waiting`, the answer to the question the run waits at. Resolves
  // with {refused} (scene.question) when korvex refuses it, which leaves
  // the answers as they were, with {unchanged} when there is nothing to
  // change (the answer is as it was, or the run no longer waits at that
  // question), and with null once the replay is done.
  const answer = asChange((n, bytes, waiting) => inTurn(async () => {
    await replays;
    if (!waiting && cp932.equal(bytes, state.answers[n])) return { unchanged: true };  // Enter brings a change event as well
    if (waiting && (n !== state.answers.length || !state.run.waiting)) return { unchanged: true };
    return typed(n, () => {
      if (waiting) {
        state.answers.push(bytes);
      } else {
        dialogue.pendFrom(state, state.run, n + 1);
        state.answers[n] = bytes;
      }
    });
  }));

  function removeAnswer(n) {
    step();
    dialogue.pendFrom(state, state.run, n + 1);
    state.answers.splice(n, 1);
    return replay();
  }

  // An answer kept for its question forgotten: the next one may fit the
  // question that waits.
  function forgetPending(kept) {
    step();
    state.pending = state.pending.filter((other) => other !== kept);
    return replay();
  }

  // An answer the last change set aside forgotten (no replay: it is in no
  // run, nor in the download).
  function forgetSetAside(kept) {
    state.setAside = state.setAside.filter((other) => other !== kept);
  }

  // The input ends after the answers, as a piped file does, or is open again.
  function endInput() {
    step();
    state.inputEnded = !state.inputEnded;
    state.pending = [];  // the input ends after the answers taken
    return replay();
  }

  function startAgain() {
    step();
    state.answers = [];
    state.pending = [];
    state.inputEnded = false;
    state.rest = null;
    state.restLines = 0;
    return replay();
  }

  // The script's name: null when taken, or the refusal (dialogue.checkScriptName).
  function name(text) {
    const checked = dialogue.checkScriptName(text);
    if (checked.why) return checked;
    step();
    state.name = text;
    replay();
    return null;
  }

  // The answers of an answers file (files.readAnswers) in place of them all.
  const loadAnswers = asChange(async (read) => {
    await replays;
    step();
    state.answers = read.answers;
    state.pending = [];
    state.inputEnded = read.ended;
    state.rest = read.rest;
    state.restLines = read.restLines;
    replay();
  });

  // --- An opened script ------------------------------------------------------------

  // The scene of a script opened (open-view.js, opening.js) in place of
  // everything the dialogue had, as one step of undo: `name` the script's
  // name, `replies` the replies korvex writes the script for (bytes, one a
  // line with LF) as the answers, and for a path of points `coordinates`
  // ({name, bytes}) the coordinate file they name, in the folder (in place
  // of one of that name, as Add files puts a file); null for a line.
  const openScene = asChange(async ({ name, replies, coordinates }) => {
    await replays;
    step();
    await inParts(async () => {
      state.name = name;
      state.answers = dialogue.readAnswersFile(replies).answers;
      state.pending = [];
      state.setAside = [];
      state.inputEnded = false;
      state.rest = null;
      state.restLines = 0;
      if (coordinates !== null) state.folder.set(coordinates.name, coordinates.bytes);
      bus.tell('name-changed');
      bus.tell('folder-changed');
    });
    await replay();
  });

  // A script opened that korvex writes for no answers (`opened`, as
  // state.opened holds it), played and checked in place of the answers'
  // script until the next replay; the answers stay as they are, and no
  // step of undo is taken. Where the player fails on it, the answers'
  // animation is put back and the failure thrown.
  const playOpened = asChange(async (opened) => {
    await replays;
    try {
      await animate(opened.bytes);
    } catch (error) {
      await animate(state.opened !== null ? state.opened.bytes
        : state.script !== null && state.script.complete ? state.script.bytes : null);
      throw error;
    }
    state.opened = opened;
    bus.tell('opened');
  });

  // The answers' script played again in place of the opened one.
  const stopOpened = asChange(async () => {
    await replays;
    if (state.opened === null) return;
    state.opened = null;
    await animate(state.script !== null && state.script.complete ? state.script.bytes : null);
    bus.tell('opened');
  });

  // --- The folder -------------------------------------------------------------

  // Files for the folder (a list of File): the refusals.
  const addFiles = asChange(async (list) => {
    await replays;
    step();
    const { read, refused } = await files.read(list, state.folder);
    for (const [name, bytes] of read) state.folder.set(name, bytes);
    bus.tell('folder-changed');
    replay();
    return refused;
  });

  function removeFile(name) {
    step();
    state.folder.delete(name);
    bus.tell('folder-changed');
    return replay();
  }

  // False when the file cannot take the name (files.canRename).
  function renameFile(from, to) {
    step();
    if (!files.canRename(state.folder, from, to)) return false;
    const bytes = state.folder.get(from);
    state.folder.delete(from);
    state.folder.set(to, bytes);
    bus.tell('folder-changed');
    replay();
    return true;
  }

  // --- Changes asked by question ------------------------------------------------

  // Changes asked by question ([id, text] each, ids of korvex's
  // questions), as the pictures ask them: each goes in as the answer to
  // korvex's own question (dialogue.changeByQuestion), and a question the
  // change brings (the coordinate file's name after a No to the straight
  // line) gets its answer when it comes. `added` (name and bytes each) joins the folder first, as
  // Add files would. `options.group`: the changes of one gesture (a drag)
  // carry the same group, and are one step of undo while the group stays
  // the same. The texts are numbers, Y or N, and file names files.js takes:
  // all of them cp932; an answer kept as it was (a way switched back to)
  // comes as its bytes.
  const byQuestion = asChange(async (asked, added = [], options = {}) => {
    const encoded = asked.map(([id, text]) => [id, text instanceof Uint8Array ? text : cp932.encode(text).bytes]);
    if (encoded.some(([, bytes]) => bytes === undefined)) return;
    await replays;
    step(options.group === undefined ? null : options.group);
    for (const [name, bytes] of added) state.folder.set(name, bytes);
    if (added.length > 0) bus.tell('folder-changed');
    const later = dialogue.changeByQuestion(state, state.run, encoded);
    await replay();
    for (let bytes; later.length > 0 && (bytes = dialogue.nextAnswer(state.run, later)) !== null;) {
      state.answers.push(bytes);
      await replay();
    }
  });

  // --- Pictures -------------------------------------------------------------------

  // A PNG for pages 0 and 1 (kind 0) or page 2 (kind 1): the refusal, or
  // null when the player shows it. `restored`: brought back from what the
  // browser kept.
  const choosePicture = asChange(async (kind, file, restored = false) => {
    const picture = await files.readPicture(file, player.pngRefusal);
    if (picture.refused) return picture.refused;
    state.pictures[kind] = file.name;
    state.pictureFiles[kind] = file;
    await player.setPicture(kind, picture.rgba);
    bus.tell('picture-changed', { kind, file, restored });
    return null;
  });

  const clearPicture = asChange(async (kind) => {
    state.pictures[kind] = null;
    state.pictureFiles[kind] = null;
    await player.setPicture(kind, null);
    bus.tell('picture-changed', { kind, file: null, restored: false });
  });

  // The pictures of a scene put in place ([File or null] two), each chosen
  // or the placeholder again: the refusals.
  async function putPictures(pictures, restored) {
    const refused = [];
    for (const kind of [0, 1]) {
      const why = pictures[kind] === null ? null : await choosePicture(kind, pictures[kind], restored);
      if (why !== null) refused.push(why);
      if ((pictures[kind] === null || why !== null) && state.pictures[kind] !== null) await clearPicture(kind);
    }
    return refused;
  }

  // --- A whole scene: a project file, or what another page kept ---------------------

  // A change of many parts (the answers, the files, the pictures): the
  // store keeps the scene only once it is whole (state.changing).
  async function inParts(work) {
    ++state.changing;
    try {
      return await work();
    } finally {
      --state.changing;
    }
  }

  // The answers, the name and the folder of a scene in place of the page's.
  function putScene(scene) {
    state.answers = scene.answers;
    state.pending = [];
    state.inputEnded = scene.inputEnded;
    state.rest = scene.rest || null;
    state.restLines = scene.restLines || 0;
    if (dialogue.checkScriptName(scene.name).bytes) state.name = scene.name;
    state.folder.clear();
    for (const [name, bytes] of scene.folder) state.folder.set(name, bytes);
    bus.tell('name-changed');
    bus.tell('folder-changed');
  }

  // A project file (files.readProject) in place of everything the page
  // holds: one step of undo for the answers, the name and the files (the
  // pictures stay out of undo, as a picture chosen does). The pictures'
  // refusals.
  const loadProject = asChange(async (read) => {
    await replays;
    step();
    const refused = await inParts(() => {
      putScene({
        answers: read.answers.answers, inputEnded: read.inputEnded, rest: read.answers.rest,
        restLines: read.answers.restLines, name: read.name, folder: read.folder,
      });
      return putPictures(read.pictures, false);
    });
    await replay();
    return refused;
  });

  // --- The editor's settings ---------------------------------------------------------

  // A setting of state.settings changed (not a step of undo: no scene's).
  function setting(key, value) {
    if (!(key in state.settings) || typeof value !== typeof state.settings[key]) return;
    state.settings[key] = value;
    bus.tell('settings-changed', { key });
  }

  // The settings this browser kept (store.settings), each in place of its
  // default where it is of the same kind.
  function restoreSettings(kept) {
    for (const key of Object.keys(state.settings)) {
      if (kept && typeof kept[key] === typeof state.settings[key]) state.settings[key] = kept[key];
    }
    bus.tell('settings-changed', { key: null });
  }

  // --- Keeping ------------------------------------------------------------------

  // What the browser kept (store.restore) in place of a fresh page's
  // things: whether any was kept.
  const restore = asChange((kept) => inParts(async () => {
      putScene(kept.answers ? { ...kept.answers, folder: kept.folder }
        : { answers: [], inputEnded: false, name: state.name, folder: kept.folder });
      await putPictures(kept.pictures, true);
      return state.answers.length > 0 || state.name !== 'SCENE1' || state.folder.size > 0 ||
        kept.pictures.some((picture) => picture !== null);
  }));

  // What another page of this browser kept, as `fetch()` (store.restore)
  // reads it, in place of this page's things: a step of undo, as a
  // project file is.
  const takeKept = asChange(async (fetch) => {
    await replays;
    step();
    await inParts(async () => {
      const kept = await fetch();
      putScene(kept.answers ? { ...kept.answers, folder: kept.folder }
        : { ...dialogue.create(), folder: kept.folder });
      await putPictures(kept.pictures, true);
    });
    await replay();
  });

  // Everything forgotten, the browser's keeping too: a fresh page.
  const startEmpty = asChange(async () => {
    await replays;
    step();
    await inParts(async () => {
      bus.tell('emptied');
      Object.assign(state, dialogue.create());
      state.rest = null;
      state.restLines = 0;
      state.folder.clear();
      for (const kind of [0, 1]) if (state.pictures[kind] !== null) await clearPicture(kind);
      bus.tell('name-changed');
      bus.tell('folder-changed');
      await animate(null);  // the last animation too
    });
    await replay();
  });

  return {
    korvex: makeKorvex, replay, settled, travel, reply, answer, removeAnswer, forgetPending, forgetSetAside, endInput,
    startAgain, name, loadAnswers, openScene, playOpened, stopOpened, addFiles, removeFile, renameFile,
    byQuestion, choosePicture, clearPicture, loadProject, setting, restoreSettings, restore, takeKept, startEmpty,
  };
})();
