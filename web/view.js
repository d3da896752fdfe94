// view.js -- what the page shows and what its controls do: the language,
// the console and the reply line, the list of answers, the files, the
// script, each derived from the answers of dialogue.js and the last run of
// korvex, and updated in place so that focus, caret and scroll survive.
'use strict';

const view = (() => {
  const $ = (id) => document.getElementById(id);
  const t = (key, ...args) => strings.t(key, ...args);
  const kLanguageKey = 'korvex-page-language';
  // Load answers takes this many lines at most; korvex's longest dialogue
  // (255 pieces) asks about 520 questions, refusals aside.
  const kMostAnswers = 2000;
  // The part of an answers file read at once; the rest is only counted.
  const kAnswersHead = 1 << 20;

  const state = dialogue.create();
  // The lines of a loaded answers file beyond what was read: a Blob, kept
  // for the download, and how many lines it holds.
  let rest = null;
  let restLines = 0;
  let run = null;      // the last run, as dialogue.runKorvex reports it
  let script = null;   // {name, bytes, complete}
  let status = null;   // {state, key, args}: the status line, to be told again
  let replays = Promise.resolve();
  let saving = false;  // whether the browser keeps the page's things
  const pictureNames = [null, null];  // the chosen PNGs' names, null: placeholder
  const steps = undo.create();  // the changes to undo and redo

  // --- The language ---------------------------------------------------------

  function chooseLanguage(language) {
    strings.current = language;
    document.documentElement.lang = language;
    document.title = t('title');
    for (const element of document.querySelectorAll('[data-s]')) {
      element.textContent = t(element.dataset.s);
      element.lang = language;
    }
    for (const element of document.querySelectorAll('[data-s-title]')) element.title = t(element.dataset.sTitle);
    for (const element of document.querySelectorAll('[data-s-label]')) {
      element.setAttribute('aria-label', t(element.dataset.sLabel));
    }
    for (const code of ['ja', 'en']) $(`language-${code}`).setAttribute('aria-pressed', String(code === language));
    for (const id of ['gloss', 'reply-note', 'reply-error', 'status', 'script-state', 'kept', 'animation-kept',
                      'files', 'left-over', 'answers-error', 'files-error', 'picture-error']) {
      $(id).lang = language;
    }
    $('gloss').lang = 'en';
    if (run !== null) showAll();
    if ($('animation-kept').textContent !== '') $('animation-kept').textContent = t('lastComplete');
    player.retell();
    if (typeof pointing === 'object') pointing.retell();
    showPictureNames();
  }

  // --- Running the dialogue -------------------------------------------------

  // Every run has a fresh instance of korvex; the next one is made while
  // the page waits, off the way from a change to its first frame.
  let spare = null;
  function freshKorvex() {
    const next = spare || createKorvex();
    spare = null;
    return next;
  }
  function makeSpare() {
    if (spare === null) spare = createKorvex();
  }

  async function runOnce(answers) {
    return dialogue.runKorvex(await freshKorvex(), {
      name: state.name,
      answers,
      files: files.folder,
      atEnd: state.inputEnded ? 'eof' : 'wait',
    });
  }

  // Runs the dialogue from the start with the current answers and shows
  // what came of it. One replay at a time: each takes the answers as the
  // one before left them.
  function replay() {
    const next = replays.then(replayNow);
    replays = next.catch(() => {});
    return next;
  }

  function setStatus(name, key, ...args) {
    status = { state: name, key, args };
    $('status').dataset.state = name;
    $('status').textContent = key ? t(key, ...args) : '';
    document.querySelector('main').setAttribute('aria-busy', String(name === 'busy'));
  }

  async function replayNow() {
    const wasWaiting = run !== null && run.waiting;
    setStatus('busy', 'busy');
    const started = performance.now();
    state.setAside = [];
    try {
      run = await dialogue.resolve(state, runOnce);
    } catch (error) {
      setStatus('broken', 'broken', String(error));
      throw error;
    }
    const name = dialogue.scriptFileName(state.name);
    const bytes = run.file(name);
    script = bytes === undefined ? null : { name, bytes, complete: run.exitCode === 0 };
    const ran = performance.now();
    // The animation first: its first frame goes on screen before the
    // console and the form are brought up to date (the rows and spans a
    // change touches can be many). The last complete animation stays until
    // the answers make a new one, said to be the last complete scene's.
    const complete = script !== null && script.complete;
    if (complete || player.script === null) await player.load(complete ? script.bytes : null);
    showAll();
    focusWaiting();
    $('animation-kept').textContent = !complete && player.script !== null ? t('lastComplete') : '';
    // For the benchmark and the tests: each replay to its script, and to
    // its first frame painted (no frame: the end of the replay).
    const painted = complete ? player.paintedAt : performance.now();
    performance.measure('korvex replay', { start: started, end: painted, detail: { script: ran - started } });
    showStatus();
    for (const listener of replayed) listener({ run, state, script });
    setTimeout(makeSpare, 0);
    // On a narrow screen the animation is below the reply line: a reply
    // that finishes the script brings it into view.
    if (wasWaiting && script && script.complete && matchMedia('(max-width: 900px)').matches) {
      $('animation').scrollIntoView({ block: 'start' });
    }
    keep();
  }

  // Changes asked by question ([id, text] each, ids of questions.js), as the
  // pictures ask them: each goes in as the answer to korvex's own question,
  // and a question the change brings (the coordinate file's name after a No
  // to the straight line) gets its answer when it comes. `added` (name and
  // bytes each) joins the folder first, as Add files would.
  // `options.group`: the changes of one gesture (a drag) carry the same
  // group, and are one step of undo while the group stays the same.
  async function changeByQuestion(changes, added = [], options = {}) {
    const encoded = [];
    for (const [id, text] of changes) {
      const bytes = encodeOrSay(text, $('reply-error'));
      if (bytes === null) return;
      encoded.push([id, bytes]);
    }
    await replays;
    step(options.group === undefined ? null : options.group);
    for (const [name, bytes] of added) {
      files.folder.set(name, bytes);
      if (saving) store.put(`file:${name}`, bytes);
    }
    if (added.length > 0) showFiles();
    const later = dialogue.changeByQuestion(state, run, encoded);
    await replay();
    for (let bytes; later.length > 0 && (bytes = dialogue.nextAnswer(run, later)) !== null;) {
      state.answers.push(bytes);
      await replay();
    }
  }

  // Called after every replay has shown its run: listener({run, state, script}).
  const replayed = [];
  function onReplay(listener) { replayed.push(listener); }

  function showAll() {
    // The rows before the first changed piece's answer are as they were.
    showAnswers(Math.floor(showDialogue() / 2));
    showScript();
    showStatus();
  }

  function showStatus() {
    if (run.waiting) {
      setStatus('waiting', 'waiting');
    } else if (run.exitCode === 0 && script !== null) {
      setStatus('done', 'done', script.name);
    } else if (run.exitCode === 0) {
      // A word of help as the name: korvex answered it and wrote nothing.
      setStatus('answered', 'answered', state.name);
    } else {
      setStatus('ended', 'ended', run.exitCode, scene.endedAt(run));
    }
  }

  // --- The console ----------------------------------------------------------

  // The banner's colours: SGR sequences become spans, every other escape
  // sequence is dropped.
  const SGR = /\x1b\[([0-9;]*)([A-Za-z])/g;

  // What the console shows, piece by piece: the console's text before each
  // answer, the answer, and so on, then korvex's error stream. For each
  // piece shown, where its spans begin among the console's children and the
  // colours in force there; what the last replay showed (its console bytes,
  // where it read each answer, the answers, the errors), to find the first
  // piece a replay changes. A replay redraws the console from that piece on
  // only: a reply only adds spans, so that a screen reader announces the
  // new question and nothing else, and an edit late in a long dialogue
  // redraws its end only.
  let pieceStart = [];
  let pieceClasses = [];
  let shownRun = null;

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

  // Returns the first piece that changed (Infinity: none): the answers
  // before its answer are as the form shows them.
  function showDialogue() {
    const out = $('console');
    const from = Math.min(dialogue.firstChange(shownRun, run, state.answers), pieceStart.length);
    if (from < pieceStart.length) {
      const keep = pieceStart[from];
      while (out.childNodes.length > keep) out.lastChild.remove();
    }
    let classes = from < pieceClasses.length ? pieceClasses[from] : (pieceClasses.lastClasses || []);
    pieceStart.length = from;
    pieceClasses.length = from;
    if (from !== Infinity) {
      const pieces = piecesFrom(from);
      for (const piece of pieces) {
        pieceStart.push(out.childNodes.length);
        pieceClasses.push(classes);
        classes = renderPiece(piece, out, classes);
      }
      pieceClasses.lastClasses = classes;
    }
    shownRun = dialogue.transcript(run, state.answers);
    out.scrollTop = out.scrollHeight;
    const changed = from;

    const waiting = run.waiting;
    $('reply').disabled = !waiting;
    $('send').disabled = !waiting;
    const asked = scene.waiting(run);
    $('question-now').textContent = asked ? asked.short : '';
    $('gloss').textContent = asked && strings.current === 'en' ? questions.gloss(asked.id) : '';
    noteReply();
    $('end-input').textContent = t(state.inputEnded ? 'openInput' : 'endInput');
    return changed;
  }

  // --- Replies ----------------------------------------------------------------

  // The bytes of a typed text, or null with the refusal shown at `where`.
  function encodeOrSay(text, where) {
    const result = cp932.encode(text);
    if (result.bad) {
      const list = result.bad.map((c) => `"${c}" (U+${c.codePointAt(0).toString(16).toUpperCase().padStart(4, '0')})`);
      where.textContent = t('noCp932', list.join(', '));
      return null;
    }
    where.textContent = '';
    return result.bytes;
  }

  // What korvex will make of a reply being typed to question `asked` (as
  // scene.question gives it), said beside its field.
  function warningFor(asked, typed) {
    if (!asked || typed === '') return '';  // (and the encoder's table is made at the first reply)
    const bytes = cp932.encode(typed).bytes;
    if (!bytes) return '';
    const warning = dialogue.replyWarning(asked.kind, typed, bytes);
    return warning ? t(warning.key, warning.value) : '';
  }

  function noteReply() {
    const waiting = run !== null && run.waiting;
    $('reply-note').textContent = waiting ? warningFor(scene.waiting(run), $('reply').value) : '';
  }

  function send(texts) {
    const list = [];
    for (const text of texts) {
      const bytes = encodeOrSay(text, $('reply-error'));
      if (bytes === null) return null;
      list.push(bytes);
    }
    step();
    // A run waits only when it has taken every answer.
    state.answers.push(...list);
    $('reply').value = '';
    $('reply-note').textContent = '';
    return replay().then(() => { if (!$('reply').disabled) $('reply').focus(); });
  }

  // Enter while an input method is still converting belongs to it.
  const composing = (event) => event.isComposing || event.keyCode === 229;

  // --- The answers, as a form -----------------------------------------------

  // One row a question the run asked, in #answers, and the question it
  // waits at, in #answer-next: each with its own control, a pair of toggles
  // for a yes/no question, a field for the others. Rows are made once and
  // updated in place; a row's control is made anew only when its question
  // takes another kind of control. After a change made in the form, the
  // question the run then waits at takes the focus.
  let focusNext = false;

  // Whether the element holds typing not yet committed: Ctrl+Z there is the
  // field's own undo.
  function holdsTyping(element) {
    if (!element || !element.matches || !element.matches('input:not([type=range]):not([type=file])')) return false;
    return element.value !== (element.committed === undefined ? '' : element.committed);
  }

  function formRow(waiting) {
    const item = document.createElement('li');
    const question = document.createElement('div');
    question.className = 'question';
    question.lang = 'ja';
    const meaning = document.createElement('div');
    meaning.className = 'gloss';
    meaning.lang = 'en';
    const line = document.createElement('div');
    line.className = 'row';
    const note = document.createElement('div');
    note.className = 'note';
    const error = document.createElement('div');
    error.className = 'error';
    item.append(question, meaning, line, note, error);
    Object.assign(item, { question, meaning, line, note, error, waiting, control: null });
    return item;
  }

  // The answer of the row `item` is `bytes`: an edit of a taken answer
  // (the later ones pend) or the answer to the question the run waits at.
  function answerInRow(item, bytes) {
    const n = Number(item.dataset.n);
    if (!item.waiting && cp932.equal(bytes, state.answers[n])) return;  // Enter brings a change event as well
    if (item.waiting && (n !== state.answers.length || !run.waiting)) return;
    step();
    if (item.waiting) {
      state.answers.push(bytes);
    } else {
      dialogue.pendFrom(state, run, n + 1);
      state.answers[n] = bytes;
    }
    focusNext = true;
    replay();
  }

  // The control of a row for its kind: 'yesno', 'number' or 'text'.
  function makeControl(item, kind) {
    item.line.textContent = '';
    item.control = kind;
    item.field = null;
    item.toggles = null;
    if (kind === 'yesno') {
      const group = document.createElement('div');
      group.className = 'toggles';
      group.setAttribute('role', 'group');
      item.toggles = ['yes', 'no'].map((which) => {
        const button = document.createElement('button');
        button.type = 'button';
        button.className = `toggle ${which}`;
        button.dataset.answer = which;
        button.addEventListener('click', () => {
          // The toggle already pressed keeps the answer as it was typed.
          if (!item.waiting && form.pressed(state.answers[Number(item.dataset.n)]) === which) return;
          answerInRow(item, cp932.encode(which === 'no' ? 'N' : 'Y').bytes);
        });
        group.append(button);
        return button;
      });
      item.group = group;
      item.line.append(group);
    } else {
      const field = document.createElement('input');
      field.spellcheck = false;
      field.lang = 'ja';
      field.autocomplete = 'off';
      if (kind === 'number') field.inputMode = 'numeric';
      let inComposition = false;
      const commit = () => {
        if (inComposition) return;
        const bytes = encodeOrSay(field.value, item.error);
        if (bytes === null) return;
        if (item.waiting) {
          if (!run.waiting || Number(item.dataset.n) !== state.answers.length) return;
          field.value = '';
          item.note.textContent = '';
        } else {
          field.committed = field.value;
        }
        answerInRow(item, bytes);
      };
      field.addEventListener('compositionstart', () => { inComposition = true; });
      field.addEventListener('compositionend', () => { inComposition = false; });
      field.addEventListener('keydown', (event) => {
        if (event.key === 'Enter' && !composing(event)) { event.preventDefault(); commit(); }
      });
      // A taken answer is committed when its field is left as well; the
      // question that waits takes only an Enter, as the reply line does.
      if (!item.waiting) field.addEventListener('change', commit);
      field.addEventListener('input', () => {
        item.note.textContent = warningFor(item.asked, field.value);
      });
      item.field = field;
      item.line.append(field);
    }
    if (!item.waiting) {
      const remove = document.createElement('button');
      remove.type = 'button';
      remove.className = 'remove';
      remove.textContent = '×';
      remove.addEventListener('click', () => {
        const n = Number(item.dataset.n);
        step();
        dialogue.pendFrom(state, run, n + 1);
        state.answers.splice(n, 1);
        replay();
      });
      item.removeButton = remove;
      item.line.append(remove);
    }
  }

  // Puts question n of the run (and its answer, or none for the question
  // that waits) in the row, touching only what differs from what it shows.
  function fillRow(item, n, answer) {
    const asked = scene.question(run, n);
    const language = strings.current;
    if (item.shownQuestion === asked.text && item.shownAnswer === answer && item.shownLanguage === language &&
        item.dataset.n === String(n)) return;
    const kind = form.controlOf(asked);
    if (item.control !== kind) makeControl(item, kind);
    const short = asked.short;
    item.dataset.n = String(n);
    item.asked = asked;
    if (item.question.textContent !== short) item.question.textContent = short;
    item.meaning.textContent = language === 'en' ? questions.gloss(asked.id) : '';
    const label = t(item.waiting ? 'questionNow' : 'answerOf', n + 1, short.replace(/\n/g, ' '));
    if (kind === 'yesno') {
      const pressed = form.pressed(answer);
      for (const button of item.toggles) {
        button.textContent = t(button.dataset.answer === 'no' ? 'answerNo' : 'answerYes');
        button.setAttribute('aria-pressed', String(pressed === button.dataset.answer));
      }
      item.group.setAttribute('aria-label', label);
      item.note.textContent = '';
    } else {
      const field = item.field;
      const value = answer === undefined ? '' : cp932.decode(answer);
      // The field being typed in keeps what is typed there, and its caret.
      if (document.activeElement !== field && !item.waiting && field.value !== value) {
        field.value = value;
        item.error.textContent = '';
      }
      if (!item.waiting) field.committed = value;
      item.note.textContent = warningFor(asked, field.value);
      field.setAttribute('aria-label', label);
      const offered = kind === 'number' ? asked.default : null;
      field.placeholder = offered === null ? t('emptyDefault') : t('defaultIs', offered);
    }
    if (item.removeButton) {
      item.removeButton.title = t('removeAnswer');
      item.removeButton.setAttribute('aria-label', `${t('removeAnswer')} ${n + 1}`);
    }
    item.shownQuestion = asked.text;
    item.shownAnswer = answer;
    item.shownLanguage = language;
  }

  // `unchanged`: the rows before it show their question and answer as the
  // run has them (a replay after a late edit touches the last rows only).
  function showAnswers(unchanged = 0) {
    const list = $('answers');
    const taken = Math.min(run.asked.length, state.answers.length);
    while (list.children.length > taken) list.lastElementChild.remove();
    while (list.children.length < taken) list.append(formRow(false));
    const rows = list.children;
    for (let n = 0; n < taken; ++n) {
      const item = rows[n];
      if (n < unchanged && item.shownLanguage === strings.current && item.shownAnswer === state.answers[n]) continue;
      fillRow(item, n, state.answers[n]);
    }

    const next = $('answer-next');
    if (run.waiting && taken === run.asked.length) {
      let item = next.firstElementChild;
      if (!item) {
        item = formRow(true);
        next.append(item);
      }
      const was = item.dataset.n;
      next.start = taken + 1;
      fillRow(item, taken, undefined);
      if (was !== item.dataset.n && document.activeElement !== item.field) {
        if (item.field) item.field.value = '';
        item.error.textContent = '';
      }
    } else {
      next.textContent = '';
    }
    showLeftOver(taken);
  }

  // After a change made in the form: the focus in the question the run
  // waits at, when it waits.
  function focusWaiting() {
    if (!focusNext) return;
    focusNext = false;
    const item = $('answer-next').firstElementChild;
    if (!item) return;
    const target = item.field || item.toggles[0];
    if (document.activeElement !== target) target.focus();
    item.scrollIntoView({ block: 'nearest' });
  }

  const kLeftOverShown = 40;

  // Answers waiting for their question to come again, those the last change
  // left without one (neither in the download), and the lines no question
  // took, folded into one.
  function showLeftOver(taken) {
    const list = $('left-over');
    list.textContent = '';
    const rows = state.pending.map((p) => ({ p, kind: 'pending' }))
      .concat(state.setAside.map((p) => ({ p, kind: 'set-aside' })));
    // The first ones only: a change early in a long dialogue can leave
    // hundreds; the rest are counted.
    for (const { p, kind } of rows.slice(0, kLeftOverShown)) {
      const item = document.createElement('li');
      item.className = `left-over ${kind}`;
      const question = document.createElement('div');
      question.className = 'question';
      const said = t(kind === 'pending' ? 'pending' : 'setAside');
      question.textContent = p.question ? `${said}:\n${p.question}` : said;
      const value = document.createElement('code');
      value.lang = 'ja';
      value.textContent = cp932.decode(p.bytes) || t('empty');
      const remove = document.createElement('button');
      remove.type = 'button';
      remove.textContent = '×';
      remove.title = t('forgetAnswer');
      remove.setAttribute('aria-label', `${t('forgetAnswer')}: ${value.textContent}`);
      remove.addEventListener('click', () => {
        if (state.pending.includes(p)) {
          step();
          // The next one may fit the question that waits.
          state.pending = state.pending.filter((other) => other !== p);
          replay();
        } else {
          state.setAside = state.setAside.filter((other) => other !== p);
          showLeftOver(taken);
        }
      });
      const line = document.createElement('div');
      line.className = 'row';
      line.append(value, remove);
      item.append(question, line);
      list.append(item);
    }
    if (rows.length > kLeftOverShown) {
      const item = document.createElement('li');
      item.className = 'left-over not-taken';
      item.textContent = t('leftOverMore', rows.length - kLeftOverShown);
      list.append(item);
    }
    const untaken = state.answers.length - taken + restLines;
    if (untaken > 0) {
      const item = document.createElement('li');
      item.className = 'left-over not-taken';
      item.textContent = t('notTaken', untaken);
      list.append(item);
    }
  }

  // --- The folder -----------------------------------------------------------

  function showFiles() {
    const list = $('files');
    list.textContent = '';
    for (const [name, bytes] of files.folder) {
      const item = document.createElement('li');
      const label = document.createElement('span');
      label.className = 'file-name';
      label.lang = 'ja';
      label.textContent = name;
      const size = document.createElement('span');
      size.textContent = ` (${t('bytes', bytes.length)}) `;
      item.append(label, size);
      const rename = document.createElement('button');
      rename.type = 'button';
      rename.textContent = t('rename');
      rename.setAttribute('aria-label', `${t('rename')}: ${name}`);
      rename.addEventListener('click', () => startRename(item, label, name));
      const remove = document.createElement('button');
      remove.type = 'button';
      remove.textContent = t('remove');
      remove.setAttribute('aria-label', `${t('remove')}: ${name}`);
      remove.addEventListener('click', () => {
        step();
        files.remove(name);
        if (saving) store.remove(`file:${name}`);
        showFiles();
        replay();
      });
      const save = document.createElement('button');
      save.type = 'button';
      save.textContent = t('download');
      save.setAttribute('aria-label', `${t('download')}: ${name}`);
      save.addEventListener('click', () => download(name, files.folder.get(name)));
      item.append(rename, remove, save);
      list.append(item);
    }
  }

  function startRename(item, label, name) {
    const field = document.createElement('input');
    field.value = name;
    field.lang = 'ja';
    field.spellcheck = false;
    field.committed = name;
    field.setAttribute('aria-label', t('renameTo', name));
    label.replaceWith(field);
    field.focus();
    field.select();
    let done = false;
    const finish = (take) => {
      if (done) return;
      done = true;
      const to = field.value;
      if (take && to !== name) {
        step();
        if (!files.rename(name, to)) {
          $('files-error').textContent = t('renameRefused', to);
          showFiles();
          return;
        }
        if (saving) {
          store.remove(`file:${name}`);
          store.put(`file:${to}`, files.folder.get(to));
        }
        $('files-error').textContent = '';
        showFiles();
        replay();
        return;
      }
      showFiles();
    };
    field.addEventListener('keydown', (event) => {
      if (composing(event)) return;
      if (event.key === 'Enter') { event.preventDefault(); finish(true); }
      if (event.key === 'Escape') finish(false);
    });
    field.addEventListener('blur', () => finish(true));
  }

  function say(where, refusals) {
    $(where).textContent = refusals.map((r) => t(r.key, ...r.args.map((a) => (strings.en[a] && typeof strings.en[a] === 'string' ? t(a) : a)))).join(' ');
  }

  async function addFiles(list) {
    await replays;
    step();
    const refused = await files.add(list);
    say('files-error', refused);
    if (saving) {
      for (const file of list) {
        if (files.folder.has(file.name)) store.put(`file:${file.name}`, files.folder.get(file.name));
      }
    }
    showFiles();
    replay();
  }

  function onDrop(box, take) {
    box.addEventListener('dragover', (event) => { event.preventDefault(); box.classList.add('over'); });
    box.addEventListener('dragleave', () => box.classList.remove('over'));
    box.addEventListener('drop', (event) => {
      event.preventDefault();
      box.classList.remove('over');
      take([...event.dataTransfer.files]);
    });
  }

  // --- The answers file -------------------------------------------------------

  // Takes what the dialogue can take, and counts the rest without holding
  // it: the head is read, the rest stays a part of the file on disk (kept
  // for the download), read a mebibyte at a time to count its lines.
  async function loadAnswers(file) {
    const refused = files.answersTooLarge(file);
    say('answers-error', refused ? [refused] : []);
    if (refused) return;
    let head = new Uint8Array(await file.slice(0, kAnswersHead).arrayBuffer());
    if (head.length < file.size) {
      // Up to the last whole line of the head.
      const last = head.lastIndexOf(10);
      if (last >= 0) head = head.subarray(0, last + 1);
    }
    const read = dialogue.readAnswersFile(head, kMostAnswers);
    let lines = 0;
    let ended = read.ended;
    let from = read.rest;
    let last = -1;
    const restAt = read.rest;
    while (!ended && from < file.size) {
      const piece = dialogue.countLines(new Uint8Array(await file.slice(from, from + kAnswersHead).arrayBuffer()));
      lines += piece.ends;
      if (piece.last >= 0) last = piece.last;
      ended = piece.ended;
      from += kAnswersHead;
    }
    if (last >= 0 && last !== 10) ++lines;
    await replays;
    step();
    state.answers = read.answers;
    state.pending = [];
    state.inputEnded = read.ended;
    rest = restAt < file.size ? file.slice(restAt) : null;
    restLines = lines;
    replay();
  }

  function downloadAnswers() {
    // The answers, those not taken too, and the lines of a loaded file
    // beyond them, as they were; the end of the file is the end of the
    // input.
    const base = state.name.replace(/\.[^.]*$/, '') || 'korvex';
    const parts = [dialogue.joinedAnswers(state.answers)];
    if (rest !== null) parts.push(rest);
    download(`${base}-answers.txt`, new Blob(parts));
  }

  // --- The script -----------------------------------------------------------

  let scriptShown = null;

  function showScript() {
    const button = $('download-script');
    const text = $('script');
    const said = $('script-state');
    button.disabled = script === null;
    said.className = '';
    if (script === null) {
      text.textContent = '';
      scriptShown = null;
      scriptLines = null;
      said.textContent = t(run.waiting ? 'scriptGoing' : 'noScript');
      button.textContent = t('downloadScript');
      return;
    }
    if (scriptShown === null || !cp932.equal(scriptShown, script.bytes)) {
      scriptShown = script.bytes;
      scriptLines = null;
      scriptLine = 0;
      // Drawn when the script view is open, after the first frame.
      if ($('script-details').open) setTimeout(drawScript, 0);
    }
    button.textContent = t('downloadNamed', script.name);
    if (script.complete) {
      said.textContent = t('complete', script.bytes.length);
      said.className = 'good';
      text.classList.remove('incomplete');
    } else {
      said.textContent = t(run.waiting ? 'incompleteWaiting' : 'incompleteEnded', script.bytes.length);
      said.className = 'error';
      text.classList.add('incomplete');
    }
  }

  // The script view: one span a line, none of them focusable; the view
  // itself takes the focus, and a click on a line or the arrow keys there
  // show the frame that line belongs to.
  let scriptLines = null;  // the spans of the lines drawn, or null
  let scriptLine = 0;      // the line the keys move from, 1 for the first

  function drawScript() {
    const text = $('script');
    if (scriptShown === null || scriptLines !== null || !$('script-details').open) return;
    const lines = cp932.decode(scriptShown).replace(/\r/g, '').split('\n');
    if (lines[lines.length - 1] === '') lines.pop();
    const all = document.createDocumentFragment();
    scriptLines = lines.map((line) => {
      const span = document.createElement('span');
      span.className = 'line';
      span.textContent = line + '\n';
      all.append(span);
      return span;
    });
    text.textContent = '';
    text.append(all);
    if (scriptLine > 0) markLine(scriptLine);
  }

  // Whether the script shown is the one the animation plays.
  function scriptPlays() {
    return script !== null && script.complete && player.script !== null && cp932.equal(player.script, script.bytes);
  }

  function markLine(line) {
    if (scriptLines === null || line < 1 || line > scriptLines.length) return;
    if (scriptLine > 0 && scriptLines[scriptLine - 1]) scriptLines[scriptLine - 1].classList.remove('current');
    scriptLine = line;
    const span = scriptLines[line - 1];
    span.classList.add('current');
    span.scrollIntoView({ block: 'nearest' });
  }

  function jumpToLine(line) {
    markLine(line);
    if (!scriptPlays()) return;
    player.pause();
    player.show(player.frameOfLine(line));
  }

  function wireScript() {
    const text = $('script');
    $('script-details').addEventListener('toggle', drawScript);
    text.addEventListener('click', (event) => {
      const span = event.target.closest && event.target.closest('.line');
      if (span && scriptLines !== null) jumpToLine(scriptLines.indexOf(span) + 1);
    });
    text.addEventListener('keydown', (event) => {
      if (scriptLines === null || event.ctrlKey || event.metaKey || event.altKey) return;
      const page = Math.max(1, Math.floor(text.clientHeight / 18));
      const moves = { ArrowDown: 1, ArrowUp: -1, PageDown: page, PageUp: -page, Home: -Infinity, End: Infinity };
      let line = scriptLine;
      if (event.key in moves) {
        line = Math.max(1, Math.min(scriptLines.length, (line || 0) + moves[event.key]));
      } else if (event.key !== 'Enter' && event.key !== ' ') {
        return;
      }
      event.preventDefault();
      if (line > 0) jumpToLine(line);
    });
  }

  function download(name, data) {
    const url = URL.createObjectURL(data instanceof Blob ? data : new Blob([data], { type: 'application/octet-stream' }));
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  // --- Pictures ---------------------------------------------------------------

  const pictureKinds = ['background', 'pieces'];

  function showPictureNames() {
    pictureKinds.forEach((name, kind) => {
      const label = $(`${name}-name`);
      label.textContent = pictureNames[kind] === null ? t('placeholder') : pictureNames[kind];
      label.lang = pictureNames[kind] === null ? strings.current : 'ja';
    });
  }

  async function choosePicture(kind, file, keepIt = true) {
    $('picture-error').textContent = '';
    const picture = await files.readPicture(file);
    if (picture.refused) {
      say('picture-error', [picture.refused]);
      return;
    }
    pictureNames[kind] = file.name;
    showPictureNames();
    if (keepIt && saving) store.put(`picture:${kind}`, { name: file.name, blob: file });
    await player.setPicture(kind, picture.rgba);
  }

  async function clearPicture(kind) {
    pictureNames[kind] = null;
    showPictureNames();
    if (saving) store.remove(`picture:${kind}`);
    await player.setPicture(kind, null);
  }

  // --- Undo and redo --------------------------------------------------------

  function snapshot() {
    return undo.snapshot(state, files.folder, { rest, restLines });
  }

  // One step of undo, taken before a change of the answers, the files or
  // the name; `group` names a gesture whose changes make one step.
  function step(group = null) {
    undo.record(steps, snapshot(), group);
    showUndo();
  }

  function showUndo() {
    $('undo').disabled = !undo.canUndo(steps);
    $('redo').disabled = !undo.canRedo(steps);
  }

  // Back (-1) or forward (1) one step: the answers, the files and the name
  // as they were, and the dialogue replayed with them.
  async function travel(direction) {
    await replays;
    const now = snapshot();
    const to = direction < 0 ? undo.back(steps, now) : undo.forward(steps, now);
    showUndo();
    if (to === null) return;
    state.answers = to.answers.slice();
    state.pending = to.pending.slice();
    state.name = to.name;
    state.inputEnded = to.inputEnded;
    ({ rest, restLines } = to.extra);
    const before = new Map(files.folder);
    files.folder.clear();
    for (const [name, bytes] of to.folder) files.folder.set(name, bytes);
    if (saving) {
      for (const name of before.keys()) if (!files.folder.has(name)) store.remove(`file:${name}`);
      for (const [name, bytes] of files.folder) if (before.get(name) !== bytes) store.put(`file:${name}`, bytes);
    }
    $('name').value = state.name;
    $('name').committed = state.name;
    showFiles();
    await replay();
  }

  // Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y (Cmd on a Mac) anywhere on the page,
  // except in a field that holds typing not yet committed: there they are
  // the field's own.
  function onUndoKey(event) {
    if (!(event.ctrlKey || event.metaKey) || event.altKey) return;
    const key = event.key.toLowerCase();
    const direction = key === 'z' ? (event.shiftKey ? 1 : -1) : key === 'y' ? 1 : 0;
    if (direction === 0 || holdsTyping(event.target)) return;
    event.preventDefault();
    travel(direction);
  }

  // --- Keeping ----------------------------------------------------------------

  // The answers and the name, after every replay; files and pictures are
  // kept as they come.
  function keep() {
    if (!saving) return;
    store.put('answers', {
      answers: state.answers,
      name: state.name,
      inputEnded: state.inputEnded,
      rest,
      restLines,
    });
  }

  async function restore() {
    saving = await store.open();
    if (!saving) {
      $('kept').textContent = t('notSaved');
      return;
    }
    const kept = await store.all();
    let any = false;
    const answers = kept.get('answers');
    if (answers) {
      state.answers = answers.answers;
      state.inputEnded = answers.inputEnded;
      if (dialogue.checkScriptName(answers.name).bytes) state.name = answers.name;
      rest = answers.rest || null;
      restLines = answers.restLines || 0;
      any = state.answers.length > 0 || state.name !== 'SCENE1';
    }
    for (const [key, value] of kept) {
      if (key.startsWith('file:')) {
        files.folder.set(key.slice(5), value);
        any = true;
      } else if (key.startsWith('picture:')) {
        const file = new File([value.blob], value.name);
        await choosePicture(Number(key.slice(8)), file, false);
        any = true;
      }
    }
    if (any) $('kept').textContent = t('restored');
  }

  async function startEmpty() {
    await replays;
    step();
    if (saving) await store.clear();
    Object.assign(state, dialogue.create());
    rest = null;
    restLines = 0;
    files.folder.clear();
    for (const kind of [0, 1]) if (pictureNames[kind] !== null) await clearPicture(kind);
    $('name').value = state.name;
    $('name').committed = state.name;
    for (const id of ['kept', 'reply-error', 'answers-error', 'files-error', 'picture-error']) $(id).textContent = '';
    showFiles();
    await player.load(null);  // the last animation too
    await replay();
    $('reply').focus();
  }

  // --- The controls -----------------------------------------------------------

  function wire() {
    for (const code of ['ja', 'en']) {
      $(`language-${code}`).addEventListener('click', () => {
        try { localStorage.setItem(kLanguageKey, code); } catch (e) { /* kept for this visit only */ }
        chooseLanguage(code);
      });
    }

    let replyComposing = false;
    const reply = $('reply');
    reply.addEventListener('compositionstart', () => { replyComposing = true; });
    reply.addEventListener('compositionend', () => { replyComposing = false; });
    reply.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter') return;
      if (composing(event)) return;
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
      const sent = send(lines);
      if (sent) sent.then(() => { $('reply-note').textContent = t('pasted', lines.length); });
    });

    $('end-input').addEventListener('click', () => {
      step();
      state.inputEnded = !state.inputEnded;
      state.pending = [];  // the input ends after the answers taken
      replay();
    });

    $('start-again').addEventListener('click', () => {
      step();
      state.answers = [];
      state.pending = [];
      state.inputEnded = false;
      rest = null;
      restLines = 0;
      $('reply-error').textContent = '';
      replay().then(() => $('reply').focus());
    });

    $('start-empty').addEventListener('click', startEmpty);
    $('undo').addEventListener('click', () => travel(-1));
    $('redo').addEventListener('click', () => travel(1));
    document.addEventListener('keydown', onUndoKey);
    wireScript();

    $('name').addEventListener('change', () => {
      const field = $('name');
      const checked = dialogue.checkScriptName(field.value);
      if (checked.why) {
        const why = checked.why === 'noCp932' ? t('noCp932', checked.arg.join(', ')) : t(checked.why, checked.arg);
        const refused = field.value;
        field.value = state.name;  // the last good one
        setStatus('refused', 'nameRefused', refused, why);
        return;
      }
      step();
      state.name = field.value;
      field.committed = state.name;
      replay();
    });

    $('download-answers').addEventListener('click', downloadAnswers);

    $('load-answers').addEventListener('change', (event) => {
      const file = event.target.files[0];
      event.target.value = '';
      if (file) loadAnswers(file);
    });

    $('add-files').addEventListener('change', (event) => {
      const list = [...event.target.files];
      event.target.value = '';
      addFiles(list);
    });
    onDrop($('file-drop'), addFiles);

    $('download-script').addEventListener('click', () => {
      if (script) download(script.name, script.bytes);
    });

    pictureKinds.forEach((name, kind) => {
      $(`${name}-file`).addEventListener('change', (event) => {
        const file = event.target.files[0];
        event.target.value = '';
        if (file) choosePicture(kind, file);
      });
      $(`${name}-clear`).addEventListener('click', () => clearPicture(kind));
      onDrop($(`${name}-drop`), (list) => { if (list[0]) choosePicture(kind, list[0]); });
    });
  }

  async function start() {
    let language = null;
    try { language = localStorage.getItem(kLanguageKey); } catch (e) { /* none kept */ }
    chooseLanguage(language === 'ja' || language === 'en' ? language : strings.pick(navigator.languages));
    wire();
    await restore();
    $('name').value = state.name;
    $('name').committed = state.name;
    showFiles();
    await replay();
    $('reply').focus();
  }

  start();
  return { changeByQuestion, onReplay, current: () => ({ run, state, script }) };
})();
