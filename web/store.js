// store.js -- what the page keeps in this browser between visits, and the
// one place that writes it: the answers and the name after every replay,
// each file of the folder and each picture under keys of their own in
// IndexedDB (which holds bytes for a page opened from disk, where
// localStorage holds only a few megabytes of text), written as the bus
// tells of them; and the language chosen, in localStorage. Every write is
// its own; a file is written once when it comes, not with every answer.
'use strict';

const store = (() => {
  const kName = 'korvex-page';
  const kTable = 'scene';
  const kLanguageKey = 'korvex-page-language';
  let db = null;
  // The folder as the store holds it (name -> the bytes written), to write
  // only what changed: a file's bytes are replaced, never changed in place.
  let keptFolder = new Map();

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

  // Nothing is written where nothing is kept.
  function transact(mode, work) {
    if (db === null) return Promise.resolve(null);
    return new Promise((done) => {
      const transaction = db.transaction(kTable, mode);
      const result = work(transaction.objectStore(kTable));
      transaction.oncomplete = () => done(result.result === undefined ? null : result.result);
      transaction.onerror = () => done(null);
      transaction.onabort = () => done(null);
    });
  }

  // Every key and value kept, as a Map.
  function all() {
    const kept = new Map();
    if (db === null) return Promise.resolve(kept);
    return new Promise((done) => {
      const transaction = db.transaction(kTable, 'readonly');
      const cursor = transaction.objectStore(kTable).openCursor();
      cursor.onsuccess = () => {
        if (cursor.result === null) return;
        kept.set(cursor.result.key, cursor.result.value);
        cursor.result.continue();
      };
      transaction.oncomplete = () => done(kept);
      transaction.onerror = () => done(new Map());
    });
  }

  const put = (key, value) => transact('readwrite', (table) => table.put(value, key));
  const remove = (key) => transact('readwrite', (table) => table.delete(key));

  // --- What comes back ----------------------------------------------------------

  // What this browser kept: {saving (whether it keeps anything), answers
  // ({answers, name, inputEnded, rest, restLines} or null), folder (name ->
  // bytes), pictures ([kind, {name, blob}] each)}.
  async function restore() {
    const saving = await open();
    const kept = await all();
    const folder = new Map();
    const pictures = [];
    for (const [key, value] of kept) {
      if (key.startsWith('file:')) folder.set(key.slice(5), value);
      else if (key.startsWith('picture:')) pictures.push([Number(key.slice(8)), value]);
    }
    keptFolder = new Map(folder);
    return { saving, answers: kept.get('answers') || null, folder, pictures };
  }

  // The language chosen on an earlier visit, or null.
  function language() {
    try { return localStorage.getItem(kLanguageKey); } catch (e) { return null; }
  }

  // --- What is written, as the bus tells it --------------------------------------

  // 'replayed': the answers and the name.
  function keepAnswers() {
    put('answers', {
      answers: state.answers,
      name: state.name,
      inputEnded: state.inputEnded,
      rest: state.rest,
      restLines: state.restLines,
    });
  }

  // 'folder-changed': the files that came or changed, and those gone.
  function keepFolder() {
    for (const name of keptFolder.keys()) if (!state.folder.has(name)) remove(`file:${name}`);
    for (const [name, bytes] of state.folder) if (keptFolder.get(name) !== bytes) put(`file:${name}`, bytes);
    keptFolder = new Map(state.folder);
  }

  // 'picture-changed': a picture chosen (not one brought back), or none.
  function keepPicture({ kind, file, restored }) {
    if (restored) return;
    if (file === null) remove(`picture:${kind}`);
    else put(`picture:${kind}`, { name: file.name, blob: file });
  }

  // 'language': the language chosen by its button, for the next visit.
  function keepLanguage({ code, chosen }) {
    if (!chosen) return;
    try { localStorage.setItem(kLanguageKey, code); } catch (e) { /* kept for this visit only */ }
  }

  // 'emptied': everything.
  function forget() {
    keptFolder = new Map();
    transact('readwrite', (table) => table.clear());
  }

  return { restore, language, keepAnswers, keepFolder, keepPicture, keepLanguage, forget };
})();
