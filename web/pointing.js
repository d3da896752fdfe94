// pointing.js -- the way the piece goes, pointed at on the animation: the
// straight line's start and end as handles, its division count by a
// slider or the wheel, or a path of points clicked, dragged, inserted and
// removed; drawn over the animation with each step's landing and a trail.
// Everything it sets goes in as answers to korvex's own questions (and a
// coordinate file in the page's folder) through changes.byQuestion, so the
// script is the one korvex writes for typed answers. It hears of each
// replay ('replayed') and of each frame shown ('frame-shown') on the bus.
'use strict';

const pointing = (() => {
  const $ = (id) => document.getElementById(id);
  const t = (key, ...args) => strings.t(key, ...args);
  const W = handles.kWidth;
  const H = handles.kHeight;
  // The bounds of korvex's questions of the line's ends and its division
  // count: {min, max}.
  const bounds = (id) => rules.question(id);
  const kTrail = 5;          // landings drawn before the one shown
  const kNumberedAll = 40;   // above this many points only every tenth is numbered

  const my = {
    mode: 'line',        // 'line' or 'path': what the answers chose (or the switch, before they do)
    reached: false,      // whether the run has asked about the straight line
    line: null,          // {sx, sy, ex, ey, n} as korvex showed it, or as being dragged
    points: [],          // the path's points, [x, y] each
    selected: 0,
    fileName: 'ROUTE.zh',
    landings: [],
    trail: true,
    busy: 0,             // changes asked and not yet answered by a replay
    note: null,          // [key, ...args] of the note under the canvas
    frame: 0,            // the frame the player shows
  };

  let startHandle = null;
  let endHandle = null;
  let pointHandle = null;
  let refusal = null;   // [key, ...args] of the last refusal said, until the path changes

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
    draw();
    const g = group(done);
    asked(() => sendLine(g));
  }

  function pathChanged(done = true) {
    refusal = null;
    placePointHandle();
    draw();
    showNote();
    const g = group(done);
    if (my.points.length >= rules.pathPairs().fewest) asked(() => sendPath(g));
  }

  // --- What the run says ------------------------------------------------------

  // Reads the line or the path from the last run, unless a change of ours
  // is still on its way (ours is newer than the run's): 'replayed'.
  function take() {
    const run = state.run;
    if (run === null) return;
    my.landings = path.landings(state.animation.transfers, state.animation.fields);
    const dragging = [startHandle, endHandle, pointHandle].some((h) => h && h.dragging) || pathDrag !== null;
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
    }
    const file = at('coord-file');
    if (my.mode === 'path' && file >= 0) {
      const answer = cp932.decode(state.answers[file]);
      const bytes = state.folder.get(rules.coordFileName(answer));
      if (bytes !== undefined) {
        my.fileName = answer;
        $('way-file').value = answer;
        // The points korvex read, or, from a file it would not take, the
        // points it holds.
        const points = said.path && said.path.file ? said.path.points : rules.readCoordinates(bytes).points;
        if (String(points) !== String(my.points)) {  // another path: from its first point
          my.selected = 0;
          refusal = null;
        }
        my.points = points;
      }
    }
    showAll();
  }

  // --- Handles ----------------------------------------------------------------

  // A handle whose place is off the screen (a line may start a page away)
  // is shown at the screen's edge.
  function pin(handle) {
    const x = handles.clamp(handle.x, 0, W - 1);
    const y = handles.clamp(handle.y, 0, H - 1);
    handle.element.style.left = `${((x + 0.5) * 100) / W}%`;
    handle.element.style.top = `${((y + 0.5) * 100) / H}%`;
    handle.element.classList.toggle('off-screen', x !== handle.x || y !== handle.y);
  }

  function lineHandle(key, className, onMove) {
    const handle = handles.create({
      layer: $('way-handles'),
      surface: $('way'),
      className,
      roleDescription: t('handle'),
      snap: (x, y) => {
        const [xs, ys] = [bounds('start-x'), bounds('start-y')];
        return [handles.snap8(x, xs.min, xs.max), handles.clamp(Math.round(y), ys.min, ys.max)];
      },
      stepX: 8,
      bigStepX: 80,
      bigStepY: 10,
      label: (x, y) => t(key, x, y),
      onMove: (x, y, done) => {
        pin(handle);
        onMove(x, y);
        lineChanged(done);
      },
    });
    handle.element.setAttribute('aria-describedby', 'way-keys');
    handle.key = key;
    return handle;
  }

  function placeLineHandles() {
    const show = my.mode === 'line' && my.line !== null;
    for (const handle of [startHandle, endHandle]) handle.element.hidden = !show;
    if (!show) return;
    if (!startHandle.dragging) startHandle.place(my.line.sx, my.line.sy);
    if (!endHandle.dragging) endHandle.place(my.line.ex, my.line.ey);
    pin(startHandle);
    pin(endHandle);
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
    if (!pointHandle.dragging) pointHandle.place(...my.points[my.selected]);
    pin(pointHandle);
  }

  function choose(n) {
    my.selected = handles.clamp(n, 0, my.points.length - 1);
    placePointHandle();
    draw();
  }

  function addAfter(n) {
    if (my.points.length >= rules.pathPairs().most) { showNote('pathMost', rules.pathPairs().most); return; }
    const here = my.points[n] || [W / 2, H / 2];
    const next = my.points[n + 1];
    const place = my.points.length === 0 ? here : next
      ? [Math.round((here[0] + next[0]) / 2), Math.round((here[1] + next[1]) / 2)]
      : [handles.clamp(here[0] + 16, 0, W - 1), handles.clamp(here[1] + 16, 0, H - 1)];
    my.points.splice(n + 1, 0, place);
    my.selected = my.points.length === 1 ? 0 : n + 1;
    pathChanged();
  }

  function removeAt(n) {
    if (my.points.length <= rules.pathPairs().fewest) { showNote('pathFewest', rules.pathPairs().fewest); return; }
    my.points.splice(n, 1);
    my.selected = Math.min(n, my.points.length - 1);
    pathChanged();
  }

  function pointKeys(event) {
    const n = my.selected;
    switch (event.key) {
      case 'PageUp': choose(n - 1); return true;
      case 'PageDown': choose(n + 1); return true;
      case 'Home': choose(0); return true;
      case 'End': choose(my.points.length - 1); return true;
      case 'Delete': case 'Backspace': removeAt(n); return true;
      case 'Insert': case '+': addAfter(n); return true;
      default: return false;
    }
  }

  // --- Pointing on the path -----------------------------------------------

  let pathDrag = null;  // the point being dragged, by the canvas (not its handle)

  // A finger's half width, in page pixels at the size the canvas is shown.
  const reach = () => (22 * W) / ($('way').getBoundingClientRect().width || W);
  const onPage = (p) => [handles.clamp(p.x, 0, W - 1), handles.clamp(p.y, 0, H - 1)];

  function pathDown(point, event) {
    if (my.mode !== 'path' || !my.reached) return false;
    const [x, y] = onPage(point);
    let n = path.nearestPoint(my.points, x, y, reach());
    if (n < 0) {
      if (my.points.length >= rules.pathPairs().most) { showNote('pathMost', rules.pathPairs().most); return false; }
      const segment = event.shiftKey ? path.nearestSegment(my.points, x, y, reach()) : -1;
      n = segment >= 0 ? segment + 1 : my.points.length;
      my.points.splice(n, 0, [x, y]);
    }
    my.selected = n;
    pathDrag = n;
    pathChanged(false);
    return true;
  }

  function pathMove(point) {
    if (pathDrag === null) return;
    const [x, y] = onPage(point);
    const [ox, oy] = my.points[pathDrag];
    if (x === ox && y === oy) return;
    my.points[pathDrag] = [x, y];
    pathChanged(false);
  }

  function pathUp() {
    pathDrag = null;
    gestureOpen = false;
    pointHandle.element.focus({ preventScroll: true });
  }

  // The wheel over the line changes its division count.
  function wheel(event) {
    if (my.mode !== 'line' || my.line === null || event.deltaY === 0) return;
    const p = handles.pagePoint($('way'), event.clientX, event.clientY);
    const l = my.line;
    if (path.nearestSegment([[l.sx, l.sy], [l.ex, l.ey]], p.x, p.y, reach()) < 0) return;
    event.preventDefault();
    const n = handles.clamp(l.n + (event.deltaY < 0 ? 1 : -1), bounds('divisions').min, bounds('divisions').max);
    if (n === l.n) return;
    l.n = n;
    lineChanged();
  }

  // --- Drawing ----------------------------------------------------------------

  function draw() {
    const canvas = $('way');
    const c = canvas.getContext('2d');
    c.clearRect(0, 0, W, H);
    const points = my.mode === 'path' ? my.points
      : my.line ? rules.linePoints(my.line.sx, my.line.sy, my.line.ex, my.line.ey, my.line.n) : [];
    const first = my.mode === 'path' ? 1 : 0;  // the path's pairs count from 1, the line's steps from 0
    drawLandings(c);
    if (points.length === 0) return;
    c.lineWidth = 3;
    c.strokeStyle = 'rgba(0, 0, 0, 0.6)';
    trace(c, points);
    c.lineWidth = 1.5;
    c.strokeStyle = '#ffd400';
    trace(c, points);
    c.fillStyle = '#ffd400';
    c.strokeStyle = '#000';
    c.lineWidth = 1;
    for (const [x, y] of points) {
      c.beginPath();
      c.arc(x + 0.5, y + 0.5, 3, 0, 2 * Math.PI);
      c.fill();
      c.stroke();
    }
    c.font = 'bold 12px sans-serif';
    c.lineWidth = 3;
    c.strokeStyle = '#000';
    c.fillStyle = '#fff';
    points.forEach(([x, y], i) => {
      if (points.length > kNumberedAll && i % 10 !== 0 && i !== points.length - 1) return;
      const label = String(i + first);
      c.strokeText(label, x + 6, y - 5);
      c.fillText(label, x + 6, y - 5);
    });
  }

  function trace(c, points) {
    c.beginPath();
    points.forEach(([x, y], i) => (i === 0 ? c.moveTo(x + 0.5, y + 0.5) : c.lineTo(x + 0.5, y + 0.5)));
    c.stroke();
  }

  // Every step's landing as a tick at its corner; the one on screen as its
  // rectangle, and the few before it fading (the trail).
  function drawLandings(c) {
    const list = my.landings;
    if (list.length === 0) return;
    c.fillStyle = 'rgba(80, 200, 255, 0.9)';
    for (const l of list) c.fillRect(l.x - 1, l.y - 1, 3, 3);
    const shown = path.landedBy(list, my.frame);
    const from = my.trail ? Math.max(0, shown - 1 - kTrail) : Math.max(0, shown - 1);
    for (let i = from; i < shown; ++i) {
      const l = list[i];
      const age = shown - 1 - i;
      c.strokeStyle = age === 0 ? 'rgba(80, 200, 255, 1)' : `rgba(80, 200, 255, ${0.6 - age * 0.1})`;
      c.lineWidth = age === 0 ? 2 : 1;
      c.setLineDash(age === 0 ? [] : [4, 3]);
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
    const note = !my.reached ? ['wayNotYet']
      : my.mode === 'line' && my.line === null ? ['lineNotYet']
      : my.mode === 'path' ? ['pathCount', my.points.length, rules.pathPairs().fewest, rules.pathPairs().most]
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
    $('way').classList.toggle('pointing', my.mode === 'path' && my.reached);
    $('divisions').min = String(bounds('divisions').min);
    $('divisions').max = String(bounds('divisions').max);
    placeLineHandles();
    placePointHandle();
    showNote();
    draw();
  }

  function retell() {
    for (const handle of [startHandle, endHandle]) {
      handle.element.setAttribute('aria-roledescription', t('handle'));
      handle.place(handle.x, handle.y);
      pin(handle);
    }
    pointHandle.element.setAttribute('aria-roledescription', t('handle'));
    if (!pointHandle.element.hidden) pointHandle.place(pointHandle.x, pointHandle.y);
    showNote();
  }

  function wire() {
    startHandle = lineHandle('lineStart', 'line-start', (x, y) => { my.line.sx = x; my.line.sy = y; });
    endHandle = lineHandle('lineEnd', 'line-end', (x, y) => { my.line.ex = x; my.line.ey = y; });
    pointHandle = handles.create({
      layer: $('way-handles'),
      surface: $('way'),
      className: 'point',
      roleDescription: t('handle'),
      // A file's pairs may lie off the screen: keys move them where they are.
      snap: (x, y) => [handles.clamp(Math.round(x), -32768, 32767), handles.clamp(Math.round(y), -32768, 32767)],
      label: (x, y) => t('pathPoint', my.selected + 1, x, y),
      onMove: (x, y, done) => {
        my.points[my.selected] = [x, y];
        pin(pointHandle);
        pathChanged(done);
      },
      onKey: pointKeys,
    });
    pointHandle.element.setAttribute('aria-describedby', 'way-keys');

    handles.follow($('way'), { down: pathDown, move: pathMove, up: pathUp });
    $('way').addEventListener('wheel', wheel, { passive: false });

    $('divisions').addEventListener('input', (event) => {
      if (my.line === null) return;
      my.line.n = Number(event.target.value);
      $('divisions-value').textContent = event.target.value;
      lineChanged(false);
    });
    $('divisions').addEventListener('change', () => { gestureOpen = false; });
    $('way-line').addEventListener('click', () => {
      if (my.mode === 'line') return;
      my.mode = 'line';
      showAll();
      asked(() => changes.byQuestion([['straight', 'Y']]));
    });
    $('way-path').addEventListener('click', () => {
      if (my.mode === 'path') return;
      my.mode = 'path';
      // The line's own points to start from, when there is a line.
      if (my.points.length === 0 && my.line !== null) {
        my.points = rules.linePoints(my.line.sx, my.line.sy, my.line.ex, my.line.ey, my.line.n)
          .map(([x, y]) => [handles.clamp(x, 0, W - 1), handles.clamp(y, 0, H - 1)]);
      }
      showAll();
      if (my.points.length >= rules.pathPairs().fewest) asked(sendPath);
    });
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
    $('trail').addEventListener('click', () => changes.setting('trail', !my.trail));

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

  return { wire, take, frameShown, settingsChanged, retell };
})();
