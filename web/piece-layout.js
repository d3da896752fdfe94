// piece-layout.js -- what is known of page 2 (the piece page) after a run
// of the dialogue: the source region korvex accepted (piece 1), the further
// pieces where korvex lays them, and the two save areas the script keeps
// the background in; and the region a drawn rectangle asks for. No DOM
// here: tests/web/piece-layout.test.js runs it under `node --test`.
'use strict';

const pieceLayout = (() => {
  const talk = typeof dialogue === 'object' ? dialogue : require('./dialogue.js');
  const ask = typeof questions === 'object' ? questions : require('./questions.js');
  const snap = typeof handles === 'object' ? handles : require('./handles.js');
  const where = typeof scene === 'object' ? scene : require('./scene.js');

  // The ranges of korvex's questions on page 2.
  const kLastAlignedX = 632;   // the last multiple of 8 a left edge may be
  const kPageRight = 639;
  const kPageBottom = 399;
  const kLastSaveY = 398;      // a save area's top
  const kFields = 11;          // numbers a transfer in player.transfers

  // The place of the last answer to question `id` (among the first
  // `before`), as scene.js finds it.
  const lastIndex = (ids, id, before = ids.length) => where.answerIndex(ids, before, id);

  // The last match of `pattern` (global) in `text` at or after `from`.
  function lastMatch(text, pattern, from = 0) {
    let found = null;
    for (const match of text.matchAll(pattern)) if (match.index >= from) found = match;
    return found;
  }

  const kRegionSaid = /転送元の領域は\((-?\d+),(-?\d+)\)-\((-?\d+),(-?\d+)\)です/g;
  const kPiecesSaid = /((?:\(-?\d+,-?\d+\)\n)+)○パーツの左上の座標は以上/g;
  const kSavesSaid = /背景の退避所をそれぞれ\((-?\d+),(-?\d+)\),\((-?\d+),(-?\d+)\)/g;

  // The value korvex took for the answer at `n` to a number question: an
  // empty reply takes the question's default.
  function numberAnswer(bytes, id) {
    if (bytes.length === 0) return Number(ask.table.find((row) => row.id === id).default);
    return talk.replyNumber(bytes);
  }

  // The last accepted answer to question `id`: a refused one brings the
  // same question straight after it. {n, value} or null.
  function accepted(ids, answers, id) {
    const n = lastIndex(ids, id, answers.length);
    if (n < 0 || n + 1 >= ids.length || ids[n + 1] === id) return null;
    return { n, value: numberAnswer(answers[n], id) };
  }

  // What the run says of page 2:
  //   text       korvex's console, escapes and CRs taken out
  //   ids        scene.askedIds(run): the question of every answer taken,
  //              and of the one the run waits at
  //   answers    the answers taken (Uint8Array each), as many as were read
  //   transfers  player.transfers of the complete script, or empty
  // Returns {
  //   regionAsked   the dialogue has come to the region's questions
  //   region        {left, top, right, bottom} as korvex last said it, or null
  //   regionSettled its confirmation had a yes (the piece count came)
  //   pieces        [{left, top, right, bottom}, ...]: piece 1 (the region)
  //                 and the others as korvex listed them
  //   piecesSettled the pieces are all known and confirmed
  //   drawn         how many of the script's see-through draws read each piece
  //   saves         [area 1, area 2]: {left, top, right, bottom} or null each
  //   savesFrom     'script' (the script's saves), 'typed' (typed places),
  //                 'proposed' (korvex's automatic places) or null
  //   savesSettled  the places are final (confirmed, typed, or the script's)
  // }
  function read({ text, ids, answers, transfers = [] }) {
    const out = {
      regionAsked: ids.includes('region-left'),
      region: null, regionSettled: false,
      pieces: [], piecesSettled: false, drawn: [],
      saves: [null, null], savesFrom: null, savesSettled: false,
    };
    const said = lastMatch(text, kRegionSaid);
    if (said === null) return out;
    const [left, top, right, bottom] = said.slice(1, 5).map(Number);
    out.region = { left, top, right, bottom };
    out.regionSettled = lastIndex(ids, 'piece-count') > lastIndex(ids, 'region-ok');
    const width = right - left;
    const height = bottom - top;
    const sized = (x, y) => ({ left: x, top: y, right: x + width, bottom: y + height });

    // Pieces: korvex lists them all before their confirmation; one piece
    // needs no listing.
    out.pieces = [out.region];
    const listed = out.regionSettled ? lastMatch(text, kPiecesSaid, said.index) : null;
    const countAt = lastIndex(ids, 'piece-count');
    const saveAt = lastIndex(ids, 'save-auto');
    if (listed !== null && lastIndex(ids, 'pieces-ok') > countAt) {
      out.pieces = [...listed[1].matchAll(/\((-?\d+),(-?\d+)\)/g)].map((m) => sized(Number(m[1]), Number(m[2])));
      out.piecesSettled = saveAt > lastIndex(ids, 'pieces-ok');
    } else {
      out.piecesSettled = saveAt > countAt && countAt >= 0;
    }
    out.drawn = out.pieces.map(() => 0);

    // What the script does: a draw reads a piece (or the visible part of
    // one); a save copies the drawing page (1 - k) into area k + 1.
    let fromScript = 0;
    for (let at = 0; at + kFields <= transfers.length; at += kFields) {
      const [, , from, x1, y1, x2, y2, to, x, y, seeThrough] = transfers.slice(at, at + kFields);
      if (seeThrough === 1 && from === 2) {
        const p = out.pieces.findIndex((r) => x1 >= r.left && x2 <= r.right && y1 >= r.top && y2 <= r.bottom);
        if (p >= 0) ++out.drawn[p];
      } else if (seeThrough === 0 && to === 2 && (from === 0 || from === 1)) {
        const k = from === 1 ? 0 : 1;
        if (out.saves[k] === null) { out.saves[k] = sized(x, y); ++fromScript; }
      }
    }
    if (fromScript > 0) {
      out.savesFrom = 'script';
      out.savesSettled = true;
    }

    // Otherwise what the dialogue says: korvex's proposal, or the places
    // typed after a No to it.
    const proposed = out.piecesSettled ? lastMatch(text, kSavesSaid, said.index) : null;
    if (proposed === null || saveAt < 0) return out;
    const no = saveAt < answers.length && talk.replyIsNo(answers[saveAt]);
    if (!no) {
      const v = proposed.slice(1, 5).map(Number);
      if (out.savesFrom === null) out.savesFrom = 'proposed';
      for (const k of [0, 1]) if (out.saves[k] === null) out.saves[k] = sized(v[2 * k], v[2 * k + 1]);
      out.savesSettled = out.savesSettled || saveAt < answers.length;
      return out;
    }
    let typed = 0;
    for (const k of [0, 1]) {
      const x = accepted(ids, answers, `save${k + 1}-x`);
      const y = accepted(ids, answers, `save${k + 1}-y`);
      if (x === null || y === null || x.n < saveAt || y.n < saveAt) continue;
      ++typed;
      if (out.saves[k] === null) out.saves[k] = sized(x.value, y.value);
    }
    if (out.savesFrom === null && typed > 0) out.savesFrom = 'typed';
    out.savesSettled = out.savesSettled || typed === 2;
    return out;
  }

  // The region a rectangle drawn from page pixel a to page pixel b asks
  // for (each {x, y}, in either order): the left edge on the nearest
  // multiple of 8, the right on the nearest 8k - 1 after it, so that the
  // width is whole bytes of the page; every edge within the questions'
  // ranges.
  function regionFromDrag(a, b) {
    const x1 = Math.min(a.x, b.x);
    const x2 = Math.max(a.x, b.x);
    const y1 = Math.min(a.y, b.y);
    const y2 = Math.max(a.y, b.y);
    const left = snap.snap8(x1, 0, kLastAlignedX);
    const right = snap.snap8less1(x2, left + 7, kPageRight);
    const top = snap.clamp(y1, 0, kPageBottom - 1);
    const bottom = snap.clamp(y2, top + 1, kPageBottom);
    return { left, top, right, bottom };
  }

  // The answers of a region, by question.
  function regionAnswers(r) {
    return [['region-left', String(r.left)], ['region-top', String(r.top)],
            ['region-right', String(r.right)], ['region-bottom', String(r.bottom)]];
  }

  // The answers that place both save areas (top-left corners {x, y}): a No
  // to korvex's places, then the four typed ones.
  function saveAnswers(places) {
    return [['save-auto', 'N'],
            ['save1-x', String(places[0].x)], ['save1-y', String(places[0].y)],
            ['save2-x', String(places[1].x)], ['save2-y', String(places[1].y)]];
  }

  return {
    read, regionFromDrag, regionAnswers, saveAnswers,
    kLastAlignedX, kPageRight, kPageBottom, kLastSaveY,
  };
})();

if (typeof module === 'object') module.exports = pieceLayout;
