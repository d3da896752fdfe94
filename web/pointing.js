// pointing.js -- the way the piece goes, pointed at on the animation: the
// straight line's start and end as handles, its division count by a
// slider or Alt+wheel, or a path of points edited as in a drawing program
// (a click on a segment inserts a point there, a click elsewhere adds one
// at the end, a drag moves the points chosen, a box chooses several,
// Shift keeps a drag level or plumb, a double-click or the menu removes
// one; a long press on a phone opens the menu); the screen shown zoomed
// and panned with the world around it (viewport.js), where points off the
// screen are drawn and placed; an inspector's X and Y fields for the
// chosen point or end. Switching between the line and the path keeps the
// other, and switching back gives it back as it was.
//
// Everything it sets goes in as answers to korvex's own questions (and a
// coordinate file in the page's folder) through changes.byQuestion, so the
// script is the one korvex writes for typed answers. It hears of each
// replay ('replayed'), of each frame shown ('frame-shown') and of Start
// empty ('emptied') on the bus.
'use strict';

const pointing = (() => {
  const $ = (id) => document.getElementById(id);
  const t = (key, ...args) => strings.t(key, ...args);
  const W = handles.kWidth;
  const H = handles.kHeight;
  // The bounds of korvex's questions of the line's ends and its division
  // count: {min, max, grid}.
  const bounds = (id) => rules.question(id);
  const k16 = [-32768, 32767];  // a coordinate file's numbers: any 16-bit ones
  const kTrail = 5;          // landings drawn before the one shown
  const kNumberedAll = 40;   // above this many points only every tenth is numbered
  const kLongPress = 550;    // ms a finger holds still for the menu

  const my = {
    mode: 'line',        // 'line' or 'path': what the answers chose (or the switch, before they do)
    reached: false,      // whether the run has asked about the straight line
    line: null,          // {sx, sy, ex, ey, n} as korvex showed it, or as being dragged
    points: [],          // the path's points, [x, y] each, as the file holds them
    selected: 0,         // the chosen point: the one with the handle
    picked: new Set(),   // the points chosen together (the chosen one among them)
    fileName: 'ROUTE.zh',
    // The way not in the answers, kept to come back as it was: the
    // answers of each from the straight line's question on ([id, bytes]
    // each), the coordinate file's name as answered among the path's.
    kept: { line: null, path: null },
    inspected: null,     // 'start', 'end' or 'point': what the X and Y fields show
    landings: [],
    trail: true,
    busy: 0,             // changes asked and not yet answered by a replay
    note: null,          // [key, ...args] of the note under the canvas
    frame: 0,            // the frame the player shows
  };

  let view = null;      // the zoom and pan (viewport.js)
  let fitFirst = true;  // the next way shown fits the view
  let startHandle = null;
  let endHandle = null;
  let pointHandle = null;
  let refusal = null;   // [key, ...args] of the last refusal said, until the path changes

  // Where korvex draws the piece of a point: its X as the script's steps
  // move it (to the nearest multiple of 8).
  const landX = (x) => rules.landingX(x);

  // --- Going in as answers ---------------------------------------------------

  // One replay in flight; meanwhile the latest place wins.
  const sendLine = handles.latest((group) => {
    const l = my.line;
    return changes.byQuestion([
      ['start-x', String(l.sx)], ['start-y', String(l.sy)],
      ['end-x', String(l.ex)], ['end-y', String(l.ey)], ['divisions', String(l.n)],
    ], [], { group });
  });
  const sendPath = handles.latest((group) => {
    const name = my.fileName;
    return changes.byQuestion([['straight', 'N'], ['coord-file', name]],
      [[rules.coordFileName(name), rules.coordinateFile(my.points)]], { group });
  });

  // A drag is one step of undo: the changes it asks share a group, from its
  // first move to its release; a key, a click or a wheel turn is a step.
  let gestures = 0;
  let gestureOpen = false;
  function group(done) {
    if (!gestureOpen) gestures += 1;
    gestureOpen = !done;
    return `pointing-${gestures}`;
  }

  function asked(send) {
    my.busy += 1;
    send().catch(() => {}).then(() => {
      my.busy -= 1;
      if (my.busy === 0) take();
    });
  }

  function lineChanged(done = true) {
    placeLineHandles();
    showInspector();
    draw();
    const g = group(done);
    asked(() => sendLine(g));
  }

  function pathChanged(done = true) {
    refusal = null;
    placePointHandle();
    showInspector();
    draw();
    showNote();
    view.refresh();
    const g = group(done);
    if (my.points.length >= rules.pathPairs().fewest) asked(() => sendPath(g));
  }

  // --- What the run says ------------------------------------------------------

  // The way as answered: the answers from the straight line's question up
  // to the step command's, [id, bytes] each, in order.
  function wayAnswers(ids, taken) {
    const start = scene.answerIndex(ids, taken, 'straight');
    if (start < 0) return [];
    const out = [];
    for (let n = start; n < taken && ids[n] !== 'step-command'; ++n) out.push([ids[n], state.answers[n]]);
    return out;
  }

  // Reads the line or the path from the last run, unless a change of ours
  // is still on its way (ours is newer than the run's): 'replayed'.
  function take() {
    const run = state.run;
    if (run === null) return;
    my.landings = path.landings(state.animation.transfers, state.animation.fields);
    const dragging = [startHandle, endHandle, pointHandle].some((h) => h && h.dragging) || gesture !== null;
    if (my.busy > 0 || dragging) { draw(); return; }
    const ids = scene.askedIds(run);
    const taken = Math.min(run.asked.length, state.answers.length);
    const at = (id) => scene.answerIndex(ids, taken, id);
    my.reached = ids.includes('straight');
    if (!my.reached) {
      // A dialogue begun again: its way is still to be chosen, the line
      // korvex proposes until then, and a path of its own is a new file.
      my.mode = 'line';
      my.points = [];
      my.selected = 0;
      my.picked.clear();
      my.fileName = $('way-file').defaultValue;
      $('way-file').value = my.fileName;
      refusal = null;
    }
    const straight = at('straight');
    const took = straight >= 0 ? scene.question(run, straight).taken : null;
    if (took) my.mode = took.yes ? 'line' : 'path';
    my.line = null;
    const said = scene.said(run);
    if (my.mode === 'line' && at('start-x') >= 0) {
      my.line = said.line && { ...said.line };  // dragged in place
      // The line as answered, for a switch to the path and back.
      if (at('line-ok') > at('start-x')) my.kept.line = wayAnswers(ids, taken);
    }
    const file = at('coord-file');
    if (my.mode === 'path' && file >= 0) {
      const answer = cp932.decode(state.answers[file]);
      const bytes = state.folder.get(rules.coordFileName(answer));
      if (bytes !== undefined) {
        my.fileName = answer;
        $('way-file').value = answer;
        my.kept.path = wayAnswers(ids, taken);
        // The points korvex read, or, from a file it would not take, the
        // points it holds.
        const points = said.path && said.path.file ? said.path.points : rules.readCoordinates(bytes).points;
        if (String(points) !== String(my.points)) {  // another path: from its first point
          my.selected = 0;
          my.picked.clear();
          refusal = null;
        }
        my.points = points;
      }
    }
    for (const n of [...my.picked]) if (n >= my.points.length) my.picked.delete(n);
    view.refresh();
    // The first way a page shows (kept from the last visit, loaded, or
    // the first one answered) fits the view, unless it was zoomed since.
    if (fitFirst && shownPoints().length > 0) {
      fitFirst = false;
      if (view.fitted) view.fit();
    }
    showAll();
  }

  // --- The way's points and where they land ------------------------------------

  const pointsOf = (l) => rules.linePoints(l.sx, l.sy, l.ex, l.ey, l.n);
  const shownPoints = () => (my.mode === 'path' ? my.points : my.line ? pointsOf(my.line) : []);

  // The piece's size, from what the script draws (a step's landing).
  function pieceSize() {
    const l = my.landings.find((landing) => landing.w > 0);
    const region = state.run && scene.said(state.run).region;
    if (region) return [region.right - region.left + 1, region.bottom - region.top + 1];
    return l ? [l.w, l.h] : [0, 0];
  }

  function boxOf(points) {
    if (points.length === 0) return null;
    const [w, h] = pieceSize();
    let r = { left: Infinity, top: Infinity, right: -Infinity, bottom: -Infinity };
    for (const [x, y] of points) {
      r = viewport.union(r, { left: landX(x), top: y, right: landX(x) + Math.max(1, w), bottom: y + Math.max(1, h) });
    }
    return r;
  }

  // As far as a line may go: its ends' bounds, a piece's room beyond them.
  function lineReach() {
    const [x, y] = [bounds('start-x'), bounds('start-y')];
    return { left: x.min, top: y.min, right: x.max + W, bottom: y.max + H };
  }

  // Where the world reaches: as far as a line may go, and every point.
  function extent() {
    const line = lineReach();
    const all = [my.points, my.line ? pointsOf(my.line) : []].map(boxOf).filter((b) => b !== null);
    return viewport.grow(all.reduce(viewport.union, line), 16);
  }

  // What Fit shows: the screen and the points of the way where they land,
  // as far as a line may go (a point further off is reached by scrolling).
  function fitted() {
    const screen = { left: 0, top: 0, right: W, bottom: H };
    const r = lineReach();
    return shownPoints().reduce((box, [x, y]) => {
      const lx = landX(x);
      const near = lx >= r.left && lx < r.right - W && y >= r.top && y < r.bottom - H;
      return near ? viewport.union(box, { left: lx, top: y, right: lx + 1, bottom: y + 1 }) : box;
    }, screen);
  }

  // --- Handles ----------------------------------------------------------------

  function marked(handle, x, y) {
    handle.element.classList.toggle('off-screen', x < 0 || y < 0 || x >= W || y >= H);
  }

  function lineHandle(key, className, end, onMove) {
    const handle = handles.create({
      layer: $('way-handles'),
      className,
      roleDescription: t('handle'),
      snap: (x, y) => {
        const [xs, ys] = [bounds(`${end}-x`), bounds(`${end}-y`)];
        return [handles.snap8(x, xs.min, xs.max), handles.clamp(Math.round(y), ys.min, ys.max)];
      },
      stepX: 8,
      bigStepX: 80,
      bigStepY: 10,
      label: (x, y) => t(key, x, y),
      axisLock: true,
      onMove: (x, y, done) => {
        const l = my.line;
        const was = end === 'start' ? [l.sx, l.sy] : [l.ex, l.ey];
        moved = moved || was[0] !== x || was[1] !== y;
        // A press or a key that moved nothing changes nothing.
        if (done && !moved) return;
        if (done) moved = false;
        marked(handle, x, y);
        onMove(x, y);
        my.inspected = end;
        lineChanged(done);
      },
    });
    let moved = false;  // since the drag began
    handle.element.setAttribute('aria-describedby', 'way-keys');
    handle.element.addEventListener('focus', () => { my.inspected = end; showInspector(); });
    handle.key = key;
    return handle;
  }

  function placeLineHandles() {
    const show = my.mode === 'line' && my.line !== null;
    for (const handle of [startHandle, endHandle]) handle.element.hidden = !show;
    if (!show) return;
    if (!startHandle.dragging) startHandle.place(my.line.sx, my.line.sy);
    if (!endHandle.dragging) endHandle.place(my.line.ex, my.line.ey);
    marked(startHandle, my.line.sx, my.line.sy);
    marked(endHandle, my.line.ex, my.line.ey);
    $('divisions').value = String(my.line.n);
    $('divisions-value').textContent = String(my.line.n);
  }

  // The path has one handle, on the chosen point: a single tab stop for up
  // to 500 points, Page keys and Home/End choose another.
  function placePointHandle() {
    const show = my.mode === 'path' && my.points.length > 0;
    pointHandle.element.hidden = !show;
    if (!show) return;
    my.selected = handles.clamp(my.selected, 0, my.points.length - 1);
    const [x, y] = my.points[my.selected];
    if (!pointHandle.dragging) pointHandle.place(x, y);
    marked(pointHandle, landX(x), y);
  }

  function choose(n, keep = false) {
    my.selected = handles.clamp(n, 0, my.points.length - 1);
    if (!keep) my.picked.clear();
    my.picked.add(my.selected);
    my.inspected = 'point';
    placePointHandle();
    showInspector();
    draw();
    if (view && my.points.length > 0) view.reveal(landX(my.points[my.selected][0]), my.points[my.selected][1]);
  }

  function addAfter(n) {
    if (my.points.length >= rules.pathPairs().most) { showNote('pathMost', rules.pathPairs().most); return; }
    const here = my.points[n] || [W / 2, H / 2];
    const next = my.points[n + 1];
    const place = my.points.length === 0 ? here : next
      ? [Math.round((here[0] + next[0]) / 2), Math.round((here[1] + next[1]) / 2)]
      : [handles.clamp(here[0] + 16, k16[0], k16[1]), handles.clamp(here[1] + 16, k16[0], k16[1])];
    my.points.splice(n + 1, 0, place);
    my.selected = my.points.length === 1 ? 0 : n + 1;
    my.picked = new Set([my.selected]);
    pathChanged();
  }

  // The points of `list` (indices) taken out, as long as 3 stay.
  function remove(list) {
    if (my.points.length - list.length < rules.pathPairs().fewest) { showNote('pathFewest', rules.pathPairs().fewest); return; }
    const gone = new Set(list);
    my.points = my.points.filter((_, i) => !gone.has(i));
    my.selected = Math.min(Math.min(...list), my.points.length - 1);
    my.picked = new Set([my.selected]);
    pathChanged();
  }

  const removeAt = (n) => remove([n]);

  // A point put in at `n` (its place pointed: X on a multiple of 8).
  function insertAt(n, x, y) {
    if (my.points.length >= rules.pathPairs().most) { showNote('pathMost', rules.pathPairs().most); return false; }
    my.points.splice(n, 0, pointed(x, y));
    my.selected = n;
    my.picked = new Set([n]);
    return true;
  }

  // A pointed place on the path: X on a multiple of 8, as korvex lands it.
  const pointed = (x, y) => [handles.snap8(x, k16[0], k16[1] - 7), handles.clamp(Math.round(y), k16[0], k16[1])];

  function selectAll() {
    if (my.mode !== 'path' || my.points.length === 0) return;
    my.picked = new Set(my.points.keys());
    draw();
    showNote();
  }

  // The chosen points moved by (dx, dy) from `origins` (their places when
  // the move began), each coordinate held in 16 bits.
  function moveBy(origins, dx, dy) {
    for (const [n, [x, y]] of origins) {
      my.points[n] = [handles.clamp(x + dx, k16[0], k16[1]), handles.clamp(y + dy, k16[0], k16[1])];
    }
  }

  // An arrow key: the chosen points by 8 in X to the next multiple of 8
  // (korvex lands X there), by 1 in Y; Shift by 80 and 10.
  function arrowStep(x, y, dx, dy, big) {
    let nx = x;
    if (dx !== 0) {
      const next = dx > 0 ? Math.floor(x / 8) * 8 + 8 : Math.ceil(x / 8) * 8 - 8;
      nx = next + (big ? dx * 72 : 0);
    }
    return [handles.clamp(nx, k16[0], k16[1]), handles.clamp(y + dy * (big ? 10 : 1), k16[0], k16[1])];
  }

  function pointKeys(event) {
    const n = my.selected;
    if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 'a') { selectAll(); return true; }
    if (event.ctrlKey || event.metaKey || event.altKey) return false;
    switch (event.key) {
      case 'PageUp': choose(n - 1); return true;
      case 'PageDown': choose(n + 1); return true;
      case 'Home': choose(0); return true;
      case 'End': choose(my.points.length - 1); return true;
      case 'Delete': case 'Backspace': remove(my.picked.size > 1 ? [...my.picked] : [n]); return true;
      case 'Insert': case '+': addAfter(n); return true;
      case 'Escape': choose(n); return true;
      case 'ContextMenu': openMenuFor(pointHandle.element); return true;
      case 'F10': if (event.shiftKey) { openMenuFor(pointHandle.element); return true; } return false;
      default: return false;
    }
  }

  // --- Pointing on the path -----------------------------------------------

  // What a press on the overlay began, until it ends: {kind: 'point' (on
  // a point), 'segment', 'empty', 'box' (a box being drawn) or 'move' (the
  // chosen points going with the pointer), from, to, origins, moved,
  // touch, timer}.
  let gesture = null;

  // The page pixel under a client point.
  function pixelAt(clientX, clientY) {
    const p = view.pageAt(clientX, clientY);
    return { x: Math.floor(p.x), y: Math.floor(p.y) };
  }

  // A finger's or a mouse's reach, in page pixels at the zoom shown.
  const reach = (touch) => (touch ? 22 : 8) * view.cssPixel;
  const slop = (touch) => (touch ? 8 : 3) * view.cssPixel;

  // What is under a page point: a point, a segment, or nothing.
  function under(p, touch) {
    const places = my.points.map(([x, y]) => [landX(x), y]);
    const n = path.nearestPoint(places, p.x, p.y, reach(touch));
    if (n >= 0) return { kind: 'point', n };
    const s = path.nearestSegment(places, p.x, p.y, reach(touch));
    if (s >= 0) return { kind: 'segment', n: s + 1 };
    return { kind: 'empty' };
  }

  function pathDown(point, event) {
    closeMenu();
    const touch = event.pointerType === 'touch';
    const p = pixelAt(event.clientX, event.clientY);
    if (my.mode !== 'path' || !my.reached) {
      // The line's empty space pans the view.
      if (my.mode === 'line' || !my.reached) view.panFrom(event);
      return false;
    }
    const hit = under(p, touch);
    if (hit.kind === 'point' && (event.ctrlKey || event.metaKey)) {
      // Ctrl+click: the point joins the chosen ones, or leaves them.
      if (my.picked.has(hit.n) && my.picked.size > 1) my.picked.delete(hit.n);
      else my.picked.add(hit.n);
      my.selected = hit.n;
      placePointHandle();
      showInspector();
      draw();
      return false;
    }
    gesture = { ...hit, from: p, to: p, moved: false, touch, origins: null, timer: null };
    if (touch) {
      const at = { clientX: event.clientX, clientY: event.clientY };
      gesture.timer = setTimeout(() => longPress(at), kLongPress);
    }
    return true;
  }

  function longPress(at) {
    if (gesture === null || gesture.moved) return;
    const hit = gesture;
    gesture = null;
    openMenu(at.clientX, at.clientY, hit);
    draw();
  }

  function startMove() {
    const g = gesture;
    if (g.kind === 'segment') {
      if (!insertAt(g.n, g.from.x, g.from.y)) { gesture = null; return; }
    } else if (g.kind === 'point' && !my.picked.has(g.n)) {
      my.selected = g.n;
      my.picked = new Set([g.n]);
    } else if (g.kind === 'point') {
      my.selected = g.n;
    }
    my.inspected = 'point';
    g.origins = [...my.picked].map((n) => [n, my.points[n].slice()]);
    g.kind = 'move';
  }

  function pathMove(point, event) {
    const g = gesture;
    if (g === null) return;
    const p = pixelAt(event.clientX, event.clientY);
    g.to = p;
    if (!g.moved && Math.hypot(p.x - g.from.x, p.y - g.from.y) < slop(g.touch)) return;
    if (!g.moved) {
      g.moved = true;
      clearTimeout(g.timer);
      if (g.kind === 'empty') g.kind = 'box';
      else startMove();
      if (gesture === null) return;
    }
    if (g.kind === 'box') { draw(); return; }
    let dx = p.x - g.from.x;
    let dy = p.y - g.from.y;
    // Shift: level or plumb, whichever the pointer is nearer.
    if (event.shiftKey) {
      if (Math.abs(dx) >= Math.abs(dy)) dy = 0;
      else dx = 0;
    }
    if (g.origins.length === 1) {
      // One point goes where it is pointed at, X on a multiple of 8.
      const [n, [ox, oy]] = g.origins[0];
      const [x, y] = pointed(landX(ox) + dx, oy + dy);
      const place = [dx === 0 ? ox : x, dy === 0 ? oy : y];
      if (String(place) === String(my.points[n])) return;
      my.points[n] = place;
    } else {
      // Several keep their places among themselves: X moves by multiples
      // of 8, so that each lands as far as the others.
      const step = [Math.round(dx / 8) * 8, Math.round(dy)];
      moveBy(g.origins, ...step);
    }
    pathChanged(false);
  }

  function pathUp(point, event, cancelled) {
    const g = gesture;
    gesture = null;
    if (g === null) return;
    clearTimeout(g.timer);
    if (cancelled) {
      if (g.kind === 'move') {
        // A second finger came: the pinch has the view, the points go back.
        moveBy(g.origins, 0, 0);
        pathChanged(true);
      }
      draw();
      return;
    }
    if (g.kind === 'box') {
      const places = my.points.map(([x, y]) => [landX(x), y]);
      const [l, r] = [Math.min(g.from.x, g.to.x), Math.max(g.from.x, g.to.x)];
      const [tp, b] = [Math.min(g.from.y, g.to.y), Math.max(g.from.y, g.to.y)];
      const inside = places.flatMap(([x, y], n) => (x >= l && x <= r && y >= tp && y <= b ? [n] : []));
      if (!(event.ctrlKey || event.metaKey)) my.picked.clear();
      for (const n of inside) my.picked.add(n);
      if (inside.length > 0) my.selected = inside[0];
      placePointHandle();
      showInspector();
      draw();
      showNote();
    } else if (g.kind === 'move') {
      pathChanged(true);
    } else if (g.kind === 'point') {
      choose(g.n);
    } else if (g.kind === 'segment') {
      // A click on a segment puts a point in there.
      if (insertAt(g.n, g.from.x, g.from.y)) pathChanged();
    } else if (g.kind === 'empty') {
      // A click elsewhere adds a point at the end.
      if (insertAt(my.points.length, g.from.x, g.from.y)) pathChanged();
    }
    my.inspected = 'point';
    showInspector();
    if (!pointHandle.element.hidden) pointHandle.element.focus({ preventScroll: true });
  }

  // A double-click on a point takes it away.
  function doubleClick(event) {
    if (my.mode !== 'path' || !my.reached) return;
    const p = pixelAt(event.clientX, event.clientY);
    const hit = under(p, false);
    if (hit.kind !== 'point') return;
    event.preventDefault();
    removeAt(hit.n);
  }

  // --- The menu (right button, long press, the menu key) ------------------------

  let menu = null;

  function closeMenu() {
    if (menu === null) return;
    const { element, back } = menu;
    menu = null;
    element.remove();
    if (back && document.activeElement === document.body) back.focus({ preventScroll: true });
  }

  // The menu at a client point for what is under it.
  function openMenu(clientX, clientY, hit) {
    closeMenu();
    const items = [];
    if (my.mode === 'path' && my.reached) {
      const p = pixelAt(clientX, clientY);
      if (hit.kind === 'point') {
        items.push([t('menuDelete', hit.n + 1), () => removeAt(hit.n)]);
        items.push([t('menuInsertAfter', hit.n + 1), () => addAfter(hit.n)]);
        if (my.picked.size > 1 && my.picked.has(hit.n)) {
          items.push([t('menuDeletePicked', my.picked.size), () => remove([...my.picked])]);
        }
      } else if (hit.kind === 'segment') {
        items.push([t('menuInsertHere'), () => { if (insertAt(hit.n, p.x, p.y)) pathChanged(); }]);
      } else {
        items.push([t('menuAddHere'), () => { if (insertAt(my.points.length, p.x, p.y)) pathChanged(); }]);
      }
      items.push([t('menuSelectAll'), selectAll]);
    }
    items.push([t('zoomFit'), () => view.fit()]);
    const element = document.createElement('div');
    element.className = 'way-menu';
    element.setAttribute('role', 'menu');
    element.setAttribute('aria-label', t('menuLabel'));
    element.lang = strings.current;
    for (const [label, act] of items) {
      const item = document.createElement('button');
      item.type = 'button';
      item.setAttribute('role', 'menuitem');
      item.tabIndex = -1;
      item.textContent = label;
      item.addEventListener('click', () => { closeMenu(); act(); });
      element.append(item);
    }
    element.addEventListener('keydown', (event) => {
      const list = [...element.children];
      const at = list.indexOf(document.activeElement);
      if (event.key === 'Escape' || event.key === 'Tab') { event.preventDefault(); closeMenu(); return; }
      const to = event.key === 'ArrowDown' ? at + 1 : event.key === 'ArrowUp' ? at - 1
        : event.key === 'Home' ? 0 : event.key === 'End' ? list.length - 1 : null;
      if (to === null) return;
      event.preventDefault();
      list[(to + list.length) % list.length].focus();
    });
    document.body.append(element);
    const r = element.getBoundingClientRect();
    element.style.left = `${Math.max(4, Math.min(clientX, innerWidth - r.width - 4)) + scrollX}px`;
    element.style.top = `${Math.max(4, Math.min(clientY, innerHeight - r.height - 4)) + scrollY}px`;
    menu = { element, back: document.activeElement };
    element.firstElementChild.focus({ preventScroll: true });
  }

  function openMenuFor(element) {
    const r = element.getBoundingClientRect();
    openMenu(r.left + r.width / 2, r.top + r.height / 2, { kind: 'point', n: my.selected });
  }

  function contextMenu(event) {
    event.preventDefault();
    gesture = null;
    const p = pixelAt(event.clientX, event.clientY);
    const hit = my.mode === 'path' && my.reached ? under(p, false) : { kind: 'empty' };
    openMenu(event.clientX, event.clientY, hit);
  }

  // --- The wheel over the line: Alt turns its division count -------------------

  function wheel(event) {
    if (!event.altKey || my.mode !== 'line' || my.line === null || event.deltaY === 0) return;
    const p = pixelAt(event.clientX, event.clientY);
    const l = my.line;
    const places = pointsOf(l).map(([x, y]) => [landX(x), y]);
    if (path.nearestSegment(places, p.x, p.y, reach(false) * 2) < 0) return;
    event.preventDefault();
    const n = handles.clamp(l.n + (event.deltaY < 0 ? 1 : -1), bounds('divisions').min, bounds('divisions').max);
    if (n === l.n) return;
    l.n = n;
    lineChanged();
  }

  // --- The inspector: X and Y of the chosen point or end ------------------------

  // What the fields show: {label, x, y, lands} or null.
  function inspectedPlace() {
    if (my.mode === 'path' && my.points.length > 0 && my.inspected !== 'start' && my.inspected !== 'end') {
      const [x, y] = my.points[my.selected];
      return { label: t('inspectPoint', my.selected + 1), x, y, lands: landX(x) };
    }
    if (my.mode === 'line' && my.line !== null) {
      const end = my.inspected === 'end';
      return {
        label: t(end ? 'inspectEnd' : 'inspectStart'),
        x: end ? my.line.ex : my.line.sx, y: end ? my.line.ey : my.line.sy, lands: null,
      };
    }
    return null;
  }

  function showInspector() {
    const place = inspectedPlace();
    const part = $('inspector');
    part.hidden = place === null;
    if (place === null) return;
    $('inspector-what').textContent = place.label;
    for (const [id, value] of [['inspect-x', place.x], ['inspect-y', place.y]]) {
      const field = $(id);
      if (document.activeElement === field && field.value !== field.committed) continue;  // being typed
      field.value = String(value);
      field.committed = field.value;
    }
    $('inspect-lands').textContent = place.lands !== null && place.lands !== place.x
      ? t('inspectLands', place.lands, place.y) : '';
  }

  // A typed number: digits (full-width ones too, as an input method gives
  // them) with a sign; null for none.
  function typedNumber(text) {
    const plain = text.normalize('NFKC').trim();
    return /^[-+]?\d+$/.test(plain) ? Number(plain) : null;
  }

  // The fields' values taken: the chosen point kept as typed (any 16-bit
  // number), a line's end as its questions take it.
  function inspectorChanged(axis, value) {
    const error = $('inspector-error');
    error.textContent = '';
    if (value === null) { error.textContent = t('inspectNotNumber'); return; }
    if (my.mode === 'path' && my.points.length > 0 && my.inspected !== 'start' && my.inspected !== 'end') {
      if (value < k16[0] || value > k16[1]) { error.textContent = t('inspectRange', k16[0], k16[1]); return; }
      const [x, y] = my.points[my.selected];
      const place = axis === 'x' ? [value, y] : [x, value];
      if (String(place) === String(my.points[my.selected])) return;
      my.points[my.selected] = place;
      pathChanged();
      if (view) view.reveal(landX(place[0]), place[1]);
      return;
    }
    if (my.mode !== 'line' || my.line === null) return;
    const end = my.inspected === 'end';
    // As the line's question takes it (its bounds, and its grid for X).
    const asked = bounds(`${end ? 'end' : 'start'}-${axis}`);
    if (value < asked.min || value > asked.max) { error.textContent = t('inspectRange', asked.min, asked.max); return; }
    if (asked.grid === 'multiple-of-8' && value % 8 !== 0) { error.textContent = t('inspectGrid8'); return; }
    const key = (end ? 'e' : 's') + axis;
    if (my.line[key] === value) return;
    my.line[key] = value;
    lineChanged();
    if (view) view.reveal(value, axis === 'y' ? value : my.line[(end ? 'e' : 's') + 'y']);
  }

  function wireInspector() {
    for (const axis of ['x', 'y']) {
      const field = $(`inspect-${axis}`);
      const take = () => {
        const value = typedNumber(field.value);
        inspectorChanged(axis, value);
        field.committed = field.value;
        if (value === null) return;
        showInspector();
      };
      field.addEventListener('change', take);
      field.addEventListener('keydown', (event) => {
        if (event.key === 'Enter' && !dom.composing(event)) { event.preventDefault(); take(); return; }
        if (event.key !== 'ArrowUp' && event.key !== 'ArrowDown') return;
        event.preventDefault();
        const now = typedNumber(field.value);
        if (now === null) return;
        const lineX = axis === 'x' && my.mode === 'line';
        const by = (lineX ? 8 : 1) * (event.shiftKey ? 10 : 1) * (event.key === 'ArrowUp' ? 1 : -1);
        field.value = String(now + by);
        take();
      });
    }
  }

  // --- Drawing ----------------------------------------------------------------

  let drawPending = false;
  function draw() {
    if (drawPending) return;
    drawPending = true;
    requestAnimationFrame(() => { drawPending = false; paint(); });
  }

  function paint() {
    if (view === null) return;
    const canvas = $('way');
    const c = canvas.getContext('2d');
    view.draw(c);
    const px = view.cssPixel;
    // The screen's edge: what lies outside it is clipped by korvex.
    c.lineWidth = px;
    c.strokeStyle = 'rgba(255, 255, 255, 0.7)';
    c.setLineDash([4 * px, 3 * px]);
    c.strokeRect(-0.5 * px, -0.5 * px, W + px, H + px);
    c.setLineDash([]);
    drawLandings(c, px);
    // The way not in the answers, faint: the one a switch brings back.
    const other = my.mode === 'line' ? (my.kept.path !== null ? my.points : [])
      : my.line !== null ? pointsOf(my.line) : [];
    if (other.length > 0) {
      c.lineWidth = 1.5 * px;
      c.strokeStyle = 'rgba(255, 255, 255, 0.45)';
      c.setLineDash([5 * px, 4 * px]);
      trace(c, other.map(([x, y]) => [landX(x), y]));
      c.setLineDash([]);
    }
    const points = shownPoints().map(([x, y]) => [landX(x), y]);
    const first = my.mode === 'path' ? 1 : 0;  // the path's pairs count from 1, the line's steps from 0
    if (points.length > 0) {
      c.lineWidth = 3 * px;
      c.strokeStyle = 'rgba(0, 0, 0, 0.6)';
      trace(c, points);
      c.lineWidth = 1.5 * px;
      c.strokeStyle = '#ffd400';
      trace(c, points);
      c.lineWidth = px;
      points.forEach(([x, y], i) => {
        const picked = my.mode === 'path' && my.picked.has(i);
        c.beginPath();
        c.arc(x + 0.5, y + 0.5, (picked ? 5 : 3.5) * px, 0, 2 * Math.PI);
        c.fillStyle = picked ? '#ff5c8a' : '#ffd400';
        c.fill();
        c.strokeStyle = '#000';
        c.stroke();
      });
      c.font = `bold ${12 * px}px sans-serif`;
      c.lineWidth = 3 * px;
      c.strokeStyle = '#000';
      c.fillStyle = '#fff';
      const every = points.length > kNumberedAll && view.scale < 3 ? 10 : 1;
      points.forEach(([x, y], i) => {
        if (i % every !== 0 && i !== points.length - 1) return;
        const label = String(i + first);
        c.strokeText(label, x + 6 * px, y - 5 * px);
        c.fillText(label, x + 6 * px, y - 5 * px);
      });
    }
    if (gesture !== null && gesture.kind === 'box') {
      const g = gesture;
      c.lineWidth = px;
      c.strokeStyle = '#fff';
      c.setLineDash([4 * px, 3 * px]);
      c.fillStyle = 'rgba(255, 212, 0, 0.15)';
      const x = Math.min(g.from.x, g.to.x);
      const y = Math.min(g.from.y, g.to.y);
      c.fillRect(x, y, Math.abs(g.to.x - g.from.x), Math.abs(g.to.y - g.from.y));
      c.strokeRect(x, y, Math.abs(g.to.x - g.from.x), Math.abs(g.to.y - g.from.y));
      c.setLineDash([]);
    }
  }

  function trace(c, points) {
    c.beginPath();
    points.forEach(([x, y], i) => (i === 0 ? c.moveTo(x + 0.5, y + 0.5) : c.lineTo(x + 0.5, y + 0.5)));
    c.stroke();
  }

  // Every step's landing as a tick at its corner; the one on screen as its
  // rectangle, and the few before it fading (the trail).
  function drawLandings(c, px) {
    const list = my.landings;
    if (list.length === 0) return;
    c.fillStyle = 'rgba(80, 200, 255, 0.9)';
    for (const l of list) c.fillRect(l.x - px, l.y - px, 3 * px, 3 * px);
    const shown = path.landedBy(list, my.frame);
    const from = my.trail ? Math.max(0, shown - 1 - kTrail) : Math.max(0, shown - 1);
    for (let i = from; i < shown; ++i) {
      const l = list[i];
      const age = shown - 1 - i;
      c.strokeStyle = age === 0 ? 'rgba(80, 200, 255, 1)' : `rgba(80, 200, 255, ${0.6 - age * 0.1})`;
      c.lineWidth = (age === 0 ? 2 : 1) * px;
      c.setLineDash(age === 0 ? [] : [4 * px, 3 * px]);
      c.strokeRect(l.x + 0.5, l.y + 0.5, l.w - 1, l.h - 1);
    }
    c.setLineDash([]);
  }

  // --- The controls -----------------------------------------------------------

  // The note under the canvas: why there are no handles, or the path's
  // count and its limits, with the last refusal (a point too few or too
  // many) until the path changes.
  function showNote(key, ...args) {
    if (key) refusal = [key, ...args];
    const pairs = rules.pathPairs();
    const note = !my.reached ? ['wayNotYet']
      : my.mode === 'line' && my.line === null ? ['lineNotYet']
      : my.mode === 'path' ? (my.picked.size > 1 ? ['pathPicked', my.points.length, pairs.fewest, pairs.most, my.picked.size]
        : ['pathCount', my.points.length, pairs.fewest, pairs.most])
      : null;
    my.note = note;
    const text = note ? t(...note) : '';
    $('way-note').textContent = my.mode === 'path' && refusal ? `${text} ${t(...refusal)}` : text;
  }

  function showAll() {
    $('way-line').setAttribute('aria-pressed', String(my.mode === 'line'));
    $('way-path').setAttribute('aria-pressed', String(my.mode === 'path'));
    for (const id of ['way-line', 'way-path']) $(id).disabled = !my.reached;
    $('way-line-part').hidden = my.mode !== 'line';
    $('way-path-part').hidden = my.mode !== 'path';
    $('divisions').disabled = my.line === null;
    $('divisions').min = String(bounds('divisions').min);
    $('divisions').max = String(bounds('divisions').max);
    $('stage').classList.toggle('pointing', my.mode === 'path' && my.reached);
    placeLineHandles();
    placePointHandle();
    showInspector();
    showNote();
    draw();
  }

  function retell() {
    for (const handle of [startHandle, endHandle, pointHandle]) {
      handle.element.setAttribute('aria-roledescription', t('handle'));
      handle.place(handle.x, handle.y);
    }
    closeMenu();
    showInspector();
    showNote();
  }

  // The switch to the line: the line kept, or one from the path's first
  // point to its last, in as many steps as the path has.
  function toLine() {
    if (my.mode === 'line') return;
    my.mode = 'line';
    showAll();
    if (my.kept.line !== null) {
      asked(() => changes.byQuestion(my.kept.line));
      return;
    }
    const ends = my.points.length >= 2 ? [my.points[0], my.points[my.points.length - 1]] : null;
    if (ends === null) { asked(() => changes.byQuestion([['straight', 'Y']])); return; }
    const [[sx, sy], [ex, ey]] = ends.map(([x, y], k) => {
      const [xs, ys] = [bounds(`${k === 0 ? 'start' : 'end'}-x`), bounds(`${k === 0 ? 'start' : 'end'}-y`)];
      return [handles.snap8(landX(x), xs.min, xs.max), handles.clamp(y, ys.min, ys.max)];
    });
    const n = handles.clamp(my.points.length - 1, bounds('divisions').min, bounds('divisions').max);
    asked(() => changes.byQuestion([['straight', 'Y'], ['start-x', String(sx)], ['start-y', String(sy)],
      ['end-x', String(ex)], ['end-y', String(ey)], ['divisions', String(n)], ['line-ok', '']]));
  }

  // The switch to the path: the path kept (its file as it is), a file the
  // folder already holds under the name, or the line's own points, every
  // one where the line has it.
  function toPath() {
    if (my.mode === 'path') return;
    my.mode = 'path';
    const kept = my.kept.path && my.kept.path.find(([id]) => id === 'coord-file');
    const name = kept ? cp932.decode(kept[1]) : my.fileName;
    const bytes = state.folder.get(rules.coordFileName(name));
    if (bytes !== undefined) {
      my.fileName = name;
      my.points = rules.readCoordinates(bytes).points;
      showAll();
      asked(() => changes.byQuestion(kept ? my.kept.path : [['straight', 'N'], ['coord-file', name]]));
      return;
    }
    if (my.line !== null) my.points = pointsOf(my.line);
    my.selected = 0;
    my.picked.clear();
    showAll();
    if (my.points.length >= rules.pathPairs().fewest) asked(sendPath);
  }

  function wire() {
    view = viewport.create({
      box: $('stage'),
      world: $('stage-world'),
      pages: [$('screen-page'), $('way-handles')],
      overlay: $('way'),
      width: W,
      height: H,
      extent,
      fit: fitted,
      controls: $('stage-zoom'),
      onChange: () => { paint(); },
      onGesture: () => { closeMenu(); },
    });
    startHandle = lineHandle('lineStart', 'line-start', 'start', (x, y) => { my.line.sx = x; my.line.sy = y; });
    endHandle = lineHandle('lineEnd', 'line-end', 'end', (x, y) => { my.line.ex = x; my.line.ey = y; });
    let handleMove = null;  // the chosen points' places when the handle's drag began
    let handleMoved = false;  // whether the handle's drag has moved them
    pointHandle = handles.create({
      layer: $('way-handles'),
      className: 'point',
      roleDescription: t('handle'),
      // A file's pairs may lie anywhere in 16 bits: keys move them there. A
      // drag places X on a multiple of 8; an X it leaves alone stays as typed.
      snap: (x, y) => [pointHandle !== null && x === pointHandle.x ? x : handles.snap8(x, k16[0], k16[1] - 7),
        handles.clamp(Math.round(y), k16[0], k16[1])],
      axisLock: true,
      step: arrowStep,
      shownAt: (x, y) => [landX(x), y],
      label: (x, y) => t('pathPoint', my.selected + 1, x, y),
      onMove: (x, y, done) => {
        const [ox, oy] = my.points[my.selected];
        if (my.picked.size > 1 && my.picked.has(my.selected)) {
          // The chosen ones go together.
          if (handleMove === null) handleMove = [...my.picked].map((n) => [n, my.points[n].slice()]);
          const origin = handleMove.find(([n]) => n === my.selected)[1];
          moveBy(handleMove, x - origin[0], y - origin[1]);
        } else {
          my.points[my.selected] = [x, y];
        }
        if (done) handleMove = null;
        const changed = String(my.points[my.selected]) !== String([ox, oy]);
        handleMoved = handleMoved || changed;
        // A press or a key that moved nothing changes nothing.
        if (!changed && (!done || !handleMoved)) return;
        if (done) handleMoved = false;
        my.inspected = 'point';
        pathChanged(done);
      },
      onKey: pointKeys,
    });
    pointHandle.element.setAttribute('aria-describedby', 'way-keys');
    pointHandle.element.addEventListener('focus', () => { my.inspected = 'point'; showInspector(); });
    pointHandle.element.addEventListener('dblclick', (event) => { event.preventDefault(); removeAt(my.selected); });
    pointHandle.element.addEventListener('contextmenu', (event) => {
      event.preventDefault();
      openMenu(event.clientX, event.clientY, { kind: 'point', n: my.selected });
    });

    handles.follow($('way'), { down: pathDown, move: pathMove, up: pathUp }, W, H, $('way-handles'));
    $('way').addEventListener('dblclick', doubleClick);
    $('way').addEventListener('contextmenu', contextMenu);
    $('stage').addEventListener('wheel', wheel, { passive: false });
    document.addEventListener('pointerdown', (event) => {
      if (menu !== null && !menu.element.contains(event.target)) closeMenu();
    }, true);

    $('divisions').addEventListener('input', (event) => {
      if (my.line === null) return;
      my.line.n = Number(event.target.value);
      $('divisions-value').textContent = event.target.value;
      lineChanged(false);
    });
    $('divisions').addEventListener('change', () => { gestureOpen = false; });
    $('way-line').addEventListener('click', toLine);
    $('way-path').addEventListener('click', toPath);
    $('way-file').addEventListener('change', (event) => {
      const name = event.target.value.trim();
      if (!files.isFileName(name) || !files.isFileName(rules.coordFileName(name))) {
        event.target.value = my.fileName;
        showNote('pathNameRefused');
        return;
      }
      my.fileName = name;
      if (my.mode === 'path' && my.points.length >= rules.pathPairs().fewest) asked(sendPath);
    });
    $('way-add').addEventListener('click', () => {
      addAfter(my.points.length === 0 ? -1 : my.selected);
      if (!pointHandle.element.hidden) pointHandle.element.focus();
    });
    $('way-select-all').addEventListener('click', selectAll);
    $('trail').addEventListener('click', () => changes.setting('trail', !my.trail));
    wireInspector();

    view.fit();
    showAll();
  }

  // 'settings-changed': the trail as state.settings holds it.
  function settingsChanged() {
    my.trail = state.settings.trail;
    $('trail').setAttribute('aria-pressed', String(my.trail));
    draw();
  }

  // 'frame-shown'
  function frameShown({ frame }) {
    my.frame = frame;
    draw();
  }

  // 'emptied': a fresh page, its view fitted, nothing kept.
  function forget() {
    my.kept = { line: null, path: null };
    my.fileName = $('way-file').defaultValue;
    $('way-file').value = my.fileName;
    fitFirst = true;
    view.fit();
  }

  return { wire, take, frameShown, settingsChanged, retell, forget };
})();
