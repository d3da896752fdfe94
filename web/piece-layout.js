// piece-layout.js -- what is known of page 2 (the piece page) after a run
// of the dialogue: the source region korvex accepted (piece 1), the further
// pieces where korvex lays them, and the two save areas the script keeps
// the background in; and the region a drawn rectangle asks for. No DOM
// here: tests/web/piece-layout.test.js runs it under `node --test`.
'use strict';

const pieceLayout = (() => {
  const snap = typeof handles === 'object' ? handles : require('./handles.js');
  const where = typeof scene === 'object' ? scene : require('./scene.js');
  const core = typeof rules === 'object' ? rules : require('./rules.js');

  // The widest bounds of korvex's question `id`: {min, max, grid}.
  const bounds = (id) => core.question(id);

  // What the run says of page 2 (scene.said, from korvex's records):
  //   run        the run
  //   transfers  the player's transfers of the complete script
  //              (state.animation.transfers), or empty
  //   fields     the numbers of a transfer by name (path.transferFields;
  //              state.animation.fields), with the transfers
  // Returns {
  //   regionAsked   the dialogue has come to the region's questions
  //   region        {left, top, right, bottom} as korvex last said it, or null
  //   regionSettled its confirmation had a yes
  //   pieces        [{left, top, right, bottom}, ...]: piece 1 (the region)
  //                 and the others as korvex listed them
  //   piecesSettled the pieces are all known and confirmed
  //   drawn         how many of the script's see-through draws read each piece
  //   saves         [area 1, area 2]: {left, top, right, bottom} or null each
  //   savesFrom     'script' (the script's saves), 'typed' (typed places),
  //                 'proposed' (korvex's automatic places) or null
  //   savesSettled  the places are final (confirmed, typed, or the script's)
  // }
  function read({ run, transfers = [], fields = null }) {
    const said = where.said(run);
    const out = {
      regionAsked: where.askedIds(run).includes('region-left-x'),
      region: null, regionSettled: false,
      pieces: [], piecesSettled: false, drawn: [],
      saves: [null, null], savesFrom: null, savesSettled: false,
    };
    if (said.region === null) return out;
    const { left, top, right, bottom } = said.region;
    out.region = { left, top, right, bottom };
    out.regionSettled = said.regionSettled;
    const width = right - left;
    const height = bottom - top;
    const sized = ([x, y]) => ({ left: x, top: y, right: x + width, bottom: y + height });

    // Pieces: korvex lists them all before their confirmation; one piece
    // needs no listing.
    out.pieces = out.regionSettled && said.pieces !== null ? said.pieces : [out.region];
    out.piecesSettled = said.piecesSettled;
    out.drawn = out.pieces.map(() => 0);

    // What the script does: a draw reads a piece (or the visible part of
    // one); a save copies the drawing page (1 - k) into area k + 1.
    let fromScript = 0;
    const f = fields;
    for (let at = 0; f !== null && at + f.count <= transfers.length; at += f.count) {
      const [from, to, x1, y1, x2, y2] = ['from', 'to', 'x1', 'y1', 'x2', 'y2'].map((name) => transfers[at + f[name]]);
      const seeThrough = transfers[at + f['see-through']];
      if (seeThrough === 1 && from === 2) {
        const p = out.pieces.findIndex((r) => x1 >= r.left && x2 <= r.right && y1 >= r.top && y2 <= r.bottom);
        if (p >= 0) ++out.drawn[p];
      } else if (seeThrough === 0 && to === 2 && (from === 0 || from === 1)) {
        const k = from === 1 ? 0 : 1;
        if (out.saves[k] === null) { out.saves[k] = sized([transfers[at + f.x], transfers[at + f.y]]); ++fromScript; }
      }
    }
    if (fromScript > 0) {
      out.savesFrom = 'script';
      out.savesSettled = true;
    }

    // Otherwise what the dialogue says: the places it settled, its
    // proposal, or the places typed so far after a No to it.
    if (!out.piecesSettled || said.saves === null) return out;
    const fill = (k, place) => { if (out.saves[k] === null) out.saves[k] = sized(place); };
    if (said.savesSettled) {
      if (out.savesFrom === null) out.savesFrom = said.savesTyped ? 'typed' : 'proposed';
      said.saves.forEach((place, k) => fill(k, place));
      out.savesSettled = true;
      return out;
    }
    const autoAt = where.lastAsked(run, 'save-auto');
    const auto = where.question(run, autoAt);
    if (auto.taken === null) {
      if (out.savesFrom === null) out.savesFrom = 'proposed';
      said.saves.forEach((place, k) => fill(k, place));
      return out;
    }
    let typed = 0;
    for (const k of [0, 1]) {
      const x = where.accepted(run, `save${k + 1}-x`);
      const y = where.accepted(run, `save${k + 1}-y`);
      if (x === null || y === null || x.n < autoAt || y.n < autoAt) continue;
      ++typed;
      fill(k, [x.value, y.value]);
    }
    if (out.savesFrom === null && typed > 0) out.savesFrom = 'typed';
    return out;
  }

  // The region a rectangle drawn from page pixel a to page pixel b asks
  // for (each {x, y}, in either order): the left edge on the nearest
  // multiple of 8, the right on the nearest 8k - 1 right of it, so that the
  // width is whole bytes of the page; the bottom below the top; every edge
  // within korvex's bounds of its question.
  function regionFromDrag(a, b) {
    const [leftQ, topQ, rightQ, bottomQ] =
      ['region-left-x', 'region-top-y', 'region-right-x', 'region-bottom-y'].map(bounds);
    const x1 = Math.min(a.x, b.x);
    const x2 = Math.max(a.x, b.x);
    const y1 = Math.min(a.y, b.y);
    const y2 = Math.max(a.y, b.y);
    const left = snap.snap8(x1, leftQ.min, leftQ.max);
    const right = snap.snap8less1(x2, Math.max(left + 1, rightQ.min), rightQ.max);
    const top = snap.clamp(y1, topQ.min, topQ.max);
    const bottom = snap.clamp(y2, Math.max(top + 1, bottomQ.min), bottomQ.max);
    return { left, top, right, bottom };
  }

  // The answers of a region, by question.
  function regionAnswers(r) {
    return [['region-left-x', String(r.left)], ['region-top-y', String(r.top)],
            ['region-right-x', String(r.right)], ['region-bottom-y', String(r.bottom)]];
  }

  // The answers that place both save areas (top-left corners {x, y}): a No
  // to korvex's places, then the four typed ones.
  function saveAnswers(places) {
    return [['save-auto', 'N'],
            ['save1-x', String(places[0].x)], ['save1-y', String(places[0].y)],
            ['save2-x', String(places[1].x)], ['save2-y', String(places[1].y)]];
  }

  return { read, bounds, regionFromDrag, regionAnswers, saveAnswers };
})();

if (typeof module === 'object') module.exports = pieceLayout;
