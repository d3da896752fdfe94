// page.js -- the page around korvex: the answers given so far, each run of
// the dialogue from the start on a fresh instance of korvex-web.js, and the
// finished script played on the simulated pages of korvex-pages.js.
//
// The answers are the truth of the page: cp932 bytes, one reply a line, as
// a Japanese console sends them. Every change (a reply, an edit, a file, the
// name) replays the whole dialogue with them; korvex is deterministic and a
// run takes a few milliseconds, so there is nothing else to keep in step.
'use strict';

const $ = (id) => document.getElementById(id);
const LF = 10;
const CTRL_Z = 0x1A;

const state = {
  answers: [],        // Uint8Array each, without the line end, taken in order
  // Answers that followed a changed one, each with the question it had
  // answered: given back as their questions come again.
  pending: [],        // {bytes, key, question}
  setAside: [],       // answers the last change left without a question
  name: 'SCENE1',     // the command-line word: the script's name
  inputEnded: false,  // the input ends after the answers, as a piped file does
  files: new Map(),   // the folder the dialogue sees: name -> Uint8Array
  run: null,          // the last run, as korvex-web.js reports it
  script: null,       // {name, bytes, complete}
};

// --- Running the dialogue ---------------------------------------------------

function scriptFileName(name) {
  return name.includes('.') ? name : name + '.mml';
}

function joinedAnswers(answers) {
  const size = answers.reduce((sum, answer) => sum + answer.length + 1, 0);
  const all = new Uint8Array(size);
  let at = 0;
  for (const answer of answers) {
    all.set(answer, at);
    at += answer.length;
    all[at++] = LF;
  }
  return all;
}

// One run from the start on a fresh instance, the answers all given at once.
async function runOnce(answers) {
  const korvex = await createKorvex();
  const files = {};
  for (const [name, bytes] of state.files) files[name] = bytes;
  return korvex.runDialogue({
    args: [state.name],
    answers: joinedAnswers(answers),
    files,
    atEnd: state.inputEnded ? 'eof' : 'wait',
  });
}

// The console between answer n - 1 and answer n: the question n answered,
// or, with n past the answers, the one the run waits at.
function questionText(run, n) {
  const from = n === 0 ? 0 : run.asked[n - 1];
  const to = n < run.asked.length ? run.asked[n] : run.console.length;
  return stripEscapes(cp932.decode(run.console.subarray(from, to))).replace(/\r/g, '');
}

// A question known again when it comes back: its text with every number
// left out, since defaults and summaries quote earlier answers.
function questionKey(run, n) {
  return questionText(run, n).replace(/[0-9０-９]+/g, '#').trim();
}

// The question itself: at most the last two lines of the last paragraph
// (the banner before the first question is a paragraph of its own).
function shortQuestion(text) {
  const lines = text.split('\n').map((line) => line.trim());
  while (lines.length > 0 && lines[lines.length - 1] === '') lines.pop();
  const blank = lines.lastIndexOf('');
  return lines.slice(Math.max(blank + 1, lines.length - 2)).join('\n');
}

// Runs the dialogue with the answers, then gives each pending answer back to
// the question it had answered: in order while the same questions come; a
// question that did not come before waits for the person; pending answers
// whose questions no longer come are set aside.
async function resolve() {
  const all = () => state.answers.concat(state.pending.map((p) => p.bytes));
  let run = await runOnce(all());
  while (state.pending.length > 0) {
    const first = state.answers.length;
    let fits = 0;
    while (fits < state.pending.length && first + fits < run.asked.length &&
           questionKey(run, first + fits) === state.pending[fits].key) ++fits;
    state.answers.push(...state.pending.splice(0, fits).map((p) => p.bytes));
    if (state.pending.length === 0) break;
    run = await runOnce(state.answers);
    if (!run.waiting) break;  // the run ended before it: no question is left
    const key = questionKey(run, state.answers.length);
    const again = state.pending.findIndex((p) => p.key === key);
    if (again < 0) return run;  // a new question, for the person
    state.setAside.push(...state.pending.splice(0, again));
    run = await runOnce(all());
  }
  state.setAside.push(...state.pending.splice(0));
  return run;
}

// Answer n and every one after it become pending, each keeping the question
// it answered in the last run.
function pendFrom(n) {
  const run = state.run;
  const later = state.answers.splice(n).map((bytes, i) => {
    const taken = run !== null && n + i < run.asked.length;
    return {
      bytes,
      key: taken ? questionKey(run, n + i) : null,
      question: taken ? shortQuestion(questionText(run, n + i)) : '',
    };
  });
  state.pending = later.concat(state.pending);
}

let lastTiming = null;
let replays = Promise.resolve();

// Runs the dialogue from the start with the current answers and shows what
// came of it. One replay at a time: each takes the answers as the one
// before left them.
function replay() {
  const next = replays.then(replayNow);
  replays = next.catch(() => {});
  return next;
}

async function replayNow() {
  document.body.dataset.state = 'busy';
  const started = performance.now();
  state.setAside = [];
  let run;
  try {
    run = await resolve();
  } catch (error) {
    $('status').textContent = `The page could not run korvex: ${error}`;
    $('status').className = 'error';
    document.body.dataset.state = 'broken';
    throw error;
  }
  state.run = run;
  const name = scriptFileName(state.name);
  const bytes = run.files[name];
  state.script = bytes === undefined ? null : { name, bytes, complete: run.exitCode === 0 };
  showDialogue();
  showAnswers();
  const ran = performance.now();
  showScript();
  await player.load(state.script && state.script.complete ? state.script.bytes : null);
  document.body.dataset.state = run.waiting ? 'waiting' : run.exitCode === 0 ? 'done' : 'ended';
  // For bench/web_page.py: to the replayed script, and to its first frame
  // painted (no frame: the end of the replay).
  const painted = state.script && state.script.complete ? player.paintedAt : performance.now();
  lastTiming = { run: ran - started, frame: painted - started };
}

// --- The console ------------------------------------------------------------

// The banner's colours: SGR sequences become spans, every other escape
// sequence is dropped.
const SGR = /\x1b\[([0-9;]*)([A-Za-z])/g;

function stripEscapes(text) { return text.replace(SGR, ''); }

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
  const run = state.run;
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
  // What korvex says of a failure on its error stream (which file, and why)
  // comes after its last console line, as on a terminal.
  if (run.errors.length > 0) pieces.push({ reply: cp932.decode(run.errors), kind: 'errors' });
  const out = $('console');
  renderConsole(pieces, out);
  out.scrollTop = out.scrollHeight;

  const status = $('status');
  const form = $('reply-form');
  status.className = '';
  if (run.waiting) {
    status.textContent = 'Waiting for the reply to the question above.';
    form.classList.remove('off');
    $('reply').disabled = false;
  } else {
    $('reply').disabled = true;
    form.classList.add('off');
    if (run.exitCode === 0) {
      status.textContent = `Done: ${scriptFileName(state.name)} is complete (exit code 0).`;
      status.className = 'good';
    } else {
      const lines = stripEscapes(cp932.decode(run.console)).replace(/\r/g, '').split('\n')
        .filter((line) => line.trim() !== '');
      status.textContent = `Ended early with exit code ${run.exitCode}: ${lines[lines.length - 1] || ''}`;
      status.className = 'error';
    }
  }
  $('end-input').textContent = state.inputEnded ? 'Open the input again' : 'End the input here';
}

// --- The answers ------------------------------------------------------------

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
  const taken = state.run.asked.length;
  state.answers.forEach((answer, n) => {
    const item = document.createElement('li');
    const question = document.createElement('div');
    question.className = 'question';
    question.textContent = n < taken ? shortQuestion(questionText(state.run, n))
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
      pendFrom(n + 1);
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
      pendFrom(n + 1);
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

// The name reaches korvex as a command-line word; file names in the page's
// folder are kept to plain ASCII.
function isScriptName(text) {
  return /^[\x21-\x7e]+$/.test(text) && !/[\/\\]/.test(text);
}

$('name').addEventListener('change', () => {
  const field = $('name');
  if (!isScriptName(field.value)) {
    $('status').textContent = 'A script name here is one word of ASCII letters, digits and signs, without / or \\.';
    $('status').className = 'error';
    return;
  }
  state.name = field.value;
  replay();
});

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

$('download-answers').addEventListener('click', () => {
  // The answers that were taken; the end of the file is the end of the input.
  const taken = state.answers.slice(0, state.run ? state.run.asked.length : 0);
  const base = state.name.replace(/\.[^.]*$/, '') || 'korvex';
  download(`${base}-answers.txt`, joinedAnswers(taken));
});

$('load-answers').addEventListener('change', async (event) => {
  const file = event.target.files[0];
  event.target.value = '';
  if (!file) return;
  const bytes = new Uint8Array(await file.arrayBuffer());
  // Read as the console reads it: CR dropped wherever it stands, a Ctrl-Z
  // ends the input, a last line without its line end still counts.
  let end = bytes.indexOf(CTRL_Z);
  const ended = end >= 0;
  if (!ended) end = bytes.length;
  const answers = [];
  let line = [];
  for (let i = 0; i < end; ++i) {
    if (bytes[i] === 13) continue;
    if (bytes[i] === LF) { answers.push(Uint8Array.from(line)); line = []; continue; }
    line.push(bytes[i]);
  }
  if (line.length > 0) answers.push(Uint8Array.from(line));
  state.answers = answers;
  state.pending = [];
  state.inputEnded = ended;
  replay();
});

// --- The folder -------------------------------------------------------------

function showFiles() {
  const list = $('files');
  list.textContent = '';
  for (const [name, bytes] of state.files) {
    const item = document.createElement('li');
    item.textContent = `${name} (${bytes.length} bytes) `;
    if (!/^[\x20-\x7e]+$/.test(name)) {
      // The typed name reaches the folder as cp932 bytes, which the page's
      // folder does not take for this name.
      const warning = document.createElement('span');
      warning.className = 'error';
      warning.textContent = 'only a name in ASCII can be typed to open it here; rename the file ';
      item.append(warning);
    }
    const remove = document.createElement('button');
    remove.type = 'button';
    remove.textContent = 'Remove';
    remove.addEventListener('click', () => { state.files.delete(name); showFiles(); replay(); });
    item.append(remove);
    list.append(item);
  }
}

async function addFiles(files) {
  for (const file of files) {
    state.files.set(file.name, new Uint8Array(await file.arrayBuffer()));
  }
  showFiles();
  replay();
}

$('add-files').addEventListener('change', (event) => {
  const files = [...event.target.files];
  event.target.value = '';
  addFiles(files);
});

function onDrop(box, take) {
  box.addEventListener('dragover', (event) => { event.preventDefault(); box.classList.add('over'); });
  box.addEventListener('dragleave', () => box.classList.remove('over'));
  box.addEventListener('drop', (event) => {
    event.preventDefault();
    box.classList.remove('over');
    take([...event.dataTransfer.files]);
  });
}
onDrop($('file-drop'), addFiles);

// --- The script -------------------------------------------------------------

function showScript() {
  const script = state.script;
  const button = $('download-script');
  const text = $('script');
  const said = $('script-state');
  button.disabled = script === null;
  if (script === null) {
    text.textContent = '';
    said.className = '';
    said.textContent = state.run.waiting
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
    said.textContent = state.run.waiting
      ? `Incomplete: ${script.bytes.length} bytes so far; the dialogue is not finished.`
      : `Incomplete: ${script.bytes.length} bytes, as far as the run got before it ended.`;
    said.className = 'error';
    text.classList.add('incomplete');
  }
}

$('download-script').addEventListener('click', () => {
  if (state.script) download(state.script.name, state.script.bytes);
});

// --- The animation ------------------------------------------------------------

const kWidth = 640;
const kHeight = 400;
const kFrameMs = 100;  // as korvex-preview's GIF

const player = {
  module: null,
  frames: 0,
  frame: 0,
  playing: true,
  timer: null,
  lines: [],

  async start() {
    this.module = await createKorvexPages();
  },

  // The script to play, or null for none; a new script starts playing.
  async load(bytes, keepPaused = false) {
    if (this.module === null) await this.ready;
    const m = this.module;
    this.stop();
    const findings = $('findings');
    for (const id of ['first', 'back', 'play', 'forward', 'frame-slider']) $(id).disabled = bytes === null;
    if (bytes === null) {
      this.frames = 0;
      this.lines = [];
      $('frame-info').textContent = 'The animation plays once the script is complete.';
      $('frame-slider').max = 0;
      findings.innerHTML = '<li class="hint">Once the script is complete.</li>';
      const context = $('screen').getContext('2d');
      context.fillStyle = '#000';
      context.fillRect(0, 0, kWidth, kHeight);
      return;
    }
    const at = m._player_memory(bytes.length);
    m.HEAPU8.set(bytes, at);
    this.frames = m._player_load(at, bytes.length);
    m._free(at);
    this.lines = cp932.decode(bytes).replace(/\r/g, '').split('\n');
    $('frame-slider').max = this.frames - 1;
    this.show(0);
    if (!keepPaused || this.playing) this.play();
    // The check plays the script once more: the first frame goes on screen
    // first (a hidden page paints nothing, hence the time limit).
    findings.innerHTML = '<li class="hint">Checking…</li>';
    await new Promise((painted) => {
      requestAnimationFrame(() => setTimeout(painted, 0));
      setTimeout(painted, 100);
    });
    this.paintedAt = performance.now();
    this.showFindings();
  },

  // Again, after a picture changed; at the same frame.
  reload() {
    if (!state.script || !state.script.complete) return;
    const frame = this.frame;
    const playing = this.playing;
    this.load(state.script.bytes, true).then(() => {
      if (!playing) this.show(Math.min(frame, this.frames - 1));
    });
  },

  showFindings() {
    const m = this.module;
    const at = m._player_check();
    let end = at;
    while (m.HEAPU8[end] !== 0) ++end;
    const text = cp932.decode(m.HEAPU8.subarray(at, end));
    const list = $('findings');
    list.textContent = '';
    for (const row of text.split('\n')) {
      if (row === '') continue;
      const [line, kind, what] = row.split('\t');
      const item = document.createElement('li');
      item.className = kind;
      item.textContent = (line === '0' ? '' : `line ${line}: `) + (kind === 'warning' ? 'warning: ' : '') + what;
      list.append(item);
    }
  },

  show(frame) {
    if (this.frames === 0) return;
    frame = Math.max(0, Math.min(frame, this.frames - 1));
    this.frame = frame;
    const m = this.module;
    const at = m._player_show(frame);
    const image = new ImageData(kWidth, kHeight);
    image.data.set(m.HEAPU8.subarray(at, at + kWidth * kHeight * 4));
    $('screen').getContext('2d').putImageData(image, 0, 0);
    const line = m._player_frame_line(frame);
    $('frame-slider').value = frame;
    $('frame-info').textContent = `Frame ${frame + 1} of ${this.frames} · ` +
      (line === 0 ? 'before the first line' : `line ${line}: ${this.lines[line - 1]}`);
  },

  play() {
    this.playing = true;
    $('play').textContent = 'Pause';
    clearInterval(this.timer);
    this.timer = setInterval(() => {
      if (this.frames === 0) return;
      this.show(this.frame + 1 >= this.frames ? 0 : this.frame + 1);
    }, kFrameMs);
  },

  pause() {
    this.playing = false;
    $('play').textContent = 'Play';
    this.stop();
  },

  stop() {
    clearInterval(this.timer);
    this.timer = null;
  },
};
player.ready = player.start();

$('play').addEventListener('click', () => (player.playing ? player.pause() : player.play()));
$('back').addEventListener('click', () => { player.pause(); player.show(player.frame - 1); });
$('forward').addEventListener('click', () => { player.pause(); player.show(player.frame + 1); });
$('first').addEventListener('click', () => { player.pause(); player.show(0); });
$('frame-slider').addEventListener('input', (event) => {
  player.pause();
  player.show(Number(event.target.value));
});

// --- Pictures -------------------------------------------------------------------

const pictureKinds = ['background', 'pieces'];

async function choosePicture(kind, file) {
  const error = $('picture-error');
  error.textContent = '';
  let bitmap;
  try {
    bitmap = await createImageBitmap(file, { premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
  } catch (e) {
    error.textContent = `${file.name} cannot be read as a picture.`;
    return;
  }
  if (bitmap.width !== kWidth || bitmap.height !== kHeight) {
    error.textContent = `${file.name} is ${bitmap.width} x ${bitmap.height} pixels; a page is 640 x 400.`;
    return;
  }
  const canvas = document.createElement('canvas');
  canvas.width = kWidth;
  canvas.height = kHeight;
  const context = canvas.getContext('2d', { willReadFrequently: true });
  context.drawImage(bitmap, 0, 0);
  const rgba = context.getImageData(0, 0, kWidth, kHeight).data;
  await player.ready;
  const m = player.module;
  const at = m._player_memory(rgba.length);
  m.HEAPU8.set(rgba, at);
  m._player_set_picture(kind, at);
  m._free(at);
  $(`${pictureKinds[kind]}-name`).textContent = file.name;
  player.reload();
}

pictureKinds.forEach((name, kind) => {
  $(`${name}-file`).addEventListener('change', (event) => {
    const file = event.target.files[0];
    event.target.value = '';
    if (file) choosePicture(kind, file);
  });
  $(`${name}-clear`).addEventListener('click', async () => {
    await player.ready;
    player.module._player_set_picture(kind, 0);
    $(`${name}-name`).textContent = 'placeholder';
    player.reload();
  });
  onDrop($(`${name}-drop`), (files) => { if (files[0]) choosePicture(kind, files[0]); });
});

// --- Start ----------------------------------------------------------------------

if (isScriptName($('name').value)) {
  state.name = $('name').value;  // as the browser may have kept it from before
} else {
  $('name').value = state.name;
}
replay().then(() => $('reply').focus());
