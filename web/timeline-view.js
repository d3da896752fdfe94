// timeline-view.js -- the frame strip under the screen: a small picture of
// every frame in a row, the frame on screen marked and kept in view; a
// click on a picture, or the arrow keys, Home, End, Page Up and Page Down
// in the strip, show another frame (the player pauses). A large scene has
// hundreds of frames: only the cells in view are made, and their pictures
// are drawn while the page is idle, once the frames have stayed the same a
// moment (a drag brings a new script every few tens of milliseconds). A
// new script keeps the pictures of the first frames it leaves as they were
// ('frames-changed'); the others are drawn again, the old ones shown until
// then.
'use strict';

const timelineView = (() => {
  const { $, t } = dom;

  const kScale = 8;      // a picture is the screen made 8 times smaller each way: 80 x 50
  const kCell = 88;      // the pixels a cell takes along the strip, its gap included
  const kAround = 3;     // cells made beyond each edge of the view
  const kQuietMs = 150;  // the frames stay the same this long before pictures are drawn
  const kBudgetMs = 6;   // the most one idle moment spends drawing pictures

  let count = 0;         // the animation's frames
  let shown = 0;         // the frame on screen
  // By frame: {image, fresh}, the ImageData drawn and whether the frames
  // have changed since; undefined where none was drawn.
  let pictures = [];
  const cells = new Map();  // frame -> its cell, for the cells made
  let changedAt = 0;        // when the frames last changed (performance.now())
  let drawing = null;       // the pending pass of pictures, or null
  let laying = false;       // a layout of the cells waits for the next animation frame
  let follow = false;       // that layout brings the frame shown into view

  const strip = () => $('frame-strip');

  // --- The cells ----------------------------------------------------------------

  function cellOf(frame) {
    let cell = cells.get(frame);
    if (cell) return cell;
    cell = document.createElement('div');
    cell.className = 'frame-cell';
    cell.id = `frame-cell-${frame}`;
    cell.setAttribute('role', 'option');
    cell.style.left = `${frame * kCell}px`;
    cell.dataset.frame = String(frame);
    const canvas = document.createElement('canvas');
    canvas.width = 640 / kScale;
    canvas.height = 400 / kScale;
    canvas.setAttribute('aria-hidden', 'true');
    const number = document.createElement('span');
    number.className = 'frame-number';
    number.setAttribute('aria-hidden', 'true');
    cell.append(canvas, number);
    cells.set(frame, cell);
    name(cell, frame);
    paint(frame, cell);
    strip().append(cell);
    return cell;
  }

  function name(cell, frame) {
    cell.setAttribute('aria-label', t('frameCell', frame + 1, count));
    cell.setAttribute('aria-posinset', String(frame + 1));
    cell.setAttribute('aria-setsize', String(count));
    cell.setAttribute('aria-selected', String(frame === shown));
    cell.lastChild.textContent = String(frame + 1);
  }

  // The cell's picture: the one drawn for its frame, if any.
  function paint(frame, cell) {
    const picture = pictures[frame];
    const context = cell.firstChild.getContext('2d');
    if (picture) context.putImageData(picture.image, 0, 0);
    else context.clearRect(0, 0, cell.firstChild.width, cell.firstChild.height);
    cell.classList.toggle('stale', picture !== undefined && !picture.fresh);
  }

  // The frames whose cells are in view, a few beyond, and the one shown.
  function inView() {
    const box = strip();
    const first = Math.max(0, Math.floor(box.scrollLeft / kCell) - kAround);
    const last = Math.min(count - 1, Math.ceil((box.scrollLeft + box.clientWidth) / kCell) + kAround);
    return { first, last };
  }

  // Makes the cells in view and takes away the others, the frame shown
  // brought into view first where it has changed. At an animation frame,
  // where the page's layout is made anyway: what is read of it here costs
  // no layout of its own on the way to the frame.
  function layOut() {
    laying = false;
    if (follow) {
      follow = false;
      const box = strip();
      const left = shown * kCell;
      if (left < box.scrollLeft || left + kCell > box.scrollLeft + box.clientWidth) {
        box.scrollLeft = Math.max(0, left - (box.clientWidth - kCell) / 2);
      }
    }
    const { first, last } = inView();
    for (const [frame, cell] of cells) {
      if ((frame < first || frame > last) && frame !== shown) {
        cell.remove();
        cells.delete(frame);
      }
    }
    for (let frame = first; frame <= last; ++frame) cellOf(frame);
    if (count > 0) cellOf(shown);
    draw();
  }

  function layOutSoon() {
    if (laying) return;
    laying = true;
    requestAnimationFrame(layOut);
  }

  // --- The pictures ----------------------------------------------------------------

  // The frame in view whose picture is missing or old, the nearest to the
  // one shown first; -1 for none.
  function nextToDraw() {
    const { first, last } = inView();
    for (let distance = 0; shown - distance >= first || shown + distance <= last; ++distance) {
      for (const frame of [shown + distance, shown - distance]) {
        if (frame < first || frame > last) continue;
        const picture = pictures[frame];
        if (!picture || !picture.fresh) return frame;
      }
    }
    return -1;
  }

  const idle = typeof requestIdleCallback === 'function'
    ? (work) => requestIdleCallback(work, { timeout: 1000 })
    : (work) => setTimeout(() => work({ timeRemaining: () => kBudgetMs }), 16);

  // Draws the missing pictures in view, a few at each idle moment, once the
  // frames have stayed the same a while.
  function draw() {
    if (drawing !== null || count === 0 || nextToDraw() < 0) return;
    const wait = changedAt + kQuietMs - performance.now();
    drawing = setTimeout(() => idle(pass), Math.max(0, wait));
  }

  function pass(deadline) {
    drawing = null;
    if (performance.now() < changedAt + kQuietMs) {
      draw();
      return;
    }
    const until = performance.now() + Math.min(kBudgetMs, deadline.timeRemaining());
    for (let frame; performance.now() < until && (frame = nextToDraw()) >= 0;) {
      pictures[frame] = { image: player.thumbnail(frame, kScale), fresh: true };
      const cell = cells.get(frame);
      if (cell) paint(frame, cell);
    }
    draw();
  }

  // --- What the bus tells ------------------------------------------------------------

  // 'frames-changed'
  function framesChanged(detail) {
    const before = count;
    count = detail.count;
    changedAt = performance.now();
    pictures.length = Math.min(pictures.length, count);
    for (let frame = detail.kept; frame < pictures.length; ++frame) {
      if (pictures[frame]) pictures[frame].fresh = false;
    }
    const box = strip();
    box.hidden = count === 0;
    box.style.setProperty('--frames', String(count));
    shown = Math.min(shown, Math.max(0, count - 1));
    for (const [frame, cell] of cells) {
      if (frame >= count) {
        cell.remove();
        cells.delete(frame);
      } else {
        if (before !== count) name(cell, frame);
        if (frame >= detail.kept) paint(frame, cell);
      }
    }
    layOutSoon();
  }

  // 'frame-shown': the cell marked, and in view.
  function frameShown({ frame }) {
    const was = cells.get(shown);
    if (was) was.setAttribute('aria-selected', 'false');
    shown = frame;
    const cell = cellOf(frame);
    cell.setAttribute('aria-selected', 'true');
    strip().setAttribute('aria-activedescendant', cell.id);
    follow = true;
    layOutSoon();
  }

  // 'language'
  function retell() {
    for (const [frame, cell] of cells) name(cell, frame);
  }

  // --- The controls ------------------------------------------------------------------

  function wire() {
    const box = strip();
    box.addEventListener('scroll', layOutSoon, { passive: true });
    addEventListener('resize', layOutSoon);
    box.addEventListener('click', (event) => {
      const cell = event.target.closest && event.target.closest('.frame-cell');
      if (cell) player.showFrame(Number(cell.dataset.frame));
    });
    box.addEventListener('keydown', (event) => {
      if (count === 0 || event.ctrlKey || event.metaKey || event.altKey) return;
      const page = Math.max(1, Math.floor(box.clientWidth / kCell) - 1);
      const moves = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -1, ArrowDown: 1, PageUp: -page, PageDown: page,
                      Home: -Infinity, End: Infinity };
      if (!(event.key in moves)) return;
      event.preventDefault();
      player.showFrame(Math.max(0, Math.min(count - 1, shown + moves[event.key])));
    });
    box.hidden = true;
  }

  return { wire, framesChanged, frameShown, retell };
})();
