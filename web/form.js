// form.js -- what a row of the answers form shows for one question of a
// run: its kind of control and which toggle of a yes/no question is
// pressed. No DOM here: tests/web/form.test.js runs it under `node --test`.
'use strict';

const form = (() => {
  const read = typeof scene === 'object' ? scene : require('./scene.js');

  // The control of a row: 'yesno' (two toggles), 'number' or 'text' (a
  // field), from the question as scene.question gives it (or null: a field).
  function controlOf(question) {
    return question && (question.kind === 'yesno' || question.kind === 'number') ? question.kind : 'text';
  }

  // Which toggle of a yes/no row is pressed: 'no' exactly when korvex reads
  // the answer as a no, 'yes' for any other answer, null for none yet.
  function pressed(bytes) {
    if (bytes === undefined || bytes === null) return null;
    return read.replyIsNo(bytes) ? 'no' : 'yes';
  }

  return { controlOf, pressed };
})();

if (typeof module === 'object') module.exports = form;
