// piece-layout.js -- what is known of page 2 (the piece page) after a run
// of the dialogue: the source region korvex accepted (piece 1), the further
// pieces where korvex lays them, and the two save areas the script keeps
// the background in; and the region a drawn rectangle asks for. No DOM
// here: tests/web/piece-layout.test.js runs it under `node --test`.
'use strict';

const pieceLayout = (() => {
  const snap = typeof handles === 'object' ? handles : require('./handles.js');
  const where = typeof scene === 'object' ? scene : require('./scene.js');

  // The ranges of korvex's questions on page 2.
  const kLastAlignedX = 632;   // the last multiple of 8 a left edge may be
  const kPageRight = 639;
  const kPageBottom = 399;
  const kLastSaveY = 398;      // a save area's top
  const kFields = 11;          // numbers a transfer in the player's list of them

  const lastIndex = (ids, id, before = ids.length) => where.answerIndex(ids, before, id);

  // What the run says of page 2 (as scene.js reads it):
  //   run        the run
  //   answers    the answers taken (Uint8Array each), as many as were read
  //   transfers  the player's transfers of the complete script
  //              (state.animation.transfers), or empty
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
  function read({ run, answers, transfers = [] }) {
    const ids = where.askedIds(run);
    const said = where.said(run);
    const out = {
      regionAsked: ids.includes('region-left'),
      region: null, regionSettled: false,
      pieces: [], piecesSettled: false, drawn: [],
      saves: [null, null], savesFrom: null, savesSettled: false,
    };
    if (said.region === null) return out;
    const { left, top, right, bottom } = said.region;
    out.region = { left, top, right, bottom };
    out.regionSettled = lastIndex(ids, 'piece-count') > lastIndex(ids, 'region-ok');
    const width = right - left;
    const height = bottom - top;
    const sized = (x, y) => ({ left: x, top: y, right: x + width, bottom: y + height });

    // Pieces: korvex lists them all before their confirmation; one piece
    // needs no listing.
    out.pieces = [out.region];
    const listed = out.regionSettled ? said.pieces : null;
    const countAt = lastIndex(ids, 'piece-count');
    const saveAt = lastIndex(ids, 'save-auto');
    if (listed !== null && lastIndex(ids, 'pieces-ok') > countAt) {
      out.pieces = listed.map(([x, y]) => sized(x, y));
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
    const proposed = out.piecesSettled ? said.saves : null;
    if (proposed === null || saveAt < 0) return out;
    const no = saveAt < answers.length && where.replyIsNo(answers[saveAt]);
    if (!no) {
      if (out.savesFrom === null) out.savesFrom = 'proposed';
      for (const k of [0, 1]) if (out.saves[k] === null) out.saves[k] = sized(...proposed[k]);
      out.savesSettled = out.savesSettled || saveAt < answers.length;
      return out;
    }
    let typed = 0;
    for (const k of [0, 1]) {
      const x = where.accepted(run, answers, `save${k + 1}-x`);
      const y = where.accepted(run, answers, `save${k + 1}-y`);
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
