// viewport.js -- a page of pixels (the animation's screen, page 2) shown
// zoomed and panned in a box, with the world around it: a box that
// scrolls (its scroll bars pan), a world inside it as large as the places
// that can be pointed at, the page at its place in that world, and an
// overlay canvas the size of the box, on which the owner draws in page
// pixels at any zoom. Zoom: Ctrl+wheel (a touchpad's pinch) about the
// pointer, two fingers, the buttons (fit, 100 %, 200 %, 400 %, in, out),
// Ctrl++ / Ctrl+- / Ctrl+0 in the box. Pan: the wheel (Shift+wheel
// sideways), the scroll bars, the middle button, two fingers, and a drag
// the owner hands over (panFrom).
//
// The arithmetic needs no DOM (tests/web/viewport.test.js runs it under
// `node --test`):
//
//   viewport.kLeast, viewport.kMost     the scales the zoom keeps within
//   viewport.union(a, b), grow(r, by)   rectangles {left, top, right, bottom}
//                                       in page pixels (right, bottom are
//                                       edges: a pixel x is x .. x + 1)
//   viewport.fitScale(w, h, rect, margin)  the scale that shows `rect` whole
//                                       in a box of w x h CSS pixels, with
//                                       `margin` CSS pixels around it
//   viewport.layout(extent, scale, w, h) -> {width, height, offsetX, offsetY}
//                                       the world's size in the box (at least
//                                       the box's) and where the extent
//                                       starts in it
//   viewport.toContent(at, x, y), toPage(at, cx, cy)
//                                       a page point and a point of the
//                                       world's content (CSS pixels), for
//                                       at = {extent, scale, layout}
//   viewport.scrollFor(at, x, y, bx, by) -> [left, top]
//                                       the scroll that shows page point
//                                       (x, y) at the box's point (bx, by)
//   viewport.step(scale, direction)     the next scale of the buttons' ladder
//
// In the page, viewport.create(options) -> view:
//   options.box      the element that scrolls (overflow: auto)
//   options.world    its one child, sized here
//   options.pages    elements shown as the page (positioned, sized here)
//   options.overlay  a canvas, sticky at the box's top left, sized here
//   options.width, .height   the page's size in pixels
//   options.extent() -> rect  where the world reaches (the page included)
//   options.fit() -> rect     what Fit shows (default: the page)
//   options.fitMargin         CSS pixels Fit leaves around it (default 16)
//   options.controls  an element holding buttons with data-zoom = "fit",
//                     "in", "out" or a scale ("1", "2", "4"), and an
//                     <output data-zoom-readout>
//   options.onChange(view)    after every zoom, pan and resize: draw again
//   options.onGesture()       a pinch begins: the owner's own drag is over
//   view.scale, view.pageAt(clientX, clientY) -> {x, y} (not rounded),
//   view.fit(), view.zoomTo(scale, boxX, boxY), view.refresh() (the extent
//   again, the view kept), view.panFrom(pointerEvent), view.draw(context)
//   (the overlay's transform set to page pixels, cleared), view.cssPixel
//   (one CSS pixel in page pixels), view.reveal(x, y) (scrolls a page point
//   into the box)
'use strict';

const viewport = (() => {
  const kLeast = 0.1;
  const kMost = 16;
  // The buttons' ladder: each In and Out goes to the next rung.
  const kLadder = [0.1, 0.125, 0.25, 0.33, 0.5, 0.67, 1, 1.5, 2, 3, 4, 6, 8, 12, 16];
  const kFitMargin = 16;  // CSS pixels around what Fit shows

  const clamp = (v, lo, hi) => (v < lo ? lo : v > hi ? hi : v);

  function union(a, b) {
    return {
      left: Math.min(a.left, b.left), top: Math.min(a.top, b.top),
      right: Math.max(a.right, b.right), bottom: Math.max(a.bottom, b.bottom),
    };
  }

  function grow(r, by) {
    return { left: r.left - by, top: r.top - by, right: r.right + by, bottom: r.bottom + by };
  }

  function fitScale(w, h, rect, margin = kFitMargin) {
    const sx = Math.max(1, w - 2 * margin) / Math.max(1, rect.right - rect.left);
    const sy = Math.max(1, h - 2 * margin) / Math.max(1, rect.bottom - rect.top);
    return clamp(Math.min(sx, sy), kLeast, kMost);
  }

  function layout(extent, scale, w, h) {
    const width = (extent.right - extent.left) * scale;
    const height = (extent.bottom - extent.top) * scale;
    return {
      width: Math.max(width, w), height: Math.max(height, h),
      offsetX: Math.max(0, (w - width) / 2), offsetY: Math.max(0, (h - height) / 2),
    };
  }

  const toContent = (at, x, y) => [
    at.layout.offsetX + (x - at.extent.left) * at.scale,
    at.layout.offsetY + (y - at.extent.top) * at.scale,
  ];

  const toPage = (at, cx, cy) => [
    (cx - at.layout.offsetX) / at.scale + at.extent.left,
    (cy - at.layout.offsetY) / at.scale + at.extent.top,
  ];

  function scrollFor(at, x, y, bx, by) {
    const [cx, cy] = toContent(at, x, y);
    return [cx - bx, cy - by];
  }

  // The next rung of the ladder above (direction 1) or below (-1) `scale`.
  function step(scale, direction) {
    const near = (a, b) => Math.abs(a - b) < 1e-6 * b;
    if (direction > 0) return kLadder.find((s) => s > scale && !near(s, scale)) || kMost;
    for (let i = kLadder.length - 1; i >= 0; --i) if (kLadder[i] < scale && !near(kLadder[i], scale)) return kLadder[i];
    return kLeast;
  }

  // --- The page -------------------------------------------------------------

  function create(options) {
    const { box, world, pages, overlay } = options;
    const width = options.width;
    const height = options.height;
    const page = { left: 0, top: 0, right: width, bottom: height };
    const fitRect = options.fit || (() => page);
    const view = { scale: 1, extent: page, layout: layout(page, 1, 1, 1), fitted: true };
    world.style.position = 'relative';
    overlay.style.position = 'sticky';
    overlay.style.left = '0';
    overlay.style.top = '0';
    overlay.style.display = 'block';

    const boxSize = () => [box.clientWidth || 1, box.clientHeight || 1];

    // Sizes the world and places the pages and the overlay for the view.
    function apply() {
      const [w, h] = boxSize();
      view.layout = layout(view.extent, view.scale, w, h);
      world.style.width = `${view.layout.width}px`;
      world.style.height = `${view.layout.height}px`;
      const [left, top] = toContent(view, 0, 0);
      for (const element of pages) {
        element.style.position = 'absolute';
        element.style.left = `${left}px`;
        element.style.top = `${top}px`;
        element.style.width = `${width * view.scale}px`;
        element.style.height = `${height * view.scale}px`;
      }
      const ratio = window.devicePixelRatio || 1;
      overlay.style.width = `${w}px`;
      overlay.style.height = `${h}px`;
      const pixels = [Math.round(w * ratio), Math.round(h * ratio)];
      if (overlay.width !== pixels[0]) overlay.width = pixels[0];
      if (overlay.height !== pixels[1]) overlay.height = pixels[1];
      showScale();
    }

    function showScale() {
      const readout = options.controls && options.controls.querySelector('[data-zoom-readout]');
      if (readout) readout.textContent = `${Math.round(view.scale * 100)} %`;
      if (!options.controls) return;
      for (const button of options.controls.querySelectorAll('button[data-zoom]')) {
        const zoom = button.dataset.zoom;
        const pressed = zoom === 'fit' ? view.fitted : Number(zoom) > 0 && Math.abs(Number(zoom) - view.scale) < 1e-6;
        if (zoom !== 'in' && zoom !== 'out') button.setAttribute('aria-pressed', String(pressed));
      }
    }

    let drawing = false;
    function changed() {
      if (drawing) return;
      drawing = true;
      requestAnimationFrame(() => {
        drawing = false;
        options.onChange(view);
      });
    }

    // The page point at the box's point (bx, by) (CSS pixels from its
    // padding box's top left), and the scroll that puts a page point there.
    const pageAtBox = (bx, by) => toPage(view, box.scrollLeft + bx, box.scrollTop + by);
    function scrollTo(p, bx, by) {
      [box.scrollLeft, box.scrollTop] = scrollFor(view, p[0], p[1], bx, by);
    }

    // The scale `scale`, the page point at the box's (bx, by) staying there.
    function zoomTo(scale, bx, by) {
      const [w, h] = boxSize();
      if (bx === undefined) { bx = w / 2; by = h / 2; }
      const p = pageAtBox(bx, by);
      view.scale = clamp(scale, kLeast, kMost);
      view.fitted = false;
      view.extent = options.extent();
      apply();
      scrollTo(p, bx, by);
      changed();
    }

    function fit() {
      const [w, h] = boxSize();
      const r = fitRect();
      view.scale = fitScale(w, h, r, options.fitMargin === undefined ? kFitMargin : options.fitMargin);
      view.extent = options.extent();
      apply();
      scrollTo([(r.left + r.right) / 2, (r.top + r.bottom) / 2], w / 2, h / 2);
      view.fitted = true;
      showScale();
      changed();
    }

    // The extent again (the way reaches further, a save area left the
    // page): what is in the box's top left stays there.
    function refresh() {
      const extent = options.extent();
      const e = view.extent;
      if (extent.left === e.left && extent.top === e.top && extent.right === e.right && extent.bottom === e.bottom) return;
      const p = pageAtBox(0, 0);
      view.extent = extent;
      apply();
      scrollTo(p, 0, 0);
      changed();
    }

    function pageAt(clientX, clientY) {
      const r = box.getBoundingClientRect();
      const [x, y] = pageAtBox(clientX - r.left - box.clientLeft, clientY - r.top - box.clientTop);
      return { x, y };
    }

    // The overlay's context, cleared, its transform set to page pixels.
    function draw(context) {
      const ratio = overlay.width / (box.clientWidth || 1);
      context.setTransform(1, 0, 0, 1, 0, 0);
      context.clearRect(0, 0, overlay.width, overlay.height);
      const [cx, cy] = toContent(view, 0, 0);
      context.setTransform(view.scale * ratio, 0, 0, view.scale * ratio,
        (cx - box.scrollLeft) * ratio, (cy - box.scrollTop) * ratio);
    }

    // A page point brought into the box, if it is not there.
    function reveal(x, y) {
      const [w, h] = boxSize();
      const [cx, cy] = toContent(view, x, y);
      const inset = 24;
      if (cx < box.scrollLeft + inset || cx > box.scrollLeft + w - inset) box.scrollLeft = cx - w / 2;
      if (cy < box.scrollTop + inset || cy > box.scrollTop + h - inset) box.scrollTop = cy - h / 2;
    }

    // --- Gestures -------------------------------------------------------------

    const touches = new Map();   // pointer id -> {x, y} of the fingers on the box
    let pan = null;              // {id, x, y, left, top}: a pan by one pointer
    let pinch = null;            // {distance, scale, page}: two fingers

    function startPan(event) {
      pan = { id: event.pointerId, x: event.clientX, y: event.clientY, left: box.scrollLeft, top: box.scrollTop };
      try { box.setPointerCapture(event.pointerId); } catch (e) { /* a pointer gone already */ }
      box.classList.add('panning');
    }

    const boxPoint = (x, y) => {
      const r = box.getBoundingClientRect();
      return [x - r.left - box.clientLeft, y - r.top - box.clientTop];
    };

    function startPinch() {
      const [a, b] = [...touches.values()];
      const middle = boxPoint((a.x + b.x) / 2, (a.y + b.y) / 2);
      pinch = { distance: Math.hypot(a.x - b.x, a.y - b.y) || 1, scale: view.scale, page: pageAtBox(...middle) };
      pan = null;
      for (const id of touches.keys()) {
        for (const element of [document.elementFromPoint(touches.get(id).x, touches.get(id).y), ...box.querySelectorAll('*')]) {
          if (element && element.hasPointerCapture && element.hasPointerCapture(id)) element.releasePointerCapture(id);
        }
        try { box.setPointerCapture(id); } catch (e) { /* gone */ }
      }
      if (options.onGesture) options.onGesture();
    }

    box.addEventListener('pointerdown', (event) => {
      if (event.pointerType === 'touch') {
        if (event.isPrimary) touches.clear();  // the first finger down: no other is
        touches.set(event.pointerId, { x: event.clientX, y: event.clientY });
        if (touches.size === 2) {
          event.stopPropagation();
          event.preventDefault();
          startPinch();
        }
        return;
      }
      if (event.pointerType === 'mouse' && event.button === 1) {
        event.stopPropagation();
        event.preventDefault();  // no autoscroll
        startPan(event);
      }
    }, true);

    box.addEventListener('pointermove', (event) => {
      if (touches.has(event.pointerId)) touches.set(event.pointerId, { x: event.clientX, y: event.clientY });
      if (pinch !== null && touches.size >= 2) {
        const [a, b] = [...touches.values()];
        const scale = clamp(pinch.scale * Math.hypot(a.x - b.x, a.y - b.y) / pinch.distance, kLeast, kMost);
        const middle = boxPoint((a.x + b.x) / 2, (a.y + b.y) / 2);
        view.scale = scale;
        view.fitted = false;
        view.extent = options.extent();
        apply();
        scrollTo(pinch.page, ...middle);
        changed();
        event.stopPropagation();
        return;
      }
      if (pan !== null && event.pointerId === pan.id) {
        box.scrollLeft = pan.left - (event.clientX - pan.x);
        box.scrollTop = pan.top - (event.clientY - pan.y);
        view.fitted = false;
        showScale();
        event.stopPropagation();
      }
    }, true);

    function end(event) {
      touches.delete(event.pointerId);
      if (pinch !== null) {
        event.stopPropagation();
        if (touches.size < 2) pinch = null;
      }
      if (pan !== null && event.pointerId === pan.id) {
        pan = null;
        box.classList.remove('panning');
        event.stopPropagation();
      }
    }
    for (const type of ['pointerup', 'pointercancel']) box.addEventListener(type, end, true);
    // The middle button's click opens no link, pastes nothing.
    box.addEventListener('auxclick', (event) => { if (event.button === 1) event.preventDefault(); });

    box.addEventListener('wheel', (event) => {
      if (!(event.ctrlKey || event.metaKey)) return;  // a plain wheel scrolls the box
      event.preventDefault();
      const unit = event.deltaMode === 1 ? 16 : event.deltaMode === 2 ? 400 : 1;
      const factor = Math.exp(-event.deltaY * unit * 0.002);
      zoomTo(view.scale * factor, ...boxPoint(event.clientX, event.clientY));
    }, { passive: false });

    box.addEventListener('keydown', (event) => {
      if (!(event.ctrlKey || event.metaKey) || event.altKey) return;
      const direction = event.key === '+' || event.key === '=' ? 1 : event.key === '-' ? -1 : 0;
      if (direction !== 0) zoomTo(step(view.scale, direction));
      else if (event.key === '0') fit();
      else return;
      event.preventDefault();
    });

    box.addEventListener('scroll', changed);
    if (typeof ResizeObserver === 'function') {
      let last = null;
      new ResizeObserver(() => {
        const size = boxSize().join('x');
        if (size === last) return;
        last = size;
        if (view.fitted) fit();
        else { apply(); changed(); }
      }).observe(box);
    }

    if (options.controls) {
      options.controls.addEventListener('click', (event) => {
        const button = event.target.closest('button[data-zoom]');
        if (!button) return;
        const zoom = button.dataset.zoom;
        if (zoom === 'fit') fit();
        else if (zoom === 'in' || zoom === 'out') zoomTo(step(view.scale, zoom === 'in' ? 1 : -1));
        else zoomTo(Number(zoom));
      });
    }

    Object.defineProperty(view, 'cssPixel', { get: () => 1 / view.scale });
    Object.assign(view, { fit, zoomTo, refresh, pageAt, draw, reveal, panFrom: startPan });
    view.extent = options.extent();
    apply();
    return view;
  }

  return { kLeast, kMost, union, grow, fitScale, layout, toContent, toPage, scrollFor, step, create };
})();

if (typeof module === 'object') module.exports = viewport;
