// store.js -- what the page keeps in this browser between visits: the
// answers and the name, each file of the folder and each picture, under
// keys of their own in IndexedDB (which holds bytes for a page opened from
// disk, where localStorage holds only a few megabytes of text). Every write
// is its own; a file is written once when it comes, not with every answer.
'use strict';

const store = (() => {
  const kName = 'korvex-page';
  const kTable = 'scene';
  let db = null;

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
  const clear = () => transact('readwrite', (table) => table.clear());

  return { open, all, put, remove, clear };
})();
