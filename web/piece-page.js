// piece-page.js -- the piece page (page 2) beside the animation: the pieces
// picture, the source region korvex accepted, the further pieces where it
// lays them and the two save areas the script keeps the background in,
// zoomed and panned with some room around the page (viewport.js), each
// named where the name has room (marks.js), a save area that reaches past
// the page hatched there and said under it. Drawing a rectangle on it sets
// the region; its handles move the region and the save areas (a small
// region's handles outside it). Every change goes in as answers to korvex's
// own questions (changes.byQuestion), so the script is what korvex writes
// for those answers typed. It hears of each replay, of a new picture of
// page 2, of the language and of Start empty on the bus.
'use strict';

const piecePage = (() => {
  const $ = (id) => document.getElementById(id);
  const t = (key, ...args) => strings.t(key, ...args);
  const L = pieceLayout;
  const kMostListed = 12;  // pieces named one by one in the facts line
  const kRoom = 40;        // page pixels of room shown around page 2
  const kW = handles.kWidth;
  const kH = handles.kHeight;

  const canvas = $('piece-canvas');
  const layer = $('piece-layer');
  const overlay = $('piece-overlay');
  let view = null;         // the zoom and pan (viewport.js)

  let facts = null;        // pieceLayout.read of the last replay
  let picture = null;      // ImageData of page 2's picture
  let pictureShown = null; // the one on the canvas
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

  // The save areas' rectangles shown now (pixels, inclusive), or null each.
  function saveBoxes() {
    const region = shownRegion();
    if (!region) return [null, null];
    const w = region.right - region.left;
    const h = region.bottom - region.top;
    return shownSaves().map((s) => (s === null ? null : { left: s.x, top: s.y, right: s.x + w, bottom: s.y + h }));
  }

  // A save area that reaches past page 2's edge: what the script would
  // save there is not on the page.
  const offPage = (box) => box !== null && (box.right >= kW || box.bottom >= kH || box.left < 0 || box.top < 0);

  // --- Drawing ------------------------------------------------------------

  function paintSoon() {
    if (painting) return;
    painting = true;
    requestAnimationFrame(() => { painting = false; paint(); });
  }

  const kPiece = '#1f5fbf';
  const kFurther = '#6a2aa8';
  const kSave = '#b3261e';

  // A rectangle of pixels (inclusive edges), its line `px` page pixels a
  // CSS pixel.
  function strokeBox(c, r, colour, dashed, px) {
    const x = r.left;
    const y = r.top;
    const w = r.right - r.left + 1;
    const h = r.bottom - r.top + 1;
    c.save();
    c.setLineDash(dashed ? [6 * px, 4 * px] : []);
    c.strokeStyle = '#000';
    c.lineWidth = 4 * px;
    c.strokeRect(x, y, w, h);
    c.strokeStyle = colour;
    c.lineWidth = 2 * px;
    c.strokeRect(x, y, w, h);
    c.restore();
  }

  // The part of a save area beyond page 2, hatched.
  function hatchOff(c, r, px) {
    c.save();
    c.beginPath();
    c.rect(r.left, r.top, r.right - r.left + 1, r.bottom - r.top + 1);
    c.rect(kW, 0, -kW, kH);  // the page cut out (drawn the other way round)
    c.clip('evenodd');
    c.fillStyle = 'rgba(179, 38, 30, 0.45)';
    c.fillRect(r.left, r.top, r.right - r.left + 1, r.bottom - r.top + 1);
    c.strokeStyle = '#fff';
    c.lineWidth = 1.5 * px;
    const step = 8 * px;
    for (let d = r.left - (r.bottom - r.top); d < r.right + 1; d += step) {
      c.beginPath();
      c.moveTo(d, r.bottom + 1);
      c.lineTo(d + (r.bottom - r.top + 1), r.top);
      c.stroke();
    }
    c.restore();
  }

  function paint() {
    if (picture !== pictureShown) {
      const context = canvas.getContext('2d');
      if (picture) context.putImageData(picture, 0, 0);
      else { context.fillStyle = '#000'; context.fillRect(0, 0, kW, kH); }
      pictureShown = picture;
    }
    if (view === null) return;
    const c = overlay.getContext('2d');
    view.draw(c);
    const px = view.cssPixel;
    c.strokeStyle = 'rgba(255, 255, 255, 0.7)';
    c.lineWidth = px;
    c.setLineDash([4 * px, 3 * px]);
    c.strokeRect(-0.5 * px, -0.5 * px, kW + px, kH + px);
    c.setLineDash([]);
    if (!facts) { placeMarks(); return; }
    const region = shownRegion();
    const pieces = preview && preview.region ? [region] : facts.pieces;
    pieces.forEach((p, n) => {
      // A region being drawn: the drawn one; otherwise korvex's pieces.
      strokeBox(c, p, n === 0 ? kPiece : kFurther, !facts.regionSettled || (preview && preview.region), px);
    });
    saveBoxes().forEach((box) => {
      if (box === null) return;
      if (offPage(box)) hatchOff(c, box, px);
      strokeBox(c, box, kSave, !facts.savesSettled || (preview && preview.saves), px);
    });
    placeMarks();
  }

  // --- The names and the handles' places at the zoom shown ---------------------

  let labels = [];   // the name elements on the layer
  const widths = new Map();  // a name's text -> its width in CSS pixels

  function label(n) {
    while (labels.length <= n) {
      const element = document.createElement('span');
      element.className = 'piece-label';
      element.setAttribute('aria-hidden', 'true');
      layer.prepend(element);  // under the handles
      labels.push(element);
    }
    return labels[n];
  }

  function widthOf(element) {
    const key = `${element.className} ${element.textContent}`;
    if (!widths.has(key)) widths.set(key, element.offsetWidth || 8 * element.textContent.length + 8);
    return widths.get(key);
  }

  // Every name where it goes, those without room hidden (marks.names);
  // the handles out of each other's way (marks.regionHandles).
  function placeMarks() {
    const s = view.scale;
    const want = [];   // [text, class, x, y (page pixels), fromRight]
    if (facts) {
      const region = shownRegion();
      const pieces = preview && preview.region ? [region] : facts.pieces;
      const boxes = saveBoxes();
      const pieceName = (p, n) => [t('pieceLabel', n + 1), n === 0 ? 'piece-first' : 'piece-further', p.left + 1, p.bottom + 1, false, true];
      if (pieces.length > 0) want.push(pieceName(pieces[0], 0));
      boxes.forEach((box, k) => {
        if (box === null) return;
        // At the area's top right: its top left is often the region's corner.
        want.push([t('saveLabel', k + 1), 'save', box.right + 1, box.top, true, false]);
        if (offPage(box)) want.push([t('saveOffPage', k + 1), 'off-page', Math.min(box.right + 1, kW + kRoom), box.bottom + 1, true, false]);
      });
      pieces.slice(1).forEach((p, n) => want.push(pieceName(p, n + 1)));
    }
    const boxes = want.map(([text, kind, x, y, fromRight, above], n) => {
      const element = label(n);
      if (element.textContent !== text) element.textContent = text;
      element.className = `piece-label ${kind}`;
      element.lang = strings.current;
      const w = widthOf(element);
      const h = 18;
      const left = fromRight ? x * s - w : x * s;
      const top = above ? y * s - h : y * s;
      return { left, top, right: left + w, bottom: top + h };
    });
    const shown = marks.names(boxes);
    boxes.forEach((box, n) => {
      const element = labels[n];
      element.hidden = !shown[n];
      element.style.left = `${box.left}px`;
      element.style.top = `${box.top}px`;
    });
    for (let n = want.length; n < labels.length; ++n) labels[n].hidden = true;
    nudgeHandles();
  }

  // A handle's size in CSS pixels, measured once: a measure taken while a
  // replay's changes to the page are still to be laid out would lay out the
  // whole page there and then, at every replay of a drag. The stylesheet
  // sizes handles by the kind of pointer, so a change of it measures again.
  let handleSize = 0;
  function sizeOfHandle(element) {
    if (handleSize === 0) handleSize = element.offsetWidth;
    return handleSize || 44;
  }

  // The handles of a small region outside it, and the save areas' clear of
  // them and of each other.
  function nudgeHandles() {
    const region = shownRegion();
    if (!region || corners === null) return;
    const s = view.scale;
    const size = sizeOfHandle(corners[0].element);
    // The corners' pixels' middles in CSS pixels.
    const r = { left: (region.left + 0.5) * s, top: (region.top + 0.5) * s, right: (region.right + 0.5) * s, bottom: (region.bottom + 0.5) * s };
    const offsets = marks.regionHandles(r, size);
    const [hx, hy] = halfOf(region);
    const places = [[r.left, r.top], [r.right, r.bottom], [(region.left + hx + 0.5) * s, (region.top + hy + 0.5) * s]];
    const taken = [];
    corners.forEach((h, n) => {
      if (!h.dragging) h.nudge(...offsets[n]);
      taken.push([places[n][0] + offsets[n][0], places[n][1] + offsets[n][1]]);
    });
    if (saveHandles === null) return;
    saveBoxes().forEach((box, k) => {
      if (box === null) return;
      const b = { left: (box.left + 0.5) * s, top: (box.top + 0.5) * s, right: (box.right + 0.5) * s, bottom: (box.bottom + 0.5) * s };
      const offset = marks.besideHandle(b, size, taken);
      // The handle stands at the area's corner plus the region's half size.
      const at = [(box.left + hx + 0.5) * s, (box.top + hy + 0.5) * s];
      const middle = [(b.left + b.right) / 2, (b.top + b.bottom) / 2];
      const nudge = [middle[0] + offset[0] - at[0], middle[1] + offset[1] - at[1]];
      if (!saveHandles[k].dragging) saveHandles[k].nudge(...nudge);
      taken.push([at[0] + nudge[0], at[1] + nudge[1]]);
    });
  }

  // What page 2's view reaches: the page and room around it, a save area
  // beyond it too.
  function extent() {
    let r = viewport.grow({ left: 0, top: 0, right: kW, bottom: kH }, kRoom);
    for (const box of saveBoxes()) if (box !== null) r = viewport.union(r, viewport.grow({ ...box, right: box.right + 1, bottom: box.bottom + 1 }, 8));
    return r;
  }

  // Where a save area left page 2, said under it in the page's language.
  function tellOffPage() {
    const off = saveBoxes().flatMap((box, k) => (offPage(box) ? [k + 1] : []));
    const note = $('piece-note');
    if (off.length > 0) {
      note.textContent = t('savesOffPage', off);
      note.lang = strings.current;
      note.dataset.off = 'true';
    } else if (note.dataset.off === 'true') {
      note.textContent = '';
      delete note.dataset.off;
    }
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
    view.refresh();
    paintSoon();
    return send(L.saveAnswers(places));
  }

  // --- Drawing a region ----------------------------------------------------

  let drawnFrom = null;
  const drawing = {
    down(point, event) {
      if (event.target !== overlay) return false;  // a handle's own drag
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
    if (view !== null) nudgeHandles();
  }

  // --- What the bus tells -------------------------------------------------------

  // 'replayed'
  function take() {
    facts = readRun();
    if (picture === null) picture = player.picture(1);
    placeHandles();
    tell();
    tellOffPage();
    view.refresh();
    paintSoon();
  }

  // 'picture-changed'
  function pictureChanged({ kind }) {
    if (kind !== 1) return;
    picture = player.picture(1);
    paintSoon();
  }

  // 'language': the handles' names, the marks and the facts.
  function retell() {
    widths.clear();
    if (facts === null) return;
    placeHandles();
    for (const h of all()) h.place(h.x, h.y);
    tell();
    tellOffPage();
    paintSoon();
  }

  function wire() {
    view = viewport.create({
      box: $('piece-view'),
      world: $('piece-world'),
      pages: [$('piece-page'), layer],
      overlay,
      width: 640,
      height: 400,
      extent,
      // Room for the handles a small region has outside it.
      fitMargin: 28,
      controls: $('piece-zoom'),
      onChange: paint,
      onGesture: () => {},
    });
    handles.follow(overlay, drawing, 640, 400, layer);
    if (typeof matchMedia === 'function') {
      matchMedia('(pointer: fine)').addEventListener('change', () => {
        handleSize = 0;
        if (view !== null) nudgeHandles();
      });
    }
    view.fit();
  }

  // 'emptied': a fresh page, its view fitted.
  function forget() {
    view.fit();
  }

  return { wire, take, pictureChanged, retell, forget };
})();
