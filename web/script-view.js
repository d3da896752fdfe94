// script-view.js -- the script the last run wrote: its download (by a
// shorter name where the browser cannot save its own), what is said of it
// (complete, or how far it came), the script itself, one line a span,
// where a click on a line or the arrow keys show the frame that line
// belongs to, and the line of the frame on screen marked as the animation
// plays; and the note over the animation when it plays the last complete
// script rather than this one. A new script changes only the spans of the
// lines that differ (a drag changes a few lines of thousands).
'use strict';

const scriptView = (() => {
  const { $, t } = dom;

  let shown = null;   // the bytes shown, or null
  let drawn = null;   // the bytes the spans hold, or null: none drawn
  let starts = null;  // where each line of `drawn` begins, and its length last
  let lines = null;   // the spans of the lines drawn, or null
  let current = 0;    // the line the keys move from, 1 for the first
  let playing = 0;    // the line of the frame on screen, 0 for none
  let playingSpan = null;  // its span, once marked

  // 'replayed'
  function show() {
    const script = state.script;
    const button = $('download-script');
    const text = $('script');
    const said = $('script-state');
    const complete = script !== null && script.complete;
    $('animation-kept').textContent = !complete && state.animation.script !== null ? t('lastComplete') : '';
    button.disabled = script === null;
    said.className = '';
    if (script === null) {
      text.textContent = '';
      shown = null;
      drawn = null;
      lines = null;
      markOnScreen();
      said.textContent = t(state.run.waiting ? 'scriptGoing' : 'noScript');
      button.textContent = t('downloadScript');
      return;
    }
    if (shown === null || !cp932.equal(shown, script.bytes)) {
      shown = script.bytes;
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

  // The spans of lines `from` to `to` of `bytes` (0 for the first), one a
  // line, none of them focusable: the view itself takes the focus.
  function spansOf(bytes, at, from, to) {
    const text = cp932.decode(bytes.subarray(at[from], at[to])).replace(/\r/g, '');
    const made = text.split('\n');
    if (made[made.length - 1] === '') made.pop();
    return made.map((line) => {
      const span = document.createElement('span');
      span.className = 'line';
      span.textContent = line + '\n';
      return span;
    });
  }

  // The script's lines as spans; after another script, only the lines
  // between the first and the last that differ are made anew.
  function draw() {
    const text = $('script');
    if (shown === null || drawn === shown || !$('script-details').open) return;
    const next = lineStarts(shown);
    const count = next.length - 1;
    let from = 0;
    let oldTo = 0;
    let newTo = count;
    if (lines !== null) {
      // The bytes both share at the start and at the end, and the whole
      // lines in each.
      const most = Math.min(drawn.length, shown.length);
      let prefix = 0;
      while (prefix < most && drawn[prefix] === shown[prefix]) ++prefix;
      let suffix = 0;
      while (suffix < most - prefix && drawn[drawn.length - 1 - suffix] === shown[shown.length - 1 - suffix]) ++suffix;
      while (from < lines.length && from < count && starts[from + 1] <= prefix) ++from;
      oldTo = lines.length;
      newTo = count;
      while (oldTo > from && newTo > from && starts[oldTo - 1] >= drawn.length - suffix &&
             next[newTo - 1] >= shown.length - suffix) {
        --oldTo;
        --newTo;
      }
    }
    const made = spansOf(shown, next, from, newTo);
    const spans = document.createDocumentFragment();
    for (const span of made) spans.append(span);
    if (lines === null) {
      text.textContent = '';
      text.append(spans);
      lines = made;
    } else {
      if (oldTo > from) {
        const range = document.createRange();
        range.setStartBefore(lines[from]);
        range.setEndAfter(lines[oldTo - 1]);
        range.deleteContents();
      }
      if (oldTo < lines.length) lines[oldTo].before(spans);
      else text.append(spans);
      lines = lines.slice(0, from).concat(made, lines.slice(oldTo));
    }
    drawn = shown;
    starts = next;
    if (current > lines.length) current = 0;
    if (current > 0) mark(current);
    if (playing > 0) markPlaying(playing, false);
  }

  // Whether the script shown is the one the animation plays.
  function plays() {
    const script = state.script;
    return script !== null && script.complete && state.animation.script !== null &&
      cp932.equal(state.animation.script, script.bytes);
  }

  function mark(line) {
    if (lines === null || line < 1 || line > lines.length) return;
    if (current > 0 && lines[current - 1]) lines[current - 1].classList.remove('current');
    current = line;
    const span = lines[line - 1];
    span.classList.add('current');
    span.scrollIntoView({ block: 'nearest' });
  }

  // The line of the frame on screen marked, and scrolled into the view's
  // own box (the page itself stays where it is) when `scroll`, unless the
  // person is at the view (the pointer over it, or the focus in it): the
  // line they are about to click stays where it is.
  function markPlaying(line, scroll = true) {
    const text = $('script');
    if (playingSpan !== null) playingSpan.classList.remove('shown');
    playingSpan = null;
    playing = line;
    if (lines === null || line < 1 || line > lines.length) return;
    const span = lines[line - 1];
    span.classList.add('shown');
    playingSpan = span;
    if (!scroll || text.matches(':hover') || text.contains(document.activeElement)) return;
    const top = span.offsetTop;
    if (top < text.scrollTop || top + span.offsetHeight > text.scrollTop + text.clientHeight) {
      text.scrollTop = Math.max(0, top - text.clientHeight / 3);
    }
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
    $('script-details').addEventListener('toggle', draw);
    text.addEventListener('click', (event) => {
      const span = event.target.closest && event.target.closest('.line');
      if (span && lines !== null) jumpTo(lines.indexOf(span) + 1);
    });
    text.addEventListener('keydown', (event) => {
      if (lines === null || event.ctrlKey || event.metaKey || event.altKey) return;
      const page = Math.max(1, Math.floor(text.clientHeight / 18));
      const moves = { ArrowDown: 1, ArrowUp: -1, PageDown: page, PageUp: -page, Home: -Infinity, End: Infinity };
      let line = current;
      if (event.key in moves) {
        line = Math.max(1, Math.min(lines.length, (line || 0) + moves[event.key]));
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
