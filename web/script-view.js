// script-view.js -- the script the last run wrote: its download (by a
// shorter name where the browser cannot save its own), what is said of it
// (complete, or how far it came), the script itself, one line a span,
// where a click on a line or the arrow keys show the frame that line
// belongs to; and the note over the animation when it plays the last
// complete script rather than this one (an opened script that plays in
// its place has open-view.js's note).
'use strict';

const scriptView = (() => {
  const { $, t } = dom;

  let shown = null;   // the bytes shown, or null
  let lines = null;   // the spans of the lines drawn, or null
  let current = 0;    // the line the keys move from, 1 for the first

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
      lines = null;
      said.textContent = t(state.run.waiting ? 'scriptGoing' : 'noScript');
      button.textContent = t('downloadScript');
      return;
    }
    if (shown === null || !cp932.equal(shown, script.bytes)) {
      shown = script.bytes;
      lines = null;
      current = 0;
      // Drawn when the script view is open, after the first frame.
      if ($('script-details').open) setTimeout(draw, 0);
    }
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

  // One span a line, none of them focusable; the view itself takes the
  // focus.
  function draw() {
    const text = $('script');
    if (shown === null || lines !== null || !$('script-details').open) return;
    const all = cp932.decode(shown).replace(/\r/g, '').split('\n');
    if (all[all.length - 1] === '') all.pop();
    const spans = document.createDocumentFragment();
    lines = all.map((line) => {
      const span = document.createElement('span');
      span.className = 'line';
      span.textContent = line + '\n';
      spans.append(span);
      return span;
    });
    text.textContent = '';
    text.append(spans);
    if (current > 0) mark(current);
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

  return { wire, show, retell };
})();
