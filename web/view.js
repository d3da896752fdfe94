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
    for (const id of ['gloss', 'reply-note', 'reply-error', 'status', 'script-state', 'kept',
                      'files', 'left-over', 'answers-error', 'files-error', 'picture-error']) {
      $(id).lang = language;
    }
    $('gloss').lang = 'en';
    if (run !== null) showAll();
    player.retell();
    if (typeof pointing === 'object') pointing.retell();
    showPictureNames();
  }

  // --- Running the dialogue -------------------------------------------------

  async function runOnce(answers) {
    return dialogue.runKorvex(await createKorvex(), {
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
    showAll();
    const ran = performance.now();
    await player.load(script && script.complete ? script.bytes : null);
    // For the benchmark and the tests: each replay to its script, and to
    // its first frame painted (no frame: the end of the replay).
    const painted = script && script.complete ? player.paintedAt : performance.now();
    performance.measure('korvex replay', { start: started, end: painted, detail: { script: ran - started } });
    showStatus();
    for (const listener of replayed) listener({ run, state, script });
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
  async function changeByQuestion(changes, added = []) {
    const encoded = [];
    for (const [id, text] of changes) {
      const bytes = encodeOrSay(text, $('reply-error'));
      if (bytes === null) return;
      encoded.push([id, bytes]);
    }
    await replays;
    for (const [name, bytes] of added) {
      files.folder.set(name, bytes);
      if (saving) store.put(`file:${name}`, bytes);
    }
    if (added.length > 0) showFiles();
    const later = scene.change(state, run, encoded);
    await replay();
    for (let bytes; later.length > 0 && (bytes = scene.nextAnswer(run, later)) !== null;) {
      state.answers.push(bytes);
      await replay();
    }
  }

  // Called after every replay has shown its run: listener({run, state, script}).
  const replayed = [];
  function onReplay(listener) { replayed.push(listener); }

  function showAll() {
    showDialogue();
    showAnswers();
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
      const lines = dialogue.stripEscapes(cp932.decode(run.console)).replace(/\r/g, '').split('\n')
        .filter((line) => line.trim() !== '');
      setStatus('ended', 'ended', run.exitCode, lines[lines.length - 1] || '');
    }
  }

  // --- The console ----------------------------------------------------------

  // The banner's colours: SGR sequences become spans, every other escape
  // sequence is dropped.
  const SGR = /\x1b\[([0-9;]*)([A-Za-z])/g;

  // What the console shows, piece by piece, and the colours in force after
  // the last: a replay that only adds to the console only adds spans, so
  // that a screen reader announces the new question and nothing else.
  let shown = [];
  let shownClasses = [];

  function renderPieces(pieces, into, classes) {
    const add = (text, extra) => {
      if (text === '') return;
      const span = document.createElement('span');
      const all = extra ? classes.concat(extra) : classes;
      if (all.length > 0) span.className = all.join(' ');
      span.textContent = text;
      into.append(span);
    };
    for (const piece of pieces) {
      if (piece.reply !== undefined) { add(piece.reply, [piece.kind || 'reply']); continue; }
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
    }
    return classes;
  }

  function showDialogue() {
    // A console shows each reply where it was typed; the tool's own output
    // does not hold them, so they go in at the places where they were read.
    const pieces = [];
    let from = 0;
    run.asked.forEach((at, n) => {
      pieces.push({ text: cp932.decode(run.console.subarray(from, at)) });
      pieces.push({ reply: cp932.decode(state.answers[n] || new Uint8Array(0)) + '\n' });
      from = at;
    });
    pieces.push({ text: cp932.decode(run.console.subarray(from)) });
    // What korvex says of a failure on its error stream (which file, and
    // why) comes after its last console line, as on a terminal.
    if (run.errors.length > 0) pieces.push({ reply: cp932.decode(run.errors), kind: 'errors' });

    const out = $('console');
    const key = (piece) => (piece.reply !== undefined ? `r${piece.kind || ''}:${piece.reply}` : `t:${piece.text}`);
    // A reply adds to the console; anything else draws it anew.
    let same = 0;
    while (same < shown.length && same < pieces.length && key(shown[same]) === key(pieces[same])) ++same;
    if (same < shown.length) {
      out.textContent = '';
      shownClasses = renderPieces(pieces, out, []);
    } else {
      shownClasses = renderPieces(pieces.slice(same), out, shownClasses);
    }
    shown = pieces;
    out.scrollTop = out.scrollHeight;

    const waiting = run.waiting;
    $('reply').disabled = !waiting;
    $('send').disabled = !waiting;
    const row = waiting ? waitingRow() : null;
    $('question-now').textContent = waiting
      ? dialogue.shortQuestion(dialogue.questionText(run, run.asked.length)) : '';
    $('gloss').textContent = row && strings.current === 'en' ? gloss(row) : '';
    noteReply();
    $('end-input').textContent = t(state.inputEnded ? 'openInput' : 'endInput');
  }

  function waitingRow() {
    return questions.find(dialogue.questionText(run, run.asked.length));
  }

  function gloss(row) {
    const empty = row.kind === 'number' ? `; empty takes ${row.default}` : row.kind === 'yesno' ? '; empty is a yes' : '';
    return `${row.en}; ${row.checks}${empty}`;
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

  // What korvex will make of a reply being typed, said beside its field.
  function warningFor(row, typed) {
    if (!row || typed === '') return '';  // (and the encoder's table is made at the first reply)
    const bytes = cp932.encode(typed).bytes;
    if (!bytes) return '';
    const warning = dialogue.replyWarning(row.kind, typed, bytes);
    return warning ? t(warning.key, warning.value) : '';
  }

  function noteReply() {
    const waiting = run !== null && run.waiting;
    $('reply-note').textContent = waiting ? warningFor(waitingRow(), $('reply').value) : '';
  }

  function send(texts) {
    const list = [];
    for (const text of texts) {
      const bytes = encodeOrSay(text, $('reply-error'));
      if (bytes === null) return null;
      list.push(bytes);
    }
    // A run waits only when it has taken every answer.
    state.answers.push(...list);
    $('reply').value = '';
    $('reply-note').textContent = '';
    return replay().then(() => { if (!$('reply').disabled) $('reply').focus(); });
  }

  // Enter while an input method is still converting belongs to it.
  const composing = (event) => event.isComposing || event.keyCode === 229;

  // --- The answers ----------------------------------------------------------

  // One row of the answers list, made once and updated in place.
  function answerRow() {
    const item = document.createElement('li');
    const question = document.createElement('div');
    question.className = 'question';
    question.lang = 'ja';
    const meaning = document.createElement('div');
    meaning.className = 'gloss';
    meaning.lang = 'en';
    const field = document.createElement('input');
    field.spellcheck = false;
    field.lang = 'ja';
    const note = document.createElement('div');
    note.className = 'note';
    const error = document.createElement('div');
    error.className = 'error';
    const remove = document.createElement('button');
    remove.type = 'button';
    remove.textContent = '×';
    const n = () => Number(item.dataset.n);
    let inComposition = false;
    const commit = () => {
      if (inComposition) return;
      const bytes = encodeOrSay(field.value, error);
      if (bytes === null) return;
      if (cp932.equal(bytes, state.answers[n()])) return;  // Enter brings a change event as well
      dialogue.pendFrom(state, run, n() + 1);
      state.answers[n()] = bytes;
      replay();
    };
    field.addEventListener('compositionstart', () => { inComposition = true; });
    field.addEventListener('compositionend', () => { inComposition = false; });
    field.addEventListener('keydown', (event) => {
      if (event.key === 'Enter' && !composing(event)) commit();
    });
    field.addEventListener('change', commit);
    field.addEventListener('input', () => {
      note.textContent = warningFor(item.row, field.value);
    });
    remove.addEventListener('click', () => {
      dialogue.pendFrom(state, run, n() + 1);
      state.answers.splice(n(), 1);
      replay();
    });
    const line = document.createElement('div');
    line.className = 'row';
    line.append(field, remove);
    item.append(question, meaning, line, note, error);
    Object.assign(item, { question, meaning, field, removeButton: remove, note, error });
    return item;
  }

  function showAnswers() {
    const list = $('answers');
    const taken = Math.min(run.asked.length, state.answers.length);
    while (list.children.length > taken) list.lastElementChild.remove();
    while (list.children.length < taken) list.append(answerRow());
    for (let n = 0; n < taken; ++n) {
      const item = list.children[n];
      const question = dialogue.questionText(run, n);
      const short = dialogue.shortQuestion(question);
      const row = questions.find(question);
      item.dataset.n = String(n);
      item.row = row;
      if (item.question.textContent !== short) item.question.textContent = short;
      item.meaning.textContent = row && strings.current === 'en' ? gloss(row) : '';
      const value = cp932.decode(state.answers[n]);
      // The field being typed in keeps what is typed there.
      if (document.activeElement !== item.field && item.field.value !== value) {
        item.field.value = value;
        item.error.textContent = '';
      }
      item.note.textContent = warningFor(row, item.field.value);
      item.field.setAttribute('aria-label', t('answerOf', n + 1, short.replace(/\n/g, ' ')));
      item.field.placeholder = t('emptyDefault');
      item.removeButton.title = t('removeAnswer');
      item.removeButton.setAttribute('aria-label', `${t('removeAnswer')} ${n + 1}`);
    }
    showLeftOver(taken);
  }

  // Answers waiting for their question to come again, those the last change
  // left without one (neither in the download), and the lines no question
  // took, folded into one.
  function showLeftOver(taken) {
    const list = $('left-over');
    list.textContent = '';
    const rows = state.pending.map((p) => ({ p, kind: 'pending' }))
      .concat(state.setAside.map((p) => ({ p, kind: 'set-aside' })));
    for (const { p, kind } of rows) {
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
      said.textContent = t(run.waiting ? 'scriptGoing' : 'noScript');
      button.textContent = t('downloadScript');
      return;
    }
    if (scriptShown === null || !cp932.equal(scriptShown, script.bytes)) {
      text.textContent = cp932.decode(script.bytes).replace(/\r/g, '');
      scriptShown = script.bytes;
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
    if (saving) await store.clear();
    Object.assign(state, dialogue.create());
    rest = null;
    restLines = 0;
    files.folder.clear();
    for (const kind of [0, 1]) if (pictureNames[kind] !== null) await clearPicture(kind);
    $('name').value = state.name;
    for (const id of ['kept', 'reply-error', 'answers-error', 'files-error', 'picture-error']) $(id).textContent = '';
    showFiles();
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
      state.inputEnded = !state.inputEnded;
      state.pending = [];  // the input ends after the answers taken
      replay();
    });

    $('start-again').addEventListener('click', () => {
      state.answers = [];
      state.pending = [];
      state.inputEnded = false;
      rest = null;
      restLines = 0;
      $('reply-error').textContent = '';
      replay().then(() => $('reply').focus());
    });

    $('start-empty').addEventListener('click', startEmpty);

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
      state.name = field.value;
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
    showFiles();
    await replay();
    $('reply').focus();
  }

  start();
  return { changeByQuestion, onReplay, current: () => ({ run, state, script }) };
})();
