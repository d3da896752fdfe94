// piece-page.js -- the piece page (page 2) beside the animation: the pieces
// picture, the source region korvex accepted, the further pieces where it
// lays them and the two save areas the script keeps the background in.
// Drawing a rectangle on it sets the region; its handles move the region
// and the save areas. Every change goes in as answers to korvex's own
// questions (changes.byQuestion), so the script is what korvex writes for
// those answers typed. It hears of each replay, of a new picture of page 2
// and of the language on the bus.
'use strict';

const piecePage = (() => {
  const $ = (id) => document.getElementById(id);
  const t = (key, ...args) => strings.t(key, ...args);
  const L = pieceLayout;
  const kMostListed = 12;  // pieces named one by one in the facts line

  const canvas = $('piece-canvas');
  const layer = $('piece-layer');
  const context = canvas.getContext('2d');

  let facts = null;        // pieceLayout.read of the last replay
  let picture = null;      // ImageData of page 2's picture
  // What is shown while a drag or a key sequence has not been taken by a
  // replay yet: {region} or {saves: [{x, y}, {x, y}]}.
  let preview = null;
  let inFlight = 0;        // changes handed to the dialogue and not yet replayed
  let painting = false;

  // --- What the run says --------------------------------------------------

  function readRun() {
    const run = state.run;
    const complete = run.exitCode === 0 && state.animation.script !== null;
    return L.read({
      run,
      transfers: complete ? state.animation.transfers : new Int32Array(0),
      fields: state.animation.fields,
    });
  }

  // The region and the save areas' corners shown now: the preview's, else
  // the run's.
  function shownRegion() {
    return preview && preview.region ? preview.region : facts && facts.region;
  }

  function shownSaves() {
    if (preview && preview.saves) return preview.saves;
    if (!facts) return [null, null];
    return facts.saves.map((s) => (s === null ? null : { x: s.left, y: s.top }));
  }

  // --- Drawing ------------------------------------------------------------

  function paintSoon() {
    if (painting) return;
    painting = true;
    requestAnimationFrame(() => { painting = false; paint(); });
  }

  function strokeBox(r, colour, dashed) {
    context.save();
    context.strokeStyle = '#000';
    context.lineWidth = 4;
    context.setLineDash(dashed ? [6, 4] : []);
    context.strokeRect(r.left + 0.5, r.top + 0.5, r.right - r.left, r.bottom - r.top);
    context.strokeStyle = colour;
    context.lineWidth = 2;
    context.strokeRect(r.left + 0.5, r.top + 0.5, r.right - r.left, r.bottom - r.top);
    context.restore();
  }

  // A label at (x, y), or ending at x when `fromRight`.
  function tag(text, x, y, colour, fromRight = false) {
    context.save();
    context.font = 'bold 13px sans-serif';
    const width = context.measureText(text).width + 8;
    const left = Math.max(0, Math.min(fromRight ? x - width : x, 640 - width));
    const top = Math.max(0, Math.min(y, 400 - 18));
    context.fillStyle = colour;
    context.fillRect(left, top, width, 18);
    context.fillStyle = '#fff';
    context.textBaseline = 'middle';
    context.fillText(text, left + 4, top + 9);
    context.restore();
  }

  const kPiece = '#1f5fbf';
  const kFurther = '#6a2aa8';
  const kSave = '#b3261e';

  function paint() {
    if (picture) context.putImageData(picture, 0, 0);
    else { context.fillStyle = '#000'; context.fillRect(0, 0, 640, 400); }
    if (!facts) return;
    const region = shownRegion();
    const width = region ? region.right - region.left : 0;
    const height = region ? region.bottom - region.top : 0;
    const pieces = preview && preview.region ? [region] : facts.pieces;
    pieces.forEach((p, n) => {
      // A region being drawn: the drawn one; otherwise korvex's pieces,
      // each its number.
      strokeBox(p, n === 0 ? kPiece : kFurther, !facts.regionSettled || (preview && preview.region));
      tag(t('pieceLabel', n + 1), p.left + 2, p.bottom - 19, n === 0 ? kPiece : kFurther);
    });
    shownSaves().forEach((s, k) => {
      if (s === null || !region) return;
      const box = { left: s.x, top: s.y, right: s.x + width, bottom: s.y + height };
      strokeBox(box, kSave, !facts.savesSettled || (preview && preview.saves));
      // At the area's top right: its top left is often the region's corner,
      // where the region's handle stands.
      tag(t('saveLabel', k + 1), box.right - 1, box.top + 2, kSave, true);
    });
  }

  // --- What is known, in words ------------------------------------------------

  const at = (x, y) => `(${x},${y})`;

  function tell() {
    const list = $('piece-facts');
    const lines = [];
    if (!facts || !facts.regionAsked) {
      lines.push(t('factsRegionNotYet'));
    } else if (facts.region === null) {
      lines.push(t('factsRegionAsking'));
    } else {
      const r = facts.region;
      lines.push(t('factsRegion', r.left, r.top, r.right, r.bottom, r.right - r.left + 1, r.bottom - r.top + 1) +
        (facts.regionSettled ? '' : t('factsRegionOpen')));
      const named = facts.pieces.slice(0, kMostListed).map((p, n) =>
        `${n + 1} ${at(p.left, p.top)}` + (facts.drawn[n] > 0 ? ` ${t('factsDrawn', facts.drawn[n])}` : ''));
      if (facts.pieces.length > kMostListed) named.push(t('factsPiecesMore', facts.pieces.length - kMostListed));
      lines.push(t('factsPieces', facts.pieces.length, named.join(', ')) +
        (facts.piecesSettled ? '' : t('factsPiecesOpen')));
    }
    if (facts && facts.savesFrom !== null) {
      const [a, b] = facts.saves.map((s) => (s === null ? t('unknownPlace') : at(s.left, s.top)));
      const from = facts.savesFrom === 'script' ? 'factsSavesScript'
        : facts.savesFrom === 'typed' ? 'factsSavesTyped'
          : facts.savesSettled ? 'factsSavesProposed' : 'factsSavesProposedOpen';
      lines.push(t('factsSaves', a, b) + t(from));
    } else {
      lines.push(t('factsSavesNotYet'));
    }
    // One item a fact, updated in place.
    while (list.children.length > lines.length) list.lastElementChild.remove();
    while (list.children.length < lines.length) list.append(document.createElement('li'));
    lines.forEach((line, n) => {
      const item = list.children[n];
      if (item.textContent !== line) item.textContent = line;
      item.lang = strings.current;
    });
  }

  // --- Changes ---------------------------------------------------------------

  // One change to the dialogue at a time, the latest only: a drag that
  // moves on while korvex runs asks for its last place.
  const change = handles.latest((asked) => changes.byQuestion(asked));

  function send(asked) {
    ++inFlight;
    return change(asked).finally(() => {
      if (--inFlight === 0) {
        preview = null;
        placeHandles();
        paintSoon();
      }
    });
  }

  function sendRegion(region) {
    preview = { region };
    paintSoon();
    return send(L.regionAnswers(region));
  }

  function sendSaves(places) {
    preview = { saves: places };
    paintSoon();
    return send(L.saveAnswers(places));
  }

  // --- Drawing a region ----------------------------------------------------

  let drawnFrom = null;
  const drawing = {
    down(point, event) {
      if (event.target !== layer) return false;  // a handle's own drag
      if (!facts || !facts.regionAsked) {
        $('piece-note').textContent = t('drawNotYet');
        $('piece-note').lang = strings.current;
        return false;
      }
      $('piece-note').textContent = '';
      drawnFrom = point;
      preview = { region: L.regionFromDrag(point, point) };
      paintSoon();
      return true;
    },
    move(point) {
      if (drawnFrom === null) return;
      preview = { region: L.regionFromDrag(drawnFrom, point) };
      paintSoon();
    },
    up(point, event, cancelled) {
      const from = drawnFrom;
      drawnFrom = null;
      if (cancelled || from === null) {
        if (inFlight === 0) preview = null;
        paintSoon();
        return;
      }
      sendRegion(L.regionFromDrag(from, point));
    },
  };

  // --- Handles ----------------------------------------------------------------

  const held = () => inFlight > 0 || drawnFrom !== null || all().some((h) => h && h.dragging);
  const common = { layer, roleDescription: '', stepX: 8, stepY: 1, bigStepX: 64, bigStepY: 10 };
  // The middle of a region as an offset from its top-left corner: where
  // the region's middle handle and each save area's handle stand (a save
  // area's corner would sit on the region's in korvex's own layout).
  const halfOf = (r) => [Math.floor((r.right - r.left) / 2), Math.floor((r.bottom - r.top) / 2)];
  let corners = null;   // [top-left, bottom-right, middle] of the region
  let saveHandles = null;
  const all = () => [...(corners || []), ...(saveHandles || [])];

  // The region under a key or a drag of one of its handles, within the
  // bounds of korvex's questions of it.
  function regionHandles() {
    const current = () => shownRegion();
    const lastLeft = L.bounds('region-left-x').max;
    const lastRight = L.bounds('region-right-x').max;
    const lastTop = L.bounds('region-top-y').max;
    const lastBottom = L.bounds('region-bottom-y').max;
    const topLeft = handles.create({
      ...common,
      className: 'region-handle',
      snap(x, y) {
        const r = current();
        return [handles.snap8(x, 0, Math.min(lastLeft, r.right - 7)), handles.clamp(Math.round(y), 0, Math.min(lastTop, r.bottom - 1))];
      },
      label: (x, y) => t('regionTopLeft', x, y),
      onMove(x, y, done) { moved({ ...current(), left: x, top: y }, done); },
    });
    const bottomRight = handles.create({
      ...common,
      className: 'region-handle',
      snap(x, y) {
        const r = current();
        return [handles.snap8less1(x, r.left + 7, lastRight), handles.clamp(Math.round(y), r.top + 1, lastBottom)];
      },
      label: (x, y) => t('regionBottomRight', x, y),
      onMove(x, y, done) { moved({ ...current(), right: x, bottom: y }, done); },
    });
    // The middle handle stands at the region's middle; its place gives the
    // region's top-left corner, the size kept.
    const middle = handles.create({
      ...common,
      className: 'region-handle region-middle',
      snap(x, y) {
        const r = current();
        const [hx, hy] = halfOf(r);
        const left = handles.snap8(x - hx, 0, Math.min(lastLeft, lastRight - (r.right - r.left)));
        const top = handles.clamp(Math.round(y - hy), 0, Math.min(lastTop, lastBottom - (r.bottom - r.top)));
        return [left + hx, top + hy];
      },
      label: () => { const r = current(); return t('regionMove', r.left, r.top, r.right, r.bottom); },
      onMove(x, y, done) {
        const r = current();
        const [hx, hy] = halfOf(r);
        moved({ left: x - hx, top: y - hy, right: x - hx + r.right - r.left, bottom: y - hy + r.bottom - r.top }, done);
      },
    });
    function moved(region, done) {
      preview = { region };
      placeHandles(true);
      paintSoon();
      if (done) sendRegion(region);
    }
    return [topLeft, bottomRight, middle];
  }

  // The save areas' corners within the bounds of korvex's questions of
  // them.
  function saveAreaHandles() {
    return [0, 1].map((k) => handles.create({
      ...common,
      className: 'save-handle',
      snap(x, y) {
        const [hx, hy] = halfOf(shownRegion());
        const [xs, ys] = [L.bounds(`save${k + 1}-x`), L.bounds(`save${k + 1}-y`)];
        return [handles.snap8(x - hx, xs.min, xs.max) + hx, handles.clamp(Math.round(y - hy), ys.min, ys.max) + hy];
      },
      label: (x, y) => { const [hx, hy] = halfOf(shownRegion()); return t('saveHandle', k + 1, x - hx, y - hy); },
      onMove(x, y, done) {
        const [hx, hy] = halfOf(shownRegion());
        const places = shownSaves().map((s) => ({ ...s }));
        places[k] = { x: x - hx, y: y - hy };
        preview = { saves: places };
        paintSoon();
        if (done) sendSaves(places);
      },
    }));
  }

  // The handles where the region and the save areas are (during a key
  // sequence or a drag, the preview's places, the handle in hand left be).
  function placeHandles(fromPreview = false) {
    if (!fromPreview && held()) return;
    const region = shownRegion();
    if (region && facts && facts.region) {
      if (corners === null) corners = regionHandles();
      const [topLeft, bottomRight, middle] = corners;
      const [hx, hy] = halfOf(region);
      for (const [h, x, y] of [[topLeft, region.left, region.top], [bottomRight, region.right, region.bottom],
                               [middle, region.left + hx, region.top + hy]]) {
        if (!h.dragging && (h.x !== x || h.y !== y || !fromPreview)) h.place(x, y);
      }
    } else if (corners !== null) {
      for (const h of corners) h.remove();
      corners = null;
    }
    const saves = shownSaves();
    if (region && saves[0] !== null && saves[1] !== null && facts.savesFrom !== null) {
      if (saveHandles === null) saveHandles = saveAreaHandles();
      const [hx, hy] = halfOf(region);
      saveHandles.forEach((h, k) => { if (!h.dragging) h.place(saves[k].x + hx, saves[k].y + hy); });
    } else if (saveHandles !== null) {
      for (const h of saveHandles) h.remove();
      saveHandles = null;
    }
    for (const h of all()) h.element.setAttribute('aria-roledescription', t('handle'));
  }

  // --- What the bus tells -------------------------------------------------------

  // 'replayed'
  function take() {
    facts = readRun();
    if (picture === null) picture = player.picture(1);
    placeHandles();
    tell();
    paintSoon();
  }

  // 'picture-changed'
  function pictureChanged({ kind }) {
    if (kind !== 1) return;
    picture = player.picture(1);
    paintSoon();
  }

  // 'language': the handles' names and the facts.
  function retell() {
    if (facts === null) return;
    placeHandles();
    for (const h of all()) h.place(h.x, h.y);
    tell();
    paintSoon();
  }

  function wire() {
    handles.follow(layer, drawing, 640, 400);
  }

  return { wire, take, pictureChanged, retell };
})();
