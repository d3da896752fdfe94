// form.js -- what a row of the answers form shows for one question of a
// run: its kind of control, the default korvex offers, which toggle of a
// yes/no question is pressed. No DOM here: tests/web/form.test.js runs it
// under `node --test`.
'use strict';

const form = (() => {
  const talk = typeof dialogue === 'object' ? dialogue : require('./dialogue.js');

  // The default korvex offers in the text of a question, as a person would
  // type it: 【省略すると 632 になるよ】 gives '632', 【省略すると １枚 になるよ】
  // '1'; null when the question names no number (【省略すると何も入りません】).
  function defaultOf(question) {
    const all = [...question.matchAll(/【省略すると([^】]*)になるよ】/g)];
    if (all.length === 0) return null;
    const said = all[all.length - 1][1]
      .replace(/[０-９]/g, (c) => String.fromCharCode(c.charCodeAt(0) - 0xFF10 + 0x30))
      .replace(/[－−]/g, '-');
    const number = said.match(/-?[0-9]+/);
    return number ? number[0] : null;
  }

  // The control of a row: 'yesno' (two toggles), 'number' or 'text' (a
  // field), from the question's row of questions.js (or null: a field).
  function controlOf(row) {
    return row && (row.kind === 'yesno' || row.kind === 'number') ? row.kind : 'text';
  }

  // Which toggle of a yes/no row is pressed: 'no' exactly when korvex reads
  // the answer as a no, 'yes' for any other answer, null for none yet.
  function pressed(bytes) {
    if (bytes === undefined || bytes === null) return null;
    return talk.replyIsNo(bytes) ? 'no' : 'yes';
  }

  return { defaultOf, controlOf, pressed };
})();

if (typeof module === 'object') module.exports = form;
