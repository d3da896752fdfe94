// view.js -- what the page shows and what its controls do: the console and
// the reply line, the list of answers, the files, the script, each derived
// from the answers of dialogue.js and the last run of korvex.
'use strict';

const view = (() => {
  const $ = (id) => document.getElementById(id);
  const state = dialogue.create();
  let run = null;      // the last run, as dialogue.runKorvex reports it
  let script = null;   // {name, bytes, complete}
  let replays = Promise.resolve();

  async function runOnce(answers) {
    return dialogue.runKorvex(await createKorvex(), {
      name: state.name,
      answers,
      files: files.folder,
      atEnd: state.inputEnded ? 'eof' : 'wait',
    });
  }

  // Runs the dialogue from the start with the current answers and shows
  // what came of it. One replay at a time: each takes the answers as the one
  // before left them.
  function replay() {
    const next = replays.then(replayNow);
    replays = next.catch(() => {});
    return next;
  }

  function setState(name) { $('status').dataset.state = name; }

  async function replayNow() {
    setState('busy');
    const started = performance.now();
    state.setAside = [];
    try {
      run = await dialogue.resolve(state, runOnce);
    } catch (error) {
      $('status').textContent = `The page could not run korvex: ${error}`;
      setState('broken');
      throw error;
    }
    const name = dialogue.scriptFileName(state.name);
    const bytes = run.file(name);
    script = bytes === undefined ? null : { name, bytes, complete: run.exitCode === 0 };
    showDialogue();
    showAnswers();
    const ran = performance.now();
    showScript();
    await player.load(script && script.complete ? script.bytes : null);
    // For the benchmark and the tests: each replay to its script, and to
    // its first frame painted (no frame: the end of the replay).
    const painted = script && script.complete ? player.paintedAt : performance.now();
    performance.measure('korvex replay', { start: started, end: painted, detail: { script: ran - started } });
    setState(run.waiting ? 'waiting' : run.exitCode === 0 ? 'done' : 'ended');
  }

  // --- The console ----------------------------------------------------------

  // The banner's colours: SGR sequences become spans, every other escape
  // sequence is dropped.
  const SGR = /\x1b\[([0-9;]*)([A-Za-z])/g;

  function renderConsole(pieces, into) {
    into.textContent = '';
    let classes = [];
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
          else if (code === 1) classes.push('bold');
          else if (code === 5) classes.push('blink');
          else if (code >= 30 && code <= 37) classes = classes.filter((c) => !c.startsWith('fg')).concat('fg' + (code - 30));
          else if (code >= 40 && code <= 47) classes = classes.filter((c) => !c.startsWith('bg')).concat('bg' + (code - 40));
        }
      }
      add(text.slice(at));
    }
  }

  function showDialogue() {
    // A console shows each reply where it was typed; the tool's own output
    // does not hold them, so they go in at the places where they were read.
    const pieces = [];
    let from = 0;
    run.asked.forEach((at, n) => {
      pieces.push({ text: cp932.decode(run.console.subarray(from, at)) });
      pieces.push({ reply: cp932.decode(state.answers[n]) + '\n' });
      from = at;
    });
    pieces.push({ text: cp932.decode(run.console.subarray(from)) });
    // What korvex says of a failure on its error stream (which file, and
    // why) comes after its last console line, as on a terminal.
    if (run.errors.length > 0) pieces.push({ reply: cp932.decode(run.errors), kind: 'errors' });
    const out = $('console');
    renderConsole(pieces, out);
    out.scrollTop = out.scrollHeight;

    const status = $('status');
    const form = $('reply-form');
    if (run.waiting) {
      status.textContent = 'Waiting for the reply to the question above.';
      form.classList.remove('off');
      $('reply').disabled = false;
    } else {
      $('reply').disabled = true;
      form.classList.add('off');
      if (run.exitCode === 0) {
        status.textContent = `Done: ${dialogue.scriptFileName(state.name)} is complete (exit code 0).`;
      } else {
        const lines = dialogue.stripEscapes(cp932.decode(run.console)).replace(/\r/g, '').split('\n')
          .filter((line) => line.trim() !== '');
        status.textContent = `Ended early with exit code ${run.exitCode}: ${lines[lines.length - 1] || ''}`;
      }
    }
    $('end-input').textContent = state.inputEnded ? 'Open the input again' : 'End the input here';
  }

  // --- The answers ----------------------------------------------------------

  // The bytes of a typed text, or null with the message shown at `where`.
  function encodeOrSay(text, where) {
    const result = cp932.encode(text);
    if (result.bad) {
      where.textContent = `cp932, the code korvex speaks, has no ${result.bad.map((c) => `"${c}" (U+${c.codePointAt(0).toString(16).toUpperCase().padStart(4, '0')})`).join(', ')}; please type ${result.bad.length === 1 ? 'it' : 'them'} another way.`;
      return null;
    }
    where.textContent = '';
    return result.bytes;
  }

  function showAnswers() {
    const list = $('answers');
    list.textContent = '';
    const taken = run.asked.length;
    state.answers.forEach((answer, n) => {
      const item = document.createElement('li');
      const question = document.createElement('div');
      question.className = 'question';
      question.textContent = n < taken ? dialogue.shortQuestion(dialogue.questionText(run, n))
        : 'not taken: the run ended before it';
      if (n >= taken) item.className = 'left-over set-aside';
      const field = document.createElement('input');
      field.value = cp932.decode(answer);
      field.spellcheck = false;
      field.setAttribute('aria-label', `Answer ${n + 1}`);
      field.placeholder = '(empty: the default)';
      const error = document.createElement('div');
      error.className = 'error';
      const commit = () => {
        const bytes = encodeOrSay(field.value, error);
        if (bytes === null) return;
        if (bytes.length === answer.length && bytes.every((b, i) => b === answer[i])) return;
        answer = bytes;  // Enter brings a change event as well: one replay
        dialogue.pendFrom(state, run, n + 1);
        state.answers[n] = bytes;
        replay();
      };
      field.addEventListener('keydown', (event) => { if (event.key === 'Enter') commit(); });
      field.addEventListener('change', commit);
      const remove = document.createElement('button');
      remove.type = 'button';
      remove.textContent = '×';
      remove.title = 'Remove this answer';
      remove.addEventListener('click', () => {
        dialogue.pendFrom(state, run, n + 1);
        state.answers.splice(n, 1);
        replay();
      });
      const line = document.createElement('div');
      line.className = 'row';
      line.append(field, remove);
      item.append(question, line, error);
      list.append(item);
    });
    // Answers waiting for their question to come again, and those the last
    // change left without one; neither is in the download.
    const rest = state.pending.map((p) => ({ p, kind: 'pending', said: 'kept until its question comes again' }))
      .concat(state.setAside.map((p) => ({ p, kind: 'set-aside', said: 'set aside: its question no longer comes' })));
    for (const { p, kind, said } of rest) {
      const item = document.createElement('li');
      item.className = `left-over ${kind}`;
      const question = document.createElement('div');
      question.className = 'question';
      question.textContent = p.question ? `${said}:\n${p.question}` : said;
      const value = document.createElement('code');
      value.textContent = cp932.decode(p.bytes) || '(empty)';
      const remove = document.createElement('button');
      remove.type = 'button';
      remove.textContent = '×';
      remove.title = 'Forget this answer';
      remove.addEventListener('click', () => {
        if (state.pending.includes(p)) {
          // The next one may fit the question that waits.
          state.pending = state.pending.filter((other) => other !== p);
          replay();
        } else {
          state.setAside = state.setAside.filter((other) => other !== p);
          showAnswers();
        }
      });
      const line = document.createElement('div');
      line.className = 'row';
      line.append(value, remove);
      item.append(question, line);
      list.append(item);
    }
  }

  // --- The folder -----------------------------------------------------------

  function showFiles() {
    const list = $('files');
    list.textContent = '';
    for (const [name, bytes] of files.folder) {
      const item = document.createElement('li');
      item.textContent = `${name} (${bytes.length} bytes) `;
      if (!/^[\x20-\x7e]+$/.test(name)) {
        // The typed name reaches the folder as cp932 bytes, which the
        // page's folder does not take for this name.
        const warning = document.createElement('span');
        warning.className = 'error';
        warning.textContent = 'only a name in ASCII can be typed to open it here; rename the file ';
        item.append(warning);
      }
      const remove = document.createElement('button');
      remove.type = 'button';
      remove.textContent = 'Remove';
      remove.addEventListener('click', () => { files.remove(name); showFiles(); replay(); });
      item.append(remove);
      list.append(item);
    }
  }

  async function addFiles(list) {
    await files.add(list);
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

  // --- The script -----------------------------------------------------------

  function showScript() {
    const button = $('download-script');
    const text = $('script');
    const said = $('script-state');
    button.disabled = script === null;
    if (script === null) {
      text.textContent = '';
      said.className = '';
      said.textContent = run.waiting
        ? 'The script is written as the dialogue goes and put in place when it ends.'
        : 'No script file.';
      return;
    }
    text.textContent = cp932.decode(script.bytes).replace(/\r/g, '');
    button.textContent = `Download ${script.name}`;
    if (script.complete) {
      said.textContent = `${script.bytes.length} bytes, complete.`;
      said.className = 'good';
      text.classList.remove('incomplete');
    } else {
      said.textContent = run.waiting
        ? `Incomplete: ${script.bytes.length} bytes so far; the dialogue is not finished.`
        : `Incomplete: ${script.bytes.length} bytes, as far as the run got before it ended.`;
      said.className = 'error';
      text.classList.add('incomplete');
    }
  }

  function download(name, bytes) {
    const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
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

  async function choosePicture(kind, file) {
    const error = $('picture-error');
    error.textContent = '';
    const picture = await files.readPicture(file);
    if (picture.error) {
      error.textContent = picture.error;
      return;
    }
    $(`${pictureKinds[kind]}-name`).textContent = file.name;
    await player.setPicture(kind, picture.rgba);
  }

  // --- The controls -----------------------------------------------------------

  // The name reaches korvex as a command-line word; file names in the
  // page's folder are kept to plain ASCII.
  function isScriptName(text) {
    return /^[\x21-\x7e]+$/.test(text) && !/[\/\\]/.test(text);
  }

  function wire() {
    $('reply-form').addEventListener('submit', (event) => {
      event.preventDefault();
      const field = $('reply');
      const bytes = encodeOrSay(field.value, $('reply-error'));
      if (bytes === null) return;
      // A run waits only when it has taken every answer.
      state.answers.push(bytes);
      field.value = '';
      replay().then(() => field.focus());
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
      $('reply-error').textContent = '';
      replay().then(() => $('reply').focus());
    });

    $('name').addEventListener('change', () => {
      const field = $('name');
      if (!isScriptName(field.value)) {
        $('status').textContent = 'A script name here is one word of ASCII letters, digits and signs, without / or \\.';
        setState('refused');
        return;
      }
      state.name = field.value;
      replay();
    });

    $('download-answers').addEventListener('click', () => {
      // The answers that were taken; the end of the file is the end of the input.
      const taken = state.answers.slice(0, run ? run.asked.length : 0);
      const base = state.name.replace(/\.[^.]*$/, '') || 'korvex';
      download(`${base}-answers.txt`, dialogue.joinedAnswers(taken));
    });

    $('load-answers').addEventListener('change', async (event) => {
      const file = event.target.files[0];
      event.target.value = '';
      if (!file) return;
      const { answers, ended } = dialogue.readAnswersFile(new Uint8Array(await file.arrayBuffer()));
      state.answers = answers;
      state.pending = [];
      state.inputEnded = ended;
      replay();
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
      $(`${name}-clear`).addEventListener('click', async () => {
        $(`${name}-name`).textContent = 'placeholder';
        await player.setPicture(kind, null);
      });
      onDrop($(`${name}-drop`), (list) => { if (list[0]) choosePicture(kind, list[0]); });
    });
  }

  wire();
  if (isScriptName($('name').value)) {
    state.name = $('name').value;  // as the browser may have kept it from before
  } else {
    $('name').value = state.name;
  }
  replay().then(() => $('reply').focus());
  return {};
})();
