// scene.js -- the scene as the last run of korvex's dialogue left it, read
// by the questions of questions.js, and changes asked by question: what the
// page's pictures set (a dragged handle, a drawn rectangle) becomes answers
// to korvex's own questions, so that what korvex writes for them is what it
// writes for typed ones. No DOM here: tests/web/scene.test.js runs it under
// `node --test`.
'use strict';

const scene = (() => {
  const ask = typeof questions === 'object' ? questions : require('./questions.js');
  const talk = typeof dialogue === 'object' ? dialogue : require('./dialogue.js');

  // The question id (questions.js) of each question the run asked, in
  // order; null for a question the table does not know.
  function askedIds(run) {
    const ids = [];
    for (let n = 0; n <= run.asked.length; ++n) {
      if (n === run.asked.length && !run.waiting) break;
      const row = ask.find(talk.questionText(run, n));
      ids.push(row ? row.id : null);
    }
    return ids;
  }

  // The place in the answers of the last answer to question `id` among the
  // first `taken`, or -1: after a refused confirmation the question comes
  // again, and the last pass is the one that counts.
  function answerIndex(ids, taken, id) {
    for (let n = Math.min(taken, ids.length) - 1; n >= 0; --n) if (ids[n] === id) return n;
    return -1;
  }

  // Puts the answers of `changes` (a list of [id, bytes]) in place of the
  // last answers to those questions, and makes every later answer pending,
  // so that the replay gives each back to its question as an edit by hand
  // would. Returns the changes whose questions the run has not asked yet:
  // the replay may bring them (a No to the straight line brings the
  // coordinate file's name), and nextAnswer gives them then.
  function change(state, run, changes) {
    const ids = askedIds(run);
    const taken = Math.min(run.asked.length, state.answers.length);
    const later = [];
    let first = Infinity;
    for (const [id, bytes] of changes) {
      const n = answerIndex(ids, taken, id);
      if (n < 0) { later.push([id, bytes]); continue; }
      state.answers[n] = bytes;
      first = Math.min(first, n);
    }
    if (first !== Infinity) talk.pendFrom(state, run, first + 1);
    return later;
  }

  // The answer among `later` (as change returned it) for the question the
  // run waits at, taken out of the list; null when it waits for another.
  function nextAnswer(run, later) {
    if (!run.waiting) return null;
    const row = ask.find(talk.questionText(run, run.asked.length));
    const at = row ? later.findIndex(([id]) => id === row.id) : -1;
    if (at < 0) return null;
    return later.splice(at, 1)[0][1];
  }

  return { askedIds, answerIndex, change, nextAnswer };
})();

if (typeof module === 'object') module.exports = scene;
