// scene.js -- what a run of korvex's dialogue asked and what it holds of
// the scene: which question each answer answered (its id in questions.js,
// its kind, the default korvex offered), how a question is known again in
// the next run, what korvex makes of a reply, where the run stood when it
// ended, and the places korvex stated (the source region, the pieces, the
// save areas it proposed, the straight line). The one reader of korvex's
// console text in the page: every view asks here, so that what a run says
// can come from elsewhere without a view knowing. No DOM here:
// tests/web/scene.test.js runs it under `node --test`.
'use strict';

const scene = (() => {
  const text = typeof cp932 === 'object' ? cp932 : require('./cp932.js');
  const ask = typeof questions === 'object' ? questions : require('./questions.js');

  // --- Korvex's console text -------------------------------------------------

  // The banner's colours and any other escape sequence.
  const SGR = /\x1b\[([0-9;]*)([A-Za-z])/g;

  function stripEscapes(line) { return line.replace(SGR, ''); }

  // The console between answer n - 1 and answer n: the question n answered,
  // or, with n past the answers, the one the run waits at.
  function questionText(run, n) {
    const from = n === 0 ? 0 : run.asked[n - 1];
    const to = n < run.asked.length ? run.asked[n] : run.console.length;
    return stripEscapes(text.decode(run.console.subarray(from, to))).replace(/\r/g, '');
  }

  // A question known again when it comes back: its text with every number
  // left out, since defaults and summaries quote earlier answers (a line's
  // confirmation quotes places off the screen too: the minus goes with them).
  function questionKey(run, n) {
    return keyOf(questionText(run, n));
  }

  const keyOf = (words) => words.replace(/-?[0-9０-９]+/g, '#').trim();

  // The question itself: at most the last two lines of the last paragraph
  // (the banner before the first question is a paragraph of its own).
  function shortQuestion(question) {
    const lines = question.split('\n').map((line) => line.trim());
    while (lines.length > 0 && lines[lines.length - 1] === '') lines.pop();
    const blank = lines.lastIndexOf('');
    return lines.slice(Math.max(blank + 1, lines.length - 2)).join('\n');
  }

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

  // The straight line korvex's console shows last for confirmation, read
  // from the console's text: {sx, sy, ex, ey, n}, or null when none shows.
  const kLineShown = /\((-?\d+),(-?\d+)\)から\((-?\d+),(-?\d+)\)へ(\d+)段階で移動します/g;
  function lineShown(consoleText) {
    const last = lastMatch(consoleText, kLineShown);
    if (last === null) return null;
    const [sx, sy, ex, ey, n] = last.slice(1).map(Number);
    return { sx, sy, ex, ey, n };
  }

  // The last match of `pattern` (global) in `text` at or after `from`.
  function lastMatch(consoleText, pattern, from = 0) {
    let found = null;
    for (const match of consoleText.matchAll(pattern)) if (match.index >= from) found = match;
    return found;
  }

  const kRegionSaid = /転送元の領域は\((-?\d+),(-?\d+)\)-\((-?\d+),(-?\d+)\)です/g;
  const kPiecesSaid = /((?:\(-?\d+,-?\d+\)\n)+)○パーツの左上の座標は以上/g;
  const kSavesSaid = /背景の退避所をそれぞれ\((-?\d+),(-?\d+)\),\((-?\d+),(-?\d+)\)/g;

  // --- What a run asked --------------------------------------------------------

  // What is read of a run is read once: a run does not change.
  const read = new WeakMap();
  function readOf(run) {
    let found = read.get(run);
    if (found === undefined) {
      found = { questions: [], ids: null, said: null, text: null };
      read.set(run, found);
    }
    return found;
  }

  // The whole console as text, escapes and CRs taken out.
  function consoleText(run) {
    const known = readOf(run);
    if (known.text === null) known.text = stripEscapes(text.decode(run.console)).replace(/\r/g, '');
    return known.text;
  }

  // Question n of the run: the one answer n answered, or, with n the
  // number of answers read, the one the run waits at. {
  //   id       its id in questions.js, or null for a question the table
  //            does not know
  //   kind     'text', 'number' or 'yesno' (questions.js), or null
  //   text     korvex's words for it, escapes and CRs taken out
  //   short    the question itself, at most its last two lines
  //   key      what knows it again in another run
  //   default  the number korvex offers for an empty reply, as typed, or null
  // }
  // Each is read when first asked for: merging the answers of a long
  // dialogue asks only for the keys.
  function question(run, n) {
    const known = readOf(run).questions;
    if (known[n] === undefined) {
      const asked = {};
      let row;
      const rowOf = () => (row === undefined ? (row = ask.find(asked.text)) : row);
      lazy(asked, 'text', () => questionText(run, n));
      lazy(asked, 'key', () => keyOf(asked.text));
      lazy(asked, 'id', () => (rowOf() ? row.id : null));
      lazy(asked, 'kind', () => (rowOf() ? row.kind : null));
      lazy(asked, 'short', () => shortQuestion(asked.text));
      lazy(asked, 'default', () => defaultOf(asked.text));
      known[n] = asked;
    }
    return known[n];
  }

  // A property of `object` made by make() when first read, then kept.
  function lazy(object, name, make) {
    Object.defineProperty(object, name, {
      configurable: true,
      enumerable: true,
      get() {
        const value = make();
        Object.defineProperty(object, name, { value, enumerable: true });
        return value;
      },
    });
  }

  // The question the run waits at, or null when it ended.
  const waiting = (run) => (run.waiting ? question(run, run.asked.length) : null);

  // The question id of each question the run asked, in order, the one it
  // waits at last; null for a question the table does not know.
  function askedIds(run) {
    const known = readOf(run);
    if (known.ids === null) {
      const count = run.asked.length + (run.waiting ? 1 : 0);
      known.ids = Array.from({ length: count }, (_, n) => question(run, n).id);
    }
    return known.ids;
  }

  // The place in the answers of the last answer to question `id` among the
  // first `taken`, or -1: after a refused confirmation the question comes
  // again, and the last pass is the one that counts.
  function answerIndex(ids, taken, id) {
    for (let n = Math.min(taken, ids.length) - 1; n >= 0; --n) if (ids[n] === id) return n;
    return -1;
  }

  // The value korvex took for the last accepted answer to the number
  // question `id` among `answers` (those the run read): {n, value}, or null
  // when none was, a refused one bringing the same question straight after
  // it. An empty reply takes the question's default.
  function accepted(run, answers, id) {
    const ids = askedIds(run);
    const n = answerIndex(ids, answers.length, id);
    if (n < 0 || n + 1 >= ids.length || ids[n + 1] === id) return null;
    const bytes = answers[n];
    const value = bytes.length === 0 ? Number(ask.table.find((row) => row.id === id).default) : replyNumber(bytes);
    return { n, value };
  }

  // A reply as korvex reads it for a number: blanks and tabs skipped, one
  // sign, the ASCII digits up to the first other byte, in 16 bits.
  function replyNumber(bytes) {
    let at = 0;
    while (bytes[at] === 0x20 || bytes[at] === 0x09) ++at;
    const negative = bytes[at] === 0x2D;
    if (negative || bytes[at] === 0x2B) ++at;
    let value = 0;
    for (; bytes[at] >= 0x30 && bytes[at] <= 0x39; ++at) value = (value * 10 + bytes[at] - 0x30) & 0xFFFF;
    if (negative) value = (0x10000 - value) & 0xFFFF;
    return value >= 0x8000 ? value - 0x10000 : value;
  }

  // A confirmation is a no only when its first byte is N or n.
  function replyIsNo(bytes) { return bytes[0] === 0x4E || bytes[0] === 0x6E; }

  // Where a run that ended stood: the last line korvex printed.
  function endedAt(run) {
    const lines = consoleText(run).split('\n').filter((line) => line.trim() !== '');
    return lines[lines.length - 1] || '';
  }

  // --- What a run holds of the scene ---------------------------------------------

  // The places korvex stated last: {
  //   region  {left, top, right, bottom}: the source region it asked to
  //           confirm last, or null
  //   pieces  [[x, y], ...]: the top-left corners of the pieces it listed
  //           after that region, or null
  //   saves   [[x, y], [x, y]]: the save areas' top-left corners it
  //           proposed after that region, or null
  //   line    {sx, sy, ex, ey, n}: the straight line it asked to confirm
  //           last, or null
  // }
  function said(run) {
    const known = readOf(run);
    if (known.said !== null) return known.said;
    const all = consoleText(run);
    const out = { region: null, pieces: null, saves: null, line: lineShown(all) };
    const region = lastMatch(all, kRegionSaid);
    if (region !== null) {
      const [left, top, right, bottom] = region.slice(1, 5).map(Number);
      out.region = { left, top, right, bottom };
      const listed = lastMatch(all, kPiecesSaid, region.index);
      if (listed !== null) out.pieces = [...listed[1].matchAll(/\((-?\d+),(-?\d+)\)/g)].map((m) => [Number(m[1]), Number(m[2])]);
      const proposed = lastMatch(all, kSavesSaid, region.index);
      if (proposed !== null) {
        const v = proposed.slice(1, 5).map(Number);
        out.saves = [[v[0], v[1]], [v[2], v[3]]];
      }
    }
    known.said = out;
    return out;
  }

  return {
    question, waiting, askedIds, answerIndex, accepted, replyNumber, replyIsNo, endedAt, said,
    questionText, questionKey, shortQuestion, defaultOf, lineShown,
  };
})();

if (typeof module === 'object') module.exports = scene;
