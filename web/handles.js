// handles.js -- pointing on a page of 640 x 400 pixels drawn on a canvas
// that CSS shows at any size (a phone's narrow one included): where a
// pointer is in page pixels, handles that are dragged by pointer or moved
// by keyboard, and the snapping korvex's questions ask of a place.
//
// The API (kept as it is; things are added to it, none changed):
//
//   handles.kWidth, handles.kHeight      640, 400
//   handles.clamp(v, lo, hi)             v held within lo..hi
//   handles.snap8(v, lo, hi)             the multiple of 8 nearest v (ties go up),
//                                        within lo..hi (the nearest multiple inside)
//   handles.snap8less1(v, lo, hi)        the same for 7, 15, 23, ... (8k - 1)
//   handles.pagePoint(surface, clientX, clientY, width = 640, height = 400)
//                                        -> {x, y}: the page pixel under a client
//                                        point, surface being the element whose box
//                                        shows the page (the canvas or an overlay
//                                        the same size); not clamped: a pointer
//                                        outside gives places outside
//   handles.create(options) -> handle    a draggable, focusable handle:
//     options.layer       the element it goes in: absolutely positioned over
//                         the canvas, the same box (it is the default surface)
//     options.surface     the element whose box maps to the page (default layer)
//     options.x, .y       its first place, in page pixels
//     options.width, .height  the page's size (default 640 x 400)
//     options.snap(x, y)  -> [x, y]: where a pointed or keyed place goes
//                         (default: rounded and clamped to the page)
//     options.stepX, .stepY       arrow keys' steps (default 1, 1; give 8 in X
//                                 where X snaps to multiples of 8)
//     options.bigStepX, .bigStepY Shift+arrows' steps (default 8, 10)
//     options.step(x, y, dx, dy, big) -> [x, y]  where an arrow key takes it
//                                 (dx, dy: -1, 0 or 1; big: Shift), in place
//                                 of the steps above
//     options.shownAt(x, y) -> [x, y]  where it is shown for its place
//                                 (default: there; a path's point shows
//                                 where korvex lands it)
//     options.label(x, y) -> text its accessible name at a place, e.g.
//                                 "Start (64, 0)"; said again at every move
//     options.roleDescription     what a screen reader calls it (e.g. "handle")
//     options.className           added to "handle"
//     options.axisLock            Shift held keeps a drag level or plumb
//     options.onMove(x, y, done)  at every new place while dragging (done
//                                 false), at the drag's end (done true) and at
//                                 every key that moves it (done true)
//     options.onKey(event)        keys the handle does not take (return true
//                                 when taken: the default is then prevented)
//     handle.element      the focusable element (role button, tabindex 0)
//     handle.x, handle.y  its place
//     handle.dragging     whether a pointer holds it
//     handle.place(x, y)  moves it (and its name) without calling onMove
//     handle.nudge(dx, dy)  shows it dx, dy CSS pixels off its place (out of
//                         a small rectangle's way); 0, 0 puts it back
//     handle.remove()
//   handles.follow(surface, {down, move, up}, width = 640, height = 400, box = surface)
//                                        pointer capture on a surface of its own
//                                        (points measured on box's box):
//                                        down(point, event) returns true to take
//                                        the drag; then move(point, event) and
//                                        up(point, event, cancelled); returns a
//                                        function that unhooks it
//   handles.latest(work) -> call(...args)  at most one `work` (async) in
//                                        flight; calls made meanwhile are
//                                        folded into one run with the latest
//                                        arguments; call() resolves when the
//                                        work for its arguments (or later ones)
//                                        is done
'use strict';

const handles = (() => {
  const kWidth = 640;
  const kHeight = 400;

  function clamp(v, lo, hi) {
    return v < lo ? lo : v > hi ? hi : v;
  }

  // Multiples of `step` plus `offset`, the nearest, within lo..hi.
  function snapTo(v, step, offset, lo, hi) {
    let s = Math.floor((v - offset) / step + 0.5) * step + offset;
    while (s < lo) s += step;
    while (s > hi) s -= step;
    return s;
  }

  const snap8 = (v, lo, hi) => snapTo(v, 8, 0, lo, hi);
  const snap8less1 = (v, lo, hi) => snapTo(v, 8, 7, lo, hi);

  function pagePoint(surface, clientX, clientY, width = kWidth, height = kHeight) {
    const box = surface.getBoundingClientRect();
    return {
      x: Math.floor((clientX - box.left) * width / (box.width || 1)),
      y: Math.floor((clientY - box.top) * height / (box.height || 1)),
    };
  }

  function follow(surface, { down, move, up }, width = kWidth, height = kHeight, box = surface) {
    let held = null;  // the pointer id while a drag goes on
    const at = (event) => pagePoint(box, event.clientX, event.clientY, width, height);
    const onDown = (event) => {
      if (held !== null || (event.pointerType === 'mouse' && event.button !== 0)) return;
      if (!down(at(event), event)) return;
      held = event.pointerId;
      try { surface.setPointerCapture(event.pointerId); } catch (e) { /* a pointer gone already */ }
      event.preventDefault();
    };
    const onMove = (event) => {
      if (event.pointerId !== held) return;
      if (move) move(at(event), event);
    };
    const onEnd = (event) => {
      if (event.pointerId !== held) return;
      held = null;
      if (up) up(at(event), event, event.type !== 'pointerup');
    };
    surface.addEventListener('pointerdown', onDown);
    surface.addEventListener('pointermove', onMove);
    surface.addEventListener('pointerup', onEnd);
    surface.addEventListener('pointercancel', onEnd);
    surface.addEventListener('lostpointercapture', onEnd);
    return () => {
      surface.removeEventListener('pointerdown', onDown);
      surface.removeEventListener('pointermove', onMove);
      surface.removeEventListener('pointerup', onEnd);
      surface.removeEventListener('pointercancel', onEnd);
      surface.removeEventListener('lostpointercapture', onEnd);
    };
  }

  const kArrows = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };

  function create(options) {
    const width = options.width || kWidth;
    const height = options.height || kHeight;
    const snap = options.snap ||
      ((x, y) => [clamp(Math.round(x), 0, width - 1), clamp(Math.round(y), 0, height - 1)]);
    const surface = options.surface || options.layer;
    const element = document.createElement('div');
    element.className = 'handle' + (options.className ? ` ${options.className}` : '');
    element.tabIndex = 0;
    element.setAttribute('role', 'button');
    if (options.roleDescription) element.setAttribute('aria-roledescription', options.roleDescription);
    // What the page's stylesheet may not give: a place over the picture and
    // no scrolling or zooming by the finger that drags it.
    element.style.position = 'absolute';
    element.style.touchAction = 'none';
    element.style.transform = 'translate(-50%, -50%)';

    const handle = { element, x: 0, y: 0, dragging: false };

    function place(x, y) {
      handle.x = x;
      handle.y = y;
      // The middle of the pixel, as a share of the page: the handle keeps its
      // place whatever size the canvas is shown at, off the page too.
      const [sx, sy] = options.shownAt ? options.shownAt(x, y) : [x, y];
      element.style.left = `${((sx + 0.5) * 100) / width}%`;
      element.style.top = `${((sy + 0.5) * 100) / height}%`;
      if (options.label) element.setAttribute('aria-label', options.label(x, y));
    }

    function nudge(dx, dy) {
      element.style.transform = dx === 0 && dy === 0 ? 'translate(-50%, -50%)'
        : `translate(calc(-50% + ${dx}px), calc(-50% + ${dy}px))`;
    }

    function moveTo(x, y, done) {
      const [sx, sy] = snap(x, y);
      const moved = sx !== handle.x || sy !== handle.y;
      if (moved) place(sx, sy);
      if ((moved || done) && options.onMove) options.onMove(sx, sy, done);
    }

    // The pointer's offset from the handle's place when it was taken: the
    // handle does not jump to the pointer.
    // With Shift held, a drag keeps to the axis it has gone further along.
    let grip = { x: 0, y: 0 };
    let from = { x: 0, y: 0 };
    const held = (point, event) => {
      if (!options.axisLock || !event.shiftKey) return point;
      return Math.abs(point.x - from.x) >= Math.abs(point.y - from.y) ? { x: point.x, y: from.y } : { x: from.x, y: point.y };
    };
    const unhook = follow(element, {
      down(point) {
        grip = { x: point.x - handle.x, y: point.y - handle.y };
        from = point;
        handle.dragging = true;
        element.classList.add('dragging');
        element.focus({ preventScroll: true });
        return true;
      },
      move(point, event) {
        const p = held(point, event);
        moveTo(p.x - grip.x, p.y - grip.y, false);
      },
      up(point, event, cancelled) {
        handle.dragging = false;
        element.classList.remove('dragging');
        const p = held(point, event);
        if (cancelled) moveTo(handle.x, handle.y, true);
        else moveTo(p.x - grip.x, p.y - grip.y, true);
      },
    }, width, height, surface);  // the pointer on the handle, its place on the surface

    element.addEventListener('keydown', (event) => {
      const arrow = kArrows[event.key];
      if (arrow && !event.altKey && !event.ctrlKey && !event.metaKey) {
        event.preventDefault();
        if (options.step) {
          moveTo(...options.step(handle.x, handle.y, arrow[0], arrow[1], event.shiftKey), true);
          return;
        }
        const stepX = event.shiftKey ? (options.bigStepX || 8) : (options.stepX || 1);
        const stepY = event.shiftKey ? (options.bigStepY || 10) : (options.stepY || 1);
        moveTo(handle.x + arrow[0] * stepX, handle.y + arrow[1] * stepY, true);
        return;
      }
      if (options.onKey && options.onKey(event)) event.preventDefault();
    });

    place(...snap(options.x || 0, options.y || 0));
    options.layer.append(element);
    return Object.assign(handle, {
      place,
      nudge,
      remove() { unhook(); element.remove(); },
    });
  }

  // Work that is worth doing only for the latest arguments: a drag's replay.
  function latest(work) {
    let running = null;   // the promise of the work in flight
    let queued = null;    // {args, waiters} for the run after it
    async function drain() {
      while (queued !== null) {
        const { args, waiters } = queued;
        queued = null;
        try {
          await work(...args);
          for (const w of waiters) w.resolve();
        } catch (error) {
          for (const w of waiters) w.reject(error);
        }
      }
      running = null;
    }
    return (...args) => new Promise((resolve, reject) => {
      if (queued === null) queued = { args, waiters: [] };
      queued.args = args;
      queued.waiters.push({ resolve, reject });
      if (running === null) running = drain();
    });
  }

  return { kWidth, kHeight, clamp, snap8, snap8less1, pagePoint, create, follow, latest };
})();

if (typeof module === 'object') module.exports = handles;
