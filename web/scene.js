// scene.js -- what a run of korvex's dialogue asked and what it holds of
// the scene, read from the records the run kept (run.events: korvex tells
// each question asked, each reply taken or refused, the scene's values as
// a stage settles them, and the end of the run; web/run-dialogue.js).
// Which question each answer answered, with the default and the bounds
// that held when it was asked, how a question is known again in the next
// run, whether korvex took or refused the answer, where the run stood when
// it ended, and the places korvex stated: every view asks here, and nothing
// in the page reads korvex's console text. No DOM here:
// tests/web/scene.test.js runs it under `node --test`.
'use strict';

const scene = (() => {
  const text = typeof cp932 === 'object' ? cp932 : require('./cp932.js');

  // --- The run's records, indexed once --------------------------------------

  // A run does not change: what is read of it is read once.
  const read = new WeakMap();

  // {askings, settled, ended}: one asking a question shown (the n-th is
  // the one answer n answers), each with the record of the reply taken or
  // refused; the last record of each stage settled; the end.
  function recordsOf(run) {
    let found = read.get(run);
    if (found !== undefined) return found;
    found = { askings: [], settled: {}, ended: null };
    for (const record of run.events || []) {
      const last = found.askings[found.askings.length - 1];
      if (record.type === 'asked') found.askings.push(asking(record, found.askings.length, run.console));
      else if (record.type === 'taken' && last) last.taken = record;
      else if (record.type === 'refused' && last) last.refused = record;
      else if (record.type === 'settled') found.settled[record.stage] = { record, at: found.askings.length };
      else if (record.type === 'ended') found.ended = record;
    }
    read.set(run, found);
    return found;
  }

  // Question n of a run, from its asked record. {
  //   n        its place among the askings: the answer it takes
  //   id       the question's id in korvex's table ('region-left-x')
  //   kind     'text', 'file-name', 'number' or 'yes-no'
  //   piece    the piece's number for a question asked per piece, or null
  //   key      what knows the question again in another run: its id and
  //            piece number
  //   default, min, max, grid   for a number: what an empty reply takes
  //            and the bounds that held when it was asked (null otherwise)
  //   values   for a confirmation: the values it quotes, or null
  //   prompt   korvex's prompt as the console shows it: its bytes (cp932,
  //            CR LF)
  //   taken    the record of the reply korvex took, or null
  //   refused  the record of the reply it refused ({reason, reply, value}),
  //            or null; the question is then asked again
  // }
  function asking(record, n, console) {
    const piece = record.piece === undefined ? null : record.piece;
    const at = record['prompt-at'] || 0;
    return {
      n,
      id: record.id,
      kind: record.kind,
      piece,
      key: piece === null ? record.id : `${record.id}#${piece}`,
      default: record.default === undefined ? null : record.default,
      min: record.min === undefined ? null : record.min,
      max: record.max === undefined ? null : record.max,
      grid: record.grid === undefined ? null : record.grid,
      values: record.values === undefined ? null : record.values,
      prompt: console ? console.subarray(at, at + (record['prompt-bytes'] || 0)) : new Uint8Array(0),
      taken: null,
      refused: null,
    };
  }

  // --- What a run asked ----------------------------------------------------------

  // Question n of the run (asking above): the one answer n answered, or,
  // with n the number of answers read, the one the run waits at; null past
  // the last one asked.
  function question(run, n) {
    return recordsOf(run).askings[n] || null;
  }

  // korvex's prompt for the question as text (its line breaks LF), without
  // the line breaks before and after it.
  function promptText(asked) {
    const words = text.decode(asked.prompt).replace(/\r/g, '');
    let from = 0;
    let to = words.length;
    while (from < to && words[from] === '\n') ++from;
    while (to > from && words[to - 1] === '\n') --to;
    return words.slice(from, to);
  }

  // The question the run waits at, or null when it ended.
  const waiting = (run) => (run.waiting ? question(run, run.asked.length) : null);

  // The ids of the questions the answers answered, in order, and of the one
  // the run waits at last. (Past the end of an input that ended, korvex
  // goes on with the defaults; those questions took no answer.)
  function askedIds(run) {
    const known = recordsOf(run);
    if (known.ids === undefined) {
      const count = Math.min(known.askings.length, run.asked.length + (run.waiting ? 1 : 0));
      known.ids = known.askings.slice(0, count).map((asked) => asked.id);
    }
    return known.ids;
  }

  // The place in the answers of the last answer to question `id` among the
  // first `taken`, or -1: after a No to a confirmation the question comes
  // again, and the last pass is the one that counts.
  function answerIndex(ids, taken, id) {
    for (let n = Math.min(taken, ids.length) - 1; n >= 0; --n) if (ids[n] === id) return n;
    return -1;
  }

  // The value korvex took at the last asking of the number question `id`
  // (before asking `before`): {n, value}, or null when it took none.
  function accepted(run, id, before = Infinity) {
    const askings = recordsOf(run).askings;
    for (let n = Math.min(before, askings.length) - 1; n >= 0; --n) {
      const asked = askings[n];
      if (asked.id === id && asked.taken !== null) return { n, value: asked.taken.value };
    }
    return null;
  }

  // The place of the last asking of `id`, or -1.
  function lastAsked(run, id) {
    const askings = recordsOf(run).askings;
    for (let n = askings.length - 1; n >= 0; --n) if (askings[n].id === id) return n;
    return -1;
  }

  // How the run ended: {code, at}, the exit code and the id of the question
  // asked last (null before the first), or null for a run that waits.
  function ended(run) {
    return run.waiting ? null : recordsOf(run).ended;
  }

  // The id of the question the run had asked last when it ended, or null.
  function endedAt(run) {
    const end = ended(run);
    return end === null ? null : end.at;
  }

  // --- What a run holds of the scene ---------------------------------------------

  const box = (left, top, right, bottom) => ({ left, top, right, bottom });
  const pairs = (flat) => {
    const out = [];
    for (let i = 0; i + 1 < flat.length; i += 2) out.push([flat[i], flat[i + 1]]);
    return out;
  };

  // The places of the scene as korvex settled them, or, before a stage is
  // settled, as it last put them to the person for confirmation: {
  //   region         {left, top, right, bottom}: settled, else the last
  //                  one it asked to confirm (also while its questions are
  //                  asked again after a No), or null
  //   regionSettled
  //   pieces         [{left, top, right, bottom}, ...] every piece,
  //                  settled, else as it listed them for confirmation
  //                  (none once the piece count is asked again), or null
  //   piecesSettled
  //   saves          [[x, y], [x, y]]: the save areas' top-left corners,
  //                  settled, else the places it proposed, or null
  //   savesTyped     the settled places were typed
  //   savesSettled
  //   line           {sx, sy, ex, ey, n}: the straight line, settled, else
  //                  the last one it asked to confirm, or null
  //   lineSettled
  //   path           {points: [[x, y], ...], file (its name's bytes, or
  //                  null for a line)}: the path settled, or null
  // }
  function said(run) {
    const known = recordsOf(run);
    if (known.said !== undefined) return known.said;
    const settled = (stage) => (known.settled[stage] ? known.settled[stage].record : null);
    const confirmed = (id) => {
      const n = lastAsked(run, id);
      return n < 0 ? null : known.askings[n].values;
    };
    const out = {
      region: null, regionSettled: false, pieces: null, piecesSettled: false,
      saves: null, savesTyped: false, savesSettled: false, line: null, lineSettled: false, path: null,
    };

    const region = settled('region');
    const shown = region ? region.region : confirmed('region-ok');
    if (shown) {
      out.region = box(...shown);
      out.regionSettled = region !== null;
    }

    const pieces = settled('pieces');
    if (pieces) {
      out.pieces = [];
      for (let i = 0; i + 3 < pieces.pieces.length; i += 4) out.pieces.push(box(...pieces.pieces.slice(i, i + 4)));
      out.piecesSettled = true;
    } else if (out.region && lastAsked(run, 'pieces-ok') > lastAsked(run, 'piece-count')) {
      const { left, top, right, bottom } = out.region;
      out.pieces = pairs(confirmed('pieces-ok')).map(([x, y]) => box(x, y, x + right - left, y + bottom - top));
    }

    const saves = settled('save-areas');
    if (saves) {
      out.saves = pairs(saves['save-areas']);
      out.savesTyped = saves.typed;
      out.savesSettled = true;
    } else if (confirmed('save-auto')) {
      out.saves = pairs(confirmed('save-auto'));
    }

    const path = settled('path');
    const line = path && path.line ? path.line : path ? null : confirmed('line-ok');
    if (line) {
      const [sx, sy, ex, ey, n] = line;
      out.line = { sx, sy, ex, ey, n };
      out.lineSettled = path !== null;
    }
    if (path) out.path = { points: pairs(path.points), file: path.file || null };

    known.said = out;
    return out;
  }

  return {
    question, promptText, waiting, askedIds, answerIndex, accepted, lastAsked, ended, endedAt, said,
  };
})();

if (typeof module === 'object') module.exports = scene;
