// store.js -- what the page keeps in this browser between visits, and the
// one place that writes it: the scene (the answers, the name, the folder's
// files and the pictures) in IndexedDB, which holds bytes for a page opened
// from disk, where localStorage holds only a few megabytes of text; and the
// language and the editor's settings in localStorage.
//
// The scene is written whole in one transaction whenever the bus tells of a
// change: a record of the answers, the name, which files and which pictures
// there are, and a revision; beside it each file and each picture under a
// key of its own, written only when it changed and taken away in the same
// transaction when it is gone. So what the browser keeps is always one
// moment of one page, never the answers of one and the files of another.
//
// Two pages of this browser (two tabs) share what it keeps. A page writes
// only over the revision it last wrote or read: one that finds another
// page's revision there writes nothing more and says so (the bus's
// 'kept-elsewhere', also told at once by a BroadcastChannel message from
// the page that wrote), until the person chooses to load what the other
// page kept (changes.takeKept) or to keep this page's (keepMine).
'use strict';

const store = (() => {
  const kName = 'korvex-page';
  const kTable = 'scene';
  const kSceneKey = 'scene';
  const kOldAnswersKey = 'answers';  // the answers as an earlier page kept them, each write its own
  const kLanguageKey = 'korvex-page-language';
  const kSettingsKey = 'korvex-page-settings';
  let db = null;
  let channel = null;
  // The revision of the scene this page last wrote or read (0: none yet),
  // and that scene's files and pictures as this page handed them over, to
  // write only what changed: a file's bytes are replaced, never changed in
  // place.
  let revision = 0;
  let kept = { record: null, folder: new Map(), pictures: [null, null] };
  let held = false;     // another page wrote: nothing more is written until the person chooses
  let unsaved = false;  // a change came while held
  let writing = null;   // the write in flight
  let again = false;    // a change came while it was in flight

  // Opens the keeping; false where the browser keeps nothing.
  function open() {
    return new Promise((done) => {
      let request;
      try {
        request = indexedDB.open(kName, 1);
      } catch (e) {
        done(false);
        return;
      }
      request.onupgradeneeded = () => request.result.createObjectStore(kTable);
      request.onsuccess = () => { db = request.result; done(true); };
      request.onerror = () => done(false);
      request.onblocked = () => done(false);
    });
  }

  // Every key and value kept, as a Map, read in one transaction.
  function all() {
    const found = new Map();
    if (db === null) return Promise.resolve(found);
    return new Promise((done) => {
      const transaction = db.transaction(kTable, 'readonly');
      const cursor = transaction.objectStore(kTable).openCursor();
      cursor.onsuccess = () => {
        if (cursor.result === null) return;
        found.set(cursor.result.key, cursor.result.value);
        cursor.result.continue();
      };
      transaction.oncomplete = () => done(found);
      transaction.onerror = () => done(new Map());
    });
  }

  // --- What comes back ----------------------------------------------------------

  // What this browser keeps: {saving (whether it keeps anything), answers
  // ({answers, name, inputEnded, rest, restLines} or null), folder (name ->
  // bytes), pictures ([File or null] for pages 0 and 1, and page 2)}. Also
  // what another page kept, when the person takes it: this page writes over
  // it from then on.
  async function restore() {
    const saving = db !== null || await open();
    const found = await all();
    const scene = found.get(kSceneKey);
    const folder = new Map();
    const pictures = [null, null];
    let answers = null;
    if (scene) {
      answers = {
        answers: scene.answers, name: scene.name, inputEnded: scene.inputEnded, rest: scene.rest,
        restLines: scene.restLines,
      };
      for (const name of scene.files) if (found.has(`file:${name}`)) folder.set(name, found.get(`file:${name}`));
      scene.pictures.forEach((name, kind) => {
        const picture = found.get(`picture:${kind}`);
        if (name !== null && picture) pictures[kind] = new File([picture.blob], picture.name, { type: 'image/png' });
      });
    } else {
      // An earlier page's keeping: the answers, and every file and picture.
      answers = found.get(kOldAnswersKey) || null;
      for (const [key, value] of found) {
        if (key.startsWith('file:')) folder.set(key.slice(5), value);
        else if (key.startsWith('picture:')) pictures[Number(key.slice(8))] = new File([value.blob], value.name, { type: 'image/png' });
      }
    }
    revision = scene ? scene.revision : 0;
    // (The record's own list of answers: the page's changes in place.)
    kept = { record: scene ? { ...scene, answers: scene.answers.slice() } : null, folder: new Map(folder), pictures: pictures.slice() };
    held = false;
    unsaved = false;
    listen();
    return { saving, answers, folder, pictures };
  }

  // The language chosen on an earlier visit, or null.
  function language() {
    try { return localStorage.getItem(kLanguageKey); } catch (e) { return null; }
  }

  // The editor's settings kept on an earlier visit (an object), or null.
  function settings() {
    try { return JSON.parse(localStorage.getItem(kSettingsKey)); } catch (e) { return null; }
  }

  // --- The scene, written whole -----------------------------------------------------

  // Writes the scene as the state holds it now, and again while changes
  // come during the write; nothing while held.
  function keep() {
    if (db === null || state.changing > 0) return Promise.resolve();
    if (held) {
      unsaved = true;
      return Promise.resolve();
    }
    if (writing !== null) {
      again = true;
      return writing;
    }
    writing = (async () => {
      do {
        again = false;
        await write(false);
      } while (again && !held);
      writing = null;
    })();
    return writing;
  }

  // One transaction: the revision checked (unless `over`, which writes
  // over whatever is there), the scene's record, its files and pictures
  // that changed, and those gone taken away.
  function write(over) {
    return new Promise((done) => {
      const transaction = db.transaction(kTable, 'readwrite');
      const table = transaction.objectStore(kTable);
      const current = table.get(kSceneKey);
      let wrote = null;
      current.onsuccess = () => {
        const there = current.result ? current.result.revision : 0;
        if (!over && there !== revision) {
          otherPageWrote();
          return;
        }
        // The state as it is at this moment, all of it; none while a change
        // of many parts is under way (its replay at the end writes it).
        if (state.changing > 0) return;
        const folder = new Map(state.folder);
        const pictures = state.pictureFiles.slice();
        const record = {
          revision: there + 1,
          answers: state.answers.slice(),  // the list as it is now: the page changes it in place
          name: state.name,
          inputEnded: state.inputEnded,
          rest: state.rest,
          restLines: state.restLines,
          files: [...folder.keys()],
          pictures: pictures.map((file) => (file === null ? null : file.name)),
        };
        if (!over && unchanged(record, folder, pictures)) return;
        table.put(record, kSceneKey);
        for (const [name, bytes] of folder) {
          if (over || kept.folder.get(name) !== bytes) table.put(bytes, `file:${name}`);
        }
        pictures.forEach((file, kind) => {
          if (file !== null && (over || kept.pictures[kind] !== file)) {
            table.put({ name: file.name, blob: file }, `picture:${kind}`);
          }
        });
        table.getAllKeys().onsuccess = (event) => {
          for (const key of event.target.result) {
            const gone = key === kOldAnswersKey ||
              (key.startsWith('file:') && !folder.has(key.slice(5))) ||
              (key.startsWith('picture:') && pictures[Number(key.slice(8))] == null);
            if (gone) table.delete(key);
          }
        };
        wrote = { record, folder, pictures };
      };
      transaction.oncomplete = () => {
        if (wrote !== null) {
          revision = wrote.record.revision;
          kept = wrote;
          if (channel !== null) channel.postMessage({ revision });
        }
        done();
      };
      // A write the browser refuses (its storage full) keeps nothing of
      // the change, and says so.
      transaction.onabort = () => {
        if (wrote !== null) bus.tell('keep-failed');
        done();
      };
    });
  }

  const sameBytes = (a, b) => a.length === b.length && a.every((byte, i) => byte === b[i]);

  // Whether a scene is the one kept: then nothing is written, and another
  // page is not told of a change that is none (a page that took what
  // another kept, or that has just come back).
  function unchanged(record, folder, pictures) {
    const last = kept.record;
    return last !== null && last.name === record.name && last.inputEnded === record.inputEnded &&
      last.rest === record.rest && last.restLines === record.restLines &&
      last.answers.length === record.answers.length &&
      last.answers.every((answer, n) => sameBytes(answer, record.answers[n])) &&
      folder.size === kept.folder.size && [...folder].every(([name, bytes]) => kept.folder.get(name) === bytes) &&
      pictures.every((file, kind) => file === kept.pictures[kind]);
  }

  // --- Another page of this browser -----------------------------------------------

  function otherPageWrote() {
    if (held) return;
    held = true;
    bus.tell('kept-elsewhere');
  }

  // Hears the other pages' writes, where the browser can say them.
  let listening = false;
  function listen() {
    if (listening) return;
    listening = true;
    if (typeof BroadcastChannel === 'function') {
      channel = new BroadcastChannel(kName);
      channel.onmessage = (event) => {
        if (event.data && event.data.revision > revision) otherPageWrote();
      };
    }
    // A page left with changes not kept asks first, as an editor does.
    addEventListener('beforeunload', (event) => {
      if (!held || !unsaved) return;
      event.preventDefault();
      event.returnValue = '';
    });
  }

  // This page's scene over what another page kept, whole.
  async function keepMine() {
    if (db === null) return;
    await writing;
    held = false;
    unsaved = false;
    await write(true);
  }

  // --- What is kept, as the bus tells it --------------------------------------

  // 'language': the language chosen by its button, for the next visit.
  function keepLanguage({ code, chosen }) {
    if (!chosen) return;
    try { localStorage.setItem(kLanguageKey, code); } catch (e) { /* kept for this visit only */ }
  }

  // 'settings-changed'
  function keepSettings() {
    try { localStorage.setItem(kSettingsKey, JSON.stringify(state.settings)); } catch (e) { /* as above */ }
  }

  return { restore, language, settings, keep, keepMine, keepLanguage, keepSettings };
})();
