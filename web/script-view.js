// script-view.js -- the script the last run wrote: its download (by a
// shorter name where the browser cannot save its own), what is said of it
// (complete, or how far it came), the script itself, one line a span,
// where a click on a line or the arrow keys show the frame that line
// belongs to, and the line of the frame on screen marked as the animation
// plays; and the note over the animation when it plays the last complete
// script rather than this one (an opened script that plays in its place
// has open-view.js's note). A large scene's script is thousands of
// lines, which the page would lay out and paint at every frame and every
// drag's new script: only the lines in view and a few hundred around them
// are spans, the view scrolled over a block as tall as all of them.
'use strict';

const scriptView = (() => {
  const { $, t } = dom;

  const kLine = 18;     // the pixels of a line (page.css: #script .line)
  const kTop = 8;       // the view's padding above the first (page.css: #script)
  const kAround = 200;  // lines drawn beyond each edge of the view

  let shown = null;   // the bytes shown, or null
  let starts = null;  // where each line of `shown` begins, and its length last
  let count = 0;      // its lines
  let drawn = null;   // the bytes the spans hold, or null: none drawn
  let from = 0;       // the first line the spans hold (0 for the first)
  let spans = [];     // the spans of lines from, from + 1, ...
  let current = 0;    // the line the keys move from, 1 for the first
  let playing = 0;    // the line of the frame on screen, 0 for none
  // Where the view stands, as its scrolling and its size last said: what
  // is drawn and where it scrolls to are found from these, so that neither
  // asks the page for its layout on the way to a frame.
  let viewTop = 0;
  let viewHeight = 0;

  // 'replayed'
  function show() {
    const script = state.script;
    const button = $('download-script');
    const text = $('script');
    const said = $('script-state');
    const complete = script !== null && script.complete;
    $('animation-kept').textContent =
      !complete && state.animation.script !== null && state.opened === null ? t('lastComplete') : '';
    button.disabled = script === null;
    said.className = '';
    if (script === null) {
      text.textContent = '';
      shown = null;
      starts = null;
      count = 0;
      drawn = null;
      spans = [];
      markOnScreen();
      said.textContent = t(state.run.waiting ? 'scriptGoing' : 'noScript');
      button.textContent = t('downloadScript');
      return;
    }
    if (shown === null || !cp932.equal(shown, script.bytes)) {
      shown = script.bytes;
      starts = lineStarts(shown);
      count = starts.length - 1;
      if (current > count) current = 0;
      // Drawn when the script view is open, after the first frame.
      if ($('script-details').open) setTimeout(draw, 0);
    }
    markOnScreen();
    button.textContent = t('downloadNamed', dom.shortName(dialogue.downloadName(script.name).name));
    if (script.complete) {
      said.textContent = t('complete', script.bytes.length);
      said.className = 'good';
      text.classList.remove('incomplete');
    } else {
      said.textContent = t(state.run.waiting ? 'incompleteWaiting' : 'incompleteEnded', script.bytes.length);
      said.className = 'error';
      text.classList.add('incomplete');
    }
  }

  // Where each line of `bytes` begins (after each LF), and the length
  // last: line i is bytes starts[i] to starts[i + 1].
  function lineStarts(bytes) {
    const found = [0];
    for (let at = bytes.indexOf(10); at >= 0 && at + 1 < bytes.length; at = bytes.indexOf(10, at + 1)) found.push(at + 1);
    found.push(bytes.length);
    return found;
  }

  // Line i of the script shown (0 for the first), without its line end.
  function lineText(i) {
    let end = starts[i + 1];
    while (end > starts[i] && (shown[end - 1] === 10 || shown[end - 1] === 13)) --end;
    return cp932.decode(shown.subarray(starts[i], end));
  }

  // The spans of the lines in view and around them, none of them focusable
  // (the view itself takes the focus), in a block as tall as every line:
  // made anew where the script or the lines in view changed, a span
  // keeping its text where its line is as it was.
  function draw() {
    const text = $('script');
    if (shown === null || !$('script-details').open) return;
    const first = Math.floor(Math.max(0, viewTop - kTop) / kLine);
    const end = Math.min(count, first + Math.ceil(viewHeight / kLine));
    // Drawn again once the view comes within half the margin of an edge of
    // what is drawn.
    const to = from + spans.length;
    if (drawn === shown && (from === 0 || first - from >= kAround / 2) && (to === count || to - end >= kAround / 2)) return;
    const wanted = Math.max(0, first - kAround);
    const last = Math.min(count, end + kAround);
    let body = text.firstElementChild;
    if (body === null || !body.classList.contains('script-lines')) {
      text.textContent = '';
      body = document.createElement('span');
      body.className = 'script-lines';
      text.append(body);
    }
    const made = [];
    const more = document.createDocumentFragment();
    for (let i = wanted; i < last; ++i) {
      let span = spans[i - wanted];
      if (span === undefined) {
        span = document.createElement('span');
        span.className = 'line';
        more.append(span);
      }
      const line = lineText(i) + '\n';
      if (span.textContent !== line) span.textContent = line;
      span.dataset.line = String(i + 1);
      span.classList.toggle('current', i + 1 === current);
      span.classList.toggle('shown', i + 1 === playing);
      made.push(span);
    }
    for (const extra of spans.slice(made.length)) extra.remove();
    body.append(more);
    spans = made;
    from = wanted;
    drawn = shown;
    body.style.height = `${count * kLine}px`;
    body.style.paddingTop = `${from * kLine}px`;
  }

  // The span of line `line` (1 for the first), where it is drawn.
  const spanOf = (line) => (line > from && line <= from + spans.length ? spans[line - 1 - from] : null);

  // Line `line` within the view's own box (the page itself stays where it
  // is), and the spans around it drawn.
  function scrollTo(line) {
    const top = kTop + (line - 1) * kLine;
    if (top < viewTop || top + kLine > viewTop + viewHeight) {
      viewTop = Math.max(0, Math.min(top - viewHeight / 3, count * kLine + 2 * kTop - viewHeight));
      $('script').scrollTop = viewTop;
    }
    draw();
  }

  // Whether the script shown is the one the animation plays.
  function plays() {
    const script = state.script;
    return script !== null && script.complete && state.animation.script !== null &&
      cp932.equal(state.animation.script, script.bytes);
  }

  function mark(line) {
    if (shown === null || line < 1 || line > count) return;
    const was = spanOf(current);
    if (was !== null) was.classList.remove('current');
    current = line;
    const span = spanOf(line);
    if (span !== null) span.classList.add('current');
    scrollTo(line);
  }

  // The line of the frame on screen marked, and brought into view when
  // `scroll`, unless the person is at the view (the pointer over it, or
  // the focus in it): the line they are about to click stays where it is.
  function markPlaying(line, scroll = true) {
    const was = spanOf(playing);
    if (was !== null) was.classList.remove('shown');
    playing = line;
    const span = spanOf(line);
    if (span !== null) span.classList.add('shown');
    const text = $('script');
    if (!scroll || line < 1 || text.matches(':hover') || text.contains(document.activeElement)) return;
    scrollTo(line);
  }

  // 'frame-shown': the line of the frame on screen, marked when the script
  // shown is the one playing.
  let onScreen = 0;
  function frameShown({ line }) {
    onScreen = line;
    markOnScreen();
  }

  function markOnScreen() {
    const wanted = plays() ? onScreen : 0;
    if (wanted !== playing) markPlaying(wanted, $('script-details').open);
  }

  function jumpTo(line) {
    mark(line);
    if (plays()) player.showLine(line);
  }

  // 'language'
  function retell({ code }) {
    for (const id of ['script-state', 'animation-kept']) $(id).lang = code;
    if (state.run !== null) show();
  }

  function wire() {
    const text = $('script');
    $('script-details').addEventListener('toggle', () => {
      draw();
      if (playing > 0) markPlaying(playing);
    });
    new ResizeObserver(([entry]) => {
      viewHeight = entry.contentRect.height + 2 * kTop;
      draw();
    }).observe(text);
    let drawing = false;
    text.addEventListener('scroll', () => {
      viewTop = text.scrollTop;
      if (drawing) return;
      drawing = true;
      requestAnimationFrame(() => { drawing = false; draw(); });
    }, { passive: true });
    text.addEventListener('click', (event) => {
      const span = event.target.closest && event.target.closest('.line');
      if (span) jumpTo(Number(span.dataset.line));
    });
    text.addEventListener('keydown', (event) => {
      if (shown === null || event.ctrlKey || event.metaKey || event.altKey) return;
      const page = Math.max(1, Math.floor(text.clientHeight / kLine));
      const moves = { ArrowDown: 1, ArrowUp: -1, PageDown: page, PageUp: -page, Home: -Infinity, End: Infinity };
      let line = current;
      if (event.key in moves) {
        line = Math.max(1, Math.min(count, (line || 0) + moves[event.key]));
      } else if (event.key !== 'Enter' && event.key !== ' ') {
        return;
      }
      event.preventDefault();
      if (line > 0) jumpTo(line);
    });
    // Under the script's own name, or the shorter one the browser can
    // save (the console view says which).
    $('download-script').addEventListener('click', () => {
      if (state.script) files.download(dialogue.downloadName(state.script.name).name, state.script.bytes);
    });
  }

  return { wire, show, retell, frameShown };
})();
