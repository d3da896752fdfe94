// console-view.js -- the dialogue as at a console: the script's name (the
// command-line word, and the shorter name the browser saves it by where
// its own is too long for a download), korvex's console with the answers
// in it, the question the run waits at in the page's words, the reply line
// and what is said beside it (a reply korvex refused, with its reason),
// the status line, and the buttons that end the input or start again.
// Derived from the last run (state.run) and the answers, and updated in
// place: a reply only adds to the console.
'use strict';

const consoleView = (() => {
  const { $, t } = dom;

  let lastWaiting = false;  // whether the run before the last one waited
  let focusReply = false;   // the reply line takes the focus after the next replay
  let refused = null;       // the question whose reply in the reply line korvex refused (scene.question)

  // --- The status line ----------------------------------------------------------

  let unsettled = false;  // a change asked for has not settled yet

  function setStatus(name, key, ...args) {
    $('status').dataset.state = name;
    $('status').textContent = key ? t(key, ...args) : '';
    showBusy();
  }

  function showBusy() {
    document.querySelector('main').setAttribute('aria-busy', String(unsettled || $('status').dataset.state === 'busy'));
  }

  // 'settling': the status line carries the counts, so that whoever
  // watches the page (a test) sees it settle after the change it made, not
  // after an earlier one.
  function showSettling({ asked, settled }) {
    $('status').dataset.asked = String(asked);
    $('status').dataset.settled = String(settled);
    unsettled = asked !== settled;
    showBusy();
  }

  function showStatus() {
    const run = state.run;
    if (run.waiting) {
      setStatus('waiting', 'waiting');
    } else if (run.exitCode === 0 && state.script !== null) {
      setStatus('done', 'done', state.script.name);
    } else if (run.exitCode === 0) {
      // A word of help as the name: korvex answered it and wrote nothing.
      setStatus('answered', 'answered', state.name);
    } else {
      const at = scene.endedAt(run);
      setStatus('ended', 'ended', run.exitCode, t('exitWhy', run.exitCode), at === null ? '' : questionWords.name(at, strings.current));
    }
  }

  // --- The console ----------------------------------------------------------------

  // The banner's colours: SGR sequences become spans, every other escape
  // sequence is dropped.
  const SGR = /\x1b\[([0-9;]*)([A-Za-z])/g;

  // What the console shows, piece by piece (dialogue.firstChange): the
  // console's text before each answer, the answer, and so on, then korvex's
  // error stream. For each piece shown, where its spans begin among the
  // console's children and the colours in force there. A replay redraws the
  // console from its first changed piece on only: a reply only adds spans,
  // so that a screen reader announces the new question and nothing else,
  // and an edit late in a long dialogue redraws its end only.
  const pieceStart = [];
  const pieceClasses = [];

  function renderPiece(piece, into, classes) {
    const add = (text, extra) => {
      if (text === '') return;
      const span = document.createElement('span');
      const all = extra ? classes.concat(extra) : classes;
      if (all.length > 0) span.className = all.join(' ');
      span.textContent = text;
      into.append(span);
    };
    if (piece.reply !== undefined) {
      add(piece.reply, [piece.kind || 'reply']);
      return classes;
    }
    const text = piece.text.replace(/\r/g, '');
    let at = 0;
    for (const match of text.matchAll(SGR)) {
      add(text.slice(at, match.index));
      at = match.index + match[0].length;
      if (match[2] !== 'm') continue;
      for (const code of (match[1] || '0').split(';').map(Number)) {
        if (code === 0) classes = [];
        else if (code === 1) classes = classes.concat('bold');
        else if (code === 5) classes = classes.concat('blink');
        else if (code >= 30 && code <= 37) classes = classes.filter((c) => !c.startsWith('fg')).concat('fg' + (code - 30));
        else if (code >= 40 && code <= 47) classes = classes.filter((c) => !c.startsWith('bg')).concat('bg' + (code - 40));
      }
    }
    add(text.slice(at));
    return classes;
  }

  const kNone = new Uint8Array(0);

  // The pieces from piece `from` on.
  function piecesFrom(from) {
    const run = state.run;
    const pieces = [];
    const asked = run.asked;
    for (let p = from; p <= 2 * asked.length; ++p) {
      const n = p >> 1;
      if (p % 2 === 1) {
        pieces.push({ reply: cp932.decode(state.answers[n] || kNone) + '\n' });
      } else {
        const start = n === 0 ? 0 : asked[n - 1];
        const end = n < asked.length ? asked[n] : run.console.length;
        pieces.push({ text: cp932.decode(run.console.subarray(start, end)) });
      }
    }
    // What korvex says of a failure on its error stream (which file, and
    // why) comes after its last console line, as on a terminal.
    if (run.errors.length > 0 && from <= 2 * asked.length + 1) {
      pieces.push({ reply: cp932.decode(run.errors), kind: 'errors' });
    }
    return pieces;
  }

  // The console from piece `changed` on (Infinity: none), and the reply line.
  function showDialogue(changed) {
    const out = $('console');
    const from = Math.min(changed, pieceStart.length);
    if (from < pieceStart.length) {
      const keep = pieceStart[from];
      while (out.childNodes.length > keep) out.lastChild.remove();
    }
    let classes = from < pieceClasses.length ? pieceClasses[from] : (pieceClasses.lastClasses || []);
    pieceStart.length = from;
    pieceClasses.length = from;
    if (from !== Infinity) {
      for (const piece of piecesFrom(from)) {
        pieceStart.push(out.childNodes.length);
        pieceClasses.push(classes);
        classes = renderPiece(piece, out, classes);
      }
      pieceClasses.lastClasses = classes;
    }
    out.scrollTop = out.scrollHeight;

    const asked = scene.waiting(state.run);
    $('reply').disabled = asked === null;
    $('send').disabled = asked === null;
    showQuestion(asked);
    // A refusal said of another question than the one that waits is over.
    if (refused !== null && (asked === null || asked.key !== refused.key)) {
      refused = null;
      sayRefused();
    }
    noteReply();
    $('end-input').textContent = t(state.inputEnded ? 'openInput' : 'endInput');
  }

  // The question the run waits at, in the page's words: its name (and what
  // a confirmation puts to the person), and its explanation line.
  function showQuestion(asked) {
    const lang = strings.current;
    const quoted = asked ? questionWords.quoted(asked, lang) : '';
    const name = asked ? questionWords.name(asked.id, lang, asked.piece) : '';
    $('question-now').textContent = quoted === '' ? name : `${name}: ${quoted}`;
    $('gloss').textContent = asked ? questionWords.describe(asked, lang) : '';
  }

  // --- Replies ----------------------------------------------------------------------

  function noteReply() {
    const asked = state.run === null ? null : scene.waiting(state.run);
    $('reply-note').textContent = asked ? dom.warningFor(asked, $('reply').value) : '';
  }

  // Sends the replies: true once they are taken. One korvex refuses stays
  // in the reply line, its reason beside it.
  async function send(texts) {
    const list = [];
    for (const text of texts) {
      const bytes = dom.encodeOrSay(text, $('reply-error'));
      if (bytes === null) return false;
      list.push(bytes);
    }
    const typed = $('reply').value;
    const result = await changes.reply(list);
    refused = result === null ? null : result.refused;
    sayRefused();
    if (refused !== null) return false;
    if ($('reply').value === typed) $('reply').value = '';
    $('reply-note').textContent = '';
    if (!$('reply').disabled) $('reply').focus();
    return true;
  }

  function sayRefused() {
    $('reply-error').textContent = refused === null ? '' : questionWords.refusal(refused, strings.current);
  }

  // --- The script's name ------------------------------------------------------------

  // Where the script's name is longer than the browser saves a download
  // by, the name the download takes.
  function showNameNote() {
    const name = rules.scriptFileName(state.name);
    const download = dialogue.downloadName(name);
    $('name-note').textContent = download.shortened ? t('nameDownload', dom.shortName(download.name)) : '';
  }

  // --- What the bus tells ---------------------------------------------------------

  // 'replayed'
  function show({ from }) {
    showDialogue(from);
    showStatus();
    // On a narrow screen the animation is below the reply line: a reply
    // that finishes the script brings it into view.
    const script = state.script;
    if (lastWaiting && script && script.complete && matchMedia('(max-width: 900px)').matches) {
      $('animation').scrollIntoView({ block: 'start' });
    }
    lastWaiting = state.run.waiting;
    if (focusReply) {
      focusReply = false;
      $('reply').focus();
    }
  }

  // 'language'
  function retell({ code }) {
    for (const id of ['reply-note', 'reply-error', 'status', 'question-now', 'gloss', 'name-note']) $(id).lang = code;
    sayRefused();
    showNameNote();
    if (state.run === null) return;
    showDialogue(Infinity);
    showStatus();
  }

  // 'replay-started' and 'replay-broken'
  const busy = () => setStatus('busy', 'busy');
  const broken = ({ error }) => setStatus('broken', 'broken', String(error));

  // 'name-changed'
  function showName() {
    $('name').value = state.name;
    $('name').committed = state.name;
    showNameNote();
  }

  // 'emptied': the reply line takes the focus when the fresh page is up.
  function forget() {
    refused = null;
    $('reply-error').textContent = '';
    focusReply = true;
  }

  const focus = () => $('reply').focus();

  // --- The controls -------------------------------------------------------------------

  function wire() {
    let replyComposing = false;
    const reply = $('reply');
    reply.addEventListener('compositionstart', () => { replyComposing = true; });
    reply.addEventListener('compositionend', () => { replyComposing = false; });
    reply.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter') return;
      if (dom.composing(event)) return;
      event.preventDefault();
      if (!reply.disabled) send([reply.value]);
    });
    $('reply-form').addEventListener('submit', (event) => {
      event.preventDefault();
      if (!replyComposing && !reply.disabled) send([reply.value]);
    });
    reply.addEventListener('input', noteReply);
    reply.addEventListener('paste', (event) => {
      const pasted = event.clipboardData.getData('text/plain');
      if (!/[\r\n]/.test(pasted)) return;
      event.preventDefault();
      const value = reply.value.slice(0, reply.selectionStart) + pasted + reply.value.slice(reply.selectionEnd);
      const lines = dialogue.pastedLines(value);
      send(lines).then((sent) => { if (sent) $('reply-note').textContent = t('pasted', lines.length); });
    });

    $('end-input').addEventListener('click', () => changes.endInput());
    $('start-again').addEventListener('click', () => {
      refused = null;
      $('reply-error').textContent = '';
      changes.startAgain().then(() => $('reply').focus());
    });

    $('name').addEventListener('change', () => {
      const field = $('name');
      const refused = changes.name(field.value);
      if (refused) {
        const why = refused.why === 'noCp932' ? t('noCp932', refused.arg.join(', ')) : t(refused.why, refused.arg);
        const typed = field.value;
        field.value = state.name;  // the last good one
        setStatus('refused', 'nameRefused', typed, why);
        return;
      }
      field.committed = state.name;
      showNameNote();
    });
  }

  return { wire, show, retell, busy, broken, showSettling, showName, forget, focus };
})();
