// form.js -- what the answers form shows of a run: its rows (one a
// question, the replies korvex refused at it in the same row), each row's
// kind of control and which toggle of a yes/no question is pressed. No DOM
// here: tests/web/form.test.js runs it under `node --test`.
'use strict';

const form = (() => {
  const read = typeof scene === 'object' ? scene : require('./scene.js');
  const core = typeof rules === 'object' ? rules : require('./rules.js');

  // The control of a row: 'yes-no' (two toggles), 'number' or 'text' (a
  // field), from the question as scene.question gives it (or null: a field).
  function controlOf(question) {
    return question && (question.kind === 'yes-no' || question.kind === 'number') ? question.kind : 'text';
  }

  // Which toggle of a yes/no row is pressed: 'no' exactly when korvex reads
  // the answer as a no, 'yes' for any other answer, null for none yet.
  function pressed(bytes) {
    if (bytes === undefined || bytes === null) return null;
    return core.replyIsNo(bytes) ? 'no' : 'yes';
  }

  // The rows of the first `count` questions of the run: [{n, refused}],
  // n the answer the row shows (the question's last asking), refused the
  // answers before it that korvex refused at the same question, which asked
  // it again. A question asked again for another reason (a No to its
  // confirmation) is a row of its own.
  function rows(run, count) {
    const out = [];
    for (let n = 0; n < count; ++n) {
      const asked = read.question(run, n);
      const last = out[out.length - 1];
      const before = last ? read.question(run, last.n) : null;
      if (before && before.refused !== null && before.key === asked.key) {
        last.refused.push(last.n);
        last.n = n;
      } else {
        out.push({ n, refused: [] });
      }
    }
    return out;
  }

  return { controlOf, pressed, rows };
})();

if (typeof module === 'object') module.exports = form;
