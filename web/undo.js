// undo.js -- undo and redo over the page's things: each step is a
// snapshot of what the answers, the files and the name were before one
// change. A snapshot holds the same byte arrays as the page (an answer or a
// file's bytes are never changed in place, only replaced), so a step costs
// a few arrays of references, and the history keeps a bounded number of
// them. No DOM here: tests/web/undo.test.js runs it under `node --test`.
'use strict';

const undo = (() => {
  const kMostSteps = 300;

  function create(most = kMostSteps) {
    return { undo: [], redo: [], most, group: null };
  }

  // What the page holds: the dialogue's state (dialogue.js), the folder
  // (name -> bytes) and whatever else the caller keeps with them (`extra`,
  // taken as it is). Pending answers are kept: they come back with it.
  function snapshot(state, folder, extra = null) {
    return {
      answers: state.answers.slice(),
      pending: state.pending.slice(),
      name: state.name,
      inputEnded: state.inputEnded,
      folder: [...folder],
      extra,
    };
  }

  function sameBytes(a, b) {
    if (a === b) return true;
    if (a.length !== b.length) return false;
    for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
    return true;
  }

  function sameList(a, b, same) {
    return a.length === b.length && a.every((x, i) => same(x, b[i]));
  }

  // Whether two snapshots hold the same answers, pending answers, name,
  // input end and files (the extra is the caller's own and not compared).
  function equal(a, b) {
    return a.name === b.name && a.inputEnded === b.inputEnded &&
      sameList(a.answers, b.answers, sameBytes) &&
      sameList(a.pending, b.pending, (p, q) => sameBytes(p.bytes, q.bytes) && p.key === q.key) &&
      sameList(a.folder, b.folder, ([n, x], [m, y]) => n === m && sameBytes(x, y));
  }

  // One step, taken before a change: `before` is what the page held. A
  // change of the same group as the step before it (a drag's many moves)
  // joins that step instead; a group ends at any other change, an undo or
  // a redo. A new change forgets what could be redone.
  function record(h, before, group = null) {
    if (group !== null && group === h.group && h.undo.length > 0) return false;
    h.group = group;
    h.undo.push(before);
    if (h.undo.length > h.most) h.undo.splice(0, h.undo.length - h.most);
    h.redo = [];
    return true;
  }

  // The snapshot to go back to from `now` (what the page holds), or null:
  // steps that would change nothing (a change that was refused after its
  // step was taken) are passed over.
  function back(h, now) {
    return move(h, h.undo, h.redo, now);
  }

  // The snapshot an undo left, to go forward to again, or null.
  function forward(h, now) {
    return move(h, h.redo, h.undo, now);
  }

  function move(h, from, to, now) {
    h.group = null;
    while (from.length > 0) {
      const step = from.pop();
      if (equal(step, now)) continue;
      to.push(now);
      if (to.length > h.most) to.splice(0, to.length - h.most);
      return step;
    }
    return null;
  }

  const canUndo = (h) => h.undo.length > 0;
  const canRedo = (h) => h.redo.length > 0;

  return { create, snapshot, equal, record, back, forward, canUndo, canRedo, kMostSteps };
})();

if (typeof module === 'object') module.exports = undo;
