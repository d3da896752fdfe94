// dialogue.js -- the answers given so far and how they meet each run of
// korvex's dialogue: which answer goes to which question when an edit, or
// a change asked by question, changes the questions (scene.js says which
// question each answer answered), what of a run's transcript differs from
// the last one's, how a run is asked of korvex-web.js, and how an answers
// file is read. No DOM here: tests/web/dialogue.test.js and scene.test.js
// run it under `node --test`.
//
// The answers are the truth of the page: cp932 bytes, one reply a line, as
// a Japanese console sends them. Every change (a reply, an edit, a file, the
// name) replays the whole dialogue with them; korvex is deterministic and a
// run takes a few milliseconds, so there is nothing else to keep in step.
//
// Every file of the page is a classic script with one namespace object, not
// a module: a page opened from disk (file://) does not run modules.
'use strict';

const dialogue = (() => {
  const text = typeof cp932 === 'object' ? cp932 : require('./cp932.js');
  const read = typeof scene === 'object' ? scene : require('./scene.js');
  const core = typeof rules === 'object' ? rules : require('./rules.js');
  const LF = 10;
  const CR = 13;
  const CTRL_Z = 0x1A;

  // A fresh page's answers: none, for the script SCENE1.
  function create() {
    return {
      answers: [],        // Uint8Array each, without the line end, taken in order
      // Answers that followed a changed one, each with the question it had
      // answered (scene.question's key; its id and piece number): given
      // back as their questions come again.
      pending: [],        // {bytes, key, id, piece}
      setAside: [],       // answers the last change left without a question
      name: 'SCENE1',     // the command-line word: the script's name
      inputEnded: false,  // the input ends after the answers, as a piped file does
    };
  }

  // The answers as korvex reads them: each ended by a line feed.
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

  // Runs the dialogue with the answers, then gives each pending answer back
  // to the question it had answered: in order while the same questions come;
  // a question that did not come before waits for the person; pending
  // answers whose questions no longer come are set aside. `runOnce(list)`
  // runs korvex from the start with that list of answers.
  async function resolve(state, runOnce) {
    const all = () => state.answers.concat(state.pending.map((p) => p.bytes));
    let run = await runOnce(all());
    while (state.pending.length > 0) {
      const first = state.answers.length;
      let fits = 0;
      while (fits < state.pending.length && first + fits < run.asked.length &&
             keyOf(run, first + fits) === state.pending[fits].key) ++fits;
      state.answers.push(...state.pending.splice(0, fits).map((p) => p.bytes));
      if (state.pending.length === 0) break;
      run = await runOnce(state.answers);
      if (!run.waiting) break;  // the run ended before it: no question is left
      const key = keyOf(run, state.answers.length);
      const again = state.pending.findIndex((p) => p.key === key);
      if (again < 0) return run;  // a new question, for the person
      state.setAside.push(...state.pending.splice(0, again));
      run = await runOnce(all());
    }
    state.setAside.push(...state.pending.splice(0));
    return run;
  }

  const keyOf = (run, n) => {
    const asked = read.question(run, n);
    return asked === null ? null : asked.key;
  };

  // Answer n and every one after it become pending, each keeping the
  // question it answered in `run`, the last run (or null before any).
  function pendFrom(state, run, n) {
    const later = state.answers.splice(n).map((bytes, i) => {
      const asked = run !== null && n + i < run.asked.length ? read.question(run, n + i) : null;
      return asked ? { bytes, key: asked.key, id: asked.id, piece: asked.piece }
        : { bytes, key: null, id: null, piece: null };
    });
    state.pending = later.concat(state.pending);
  }

  // Puts the answers of `changes` (a list of [id, bytes], ids of korvex's
  // questions) in place of the last answers to those questions, and
  // makes every later answer pending, so that the replay gives each back to
  // its question as an edit by hand would: what the page's pictures set (a
  // dragged handle, a drawn rectangle) becomes answers to korvex's own
  // questions, and korvex writes for them what it writes for typed ones.
  // Returns the changes whose questions the run has not asked yet: the
  // replay may bring them (a No to the straight line brings the coordinate
  // file's name), and nextAnswer gives them then.
  function changeByQuestion(state, run, changes) {
    const ids = read.askedIds(run);
    const taken = Math.min(run.asked.length, state.answers.length);
    const later = [];
    let first = Infinity;
    for (const [id, bytes] of changes) {
      const n = read.answerIndex(ids, taken, id);
      if (n < 0) { later.push([id, bytes]); continue; }
      state.answers[n] = bytes;
      first = Math.min(first, n);
    }
    if (first !== Infinity) pendFrom(state, run, first + 1);
    return later;
  }

  // The answer among `later` (as changeByQuestion returned it) for the
  // question the run waits at, taken out of the list; null when it waits
  // for another.
  function nextAnswer(run, later) {
    const asked = read.waiting(run);
    const at = asked && asked.id !== null ? later.findIndex(([id]) => id === asked.id) : -1;
    if (at < 0) return null;
    return later.splice(at, 1)[0][1];
  }

  // A run's transcript, as firstChange compares two: korvex's console, where
  // it read each answer, the answers and its error stream.
  function transcript(run, answers) {
    return { console: run.console, asked: run.asked.slice(), answers: answers.slice(), errors: run.errors };
  }

  // The number of bytes two arrays share from their start.
  function commonPrefix(a, b) {
    const most = Math.min(a.length, b.length);
    let n = 0;
    while (n < most && a[n] === b[n]) ++n;
    return n;
  }

  const kNone = new Uint8Array(0);

  // The transcript as pieces: piece 2n is the console before answer n (its
  // question), piece 2n + 1 the answer; then the console after the last
  // answer, then the error stream, if any. The first piece of `run` with
  // `answers` that differs from the transcript `last` (null: none before),
  // Infinity when none does, found without decoding any piece.
  function firstChange(last, run, answers) {
    if (last === null) return 0;
    const common = commonPrefix(last.console, run.console);
    const most = Math.min(last.asked.length, run.asked.length);
    for (let n = 0; n < most; ++n) {
      const end = run.asked[n];
      if (last.asked[n] !== end || end > common) return 2 * n;
      const mine = answers[n] || kNone;
      const theirs = last.answers[n] || kNone;
      if (mine !== theirs && !text.equal(mine, theirs)) return 2 * n + 1;
    }
    // A reply taken: the question the last run waited at is as it was,
    // and the console goes on after it.
    if (run.asked.length > most && last.asked.length === most && run.asked[most] === last.console.length &&
        common >= last.console.length) return 2 * most + 1;
    if (last.asked.length !== run.asked.length || common !== run.console.length ||
        last.console.length !== run.console.length) return 2 * most;
    if (!text.equal(last.errors, run.errors)) return 2 * most + 1;
    return Infinity;
  }

  // An answers file read as the console reads it: CR dropped wherever it
  // stands, a Ctrl-Z ends the input, a last line without its line end still
  // counts. At most `most` lines are taken: {answers, ended, rest}, ended
  // when a Ctrl-Z ended them, rest the offset of the first byte not read
  // (the length when all was read).
  function readAnswersFile(bytes, most = Infinity) {
    let end = bytes.indexOf(CTRL_Z);
    const ended = end >= 0;
    if (!ended) end = bytes.length;
    const answers = [];
    let from = 0;
    while (from < end && answers.length < most) {
      let to = bytes.indexOf(LF, from);
      if (to < 0 || to > end) to = end;
      answers.push(bytes.subarray(from, to).filter((byte) => byte !== CR));
      from = to + 1;
    }
    const rest = Math.min(from, bytes.length);
    return { answers, ended: ended && rest >= end, rest: from >= end ? bytes.length : rest };
  }

  // One piece of the part of an answers file beyond what was read, as the
  // console would go on reading it: {ends, ended, last}, the line ends
  // before a Ctrl-Z, whether one came, and the last byte before it (-1 for
  // none). The lines of the whole part: every line end, and one more when
  // the last byte is not one.
  function countLines(bytes) {
    let end = bytes.indexOf(CTRL_Z);
    const ended = end >= 0;
    if (!ended) end = bytes.length;
    let ends = 0;
    for (let at = bytes.indexOf(LF); at >= 0 && at < end; at = bytes.indexOf(LF, at + 1)) ++ends;
    return { ends, ended, last: end > 0 ? bytes[end - 1] : -1 };
  }

  // Pasted text as replies: one a line, whatever the line ends; the empty
  // line after a last line end is none.
  function pastedLines(pasted) {
    const lines = pasted.split(/\r\n|\r|\n/);
    if (lines.length > 1 && lines[lines.length - 1] === '') lines.pop();
    return lines;
  }

  // Digits and minus signs a person may type for a number that are no
  // digits to korvex, and the ways of saying no that are no N.
  const kWideDigits = '０１２３４５６７８９－−';
  const kNoWords = ['Ｎ', 'ｎ', 'いいえ', 'イイエ', 'ｲｲｴ', 'ノー', '否', 'N', 'n'];

  // What the page says before a reply to a question of `kind` (as
  // scene.question gives it) is sent, where korvex will read it otherwise
  // than a person may think: {key, value} naming a text of strings.js, or
  // null.
  function replyWarning(kind, typed, bytes) {
    if (kind === 'number' && [...typed].some((c) => kWideDigits.includes(c))) {
      return { key: 'fullWidthDigits', value: core.replyNumber(bytes) };
    }
    const start = typed.trimStart();
    if (kind === 'yes-no' && !core.replyIsNo(bytes) && kNoWords.some((word) => start.startsWith(word))) {
      return { key: 'notNo' };
    }
    return null;
  }

  // A script name the page can hand korvex as its one command-line word:
  // {bytes} or {why} naming a text of strings.js (with its argument). Any
  // length korvex takes: the folder of a run holds any name.
  function checkScriptName(name) {
    if (name === '') return { why: 'nameEmpty' };
    if (/[ \t]/.test(name)) return { why: 'nameBlank' };
    if (/[\/\\]/.test(name)) return { why: 'nameFolder' };
    const encoded = text.encode(name);
    if (encoded.bad) return { why: 'noCp932', arg: encoded.bad };
    return { bytes: encoded.bytes };
  }

  // The most bytes of UTF-8 a download's name may have for the browser to
  // save it by that name: Chromium keeps room for its ".crdownload" within
  // the 255 bytes a file system's name takes.
  const kDownloadNameBytes = 244;
  const utf8 = new TextEncoder();
  const utf8Size = (words) => utf8.encode(words).length;

  // The name a file named `name` is downloaded by: {name, shortened}. A
  // name too long for the browser keeps its `ending` (its extension,
  // unless told otherwise) and as much of the rest as fits, cut between
  // characters; the file's bytes are its own.
  function downloadName(name, ending = extensionOf(name), most = kDownloadNameBytes) {
    if (utf8Size(name) <= most) return { name, shortened: false };
    let room = most - utf8Size(ending);
    let kept = '';
    for (const character of name.slice(0, name.length - ending.length)) {
      room -= utf8Size(character);
      if (room < 0) break;
      kept += character;
    }
    return { name: kept + ending, shortened: true };
  }

  // A name's extension, from its last dot, when it is a short one.
  function extensionOf(name) {
    const dot = name.lastIndexOf('.');
    return dot > 0 && utf8Size(name.slice(dot)) <= 16 ? name.slice(dot) : '';
  }

  // The files of `folder` (name -> bytes) that one of the answers names, as
  // korvex opens a coordinate file. Only these are handed to a run.
  function filesNamed(answers, folder) {
    const named = new Map();
    if (folder.size === 0) return named;
    // Each answer once: a large scene's hundreds of answers are mostly
    // empty or the same few, and each name is a call into korvex.
    const names = new Map();
    for (const answer of answers) {
      const key = String.fromCharCode.apply(null, answer);
      if (!names.has(key)) names.set(key, core.coordFileName(answer));
    }
    const wanted = [...names.values()];
    for (const [name, bytes] of folder) {
      const encoded = text.encode(name).bytes;
      if (encoded && wanted.some((answer) => text.equal(answer, encoded))) named.set(name, bytes);
    }
    return named;
  }

  // One run on a fresh instance of korvex-web.js. `options`: name (the
  // command-line word), answers (a list of Uint8Array), files (a Map from
  // name to Uint8Array), atEnd ('wait' or 'eof'). The run as runDialogue
  // reports it, with file(name): the bytes of the file of that name written
  // or changed by the run, or undefined.
  function runKorvex(korvex, options) {
    const files = filesNamed(options.answers, options.files);
    const answers = joinedAnswers(options.answers);
    // Names go as the cp932 bytes a Japanese console sends.
    const run = korvex.runDialogue({
      args: [text.encode(options.name).bytes],
      answers,
      files: [...files].map(([name, bytes]) => ({ name: text.encode(name).bytes, bytes })),
      atEnd: options.atEnd,
    });
    run.file = (name) => {
      const wanted = text.encode(name).bytes;
      const found = run.files.find((file) => text.equal(file.name, wanted));
      return found && found.bytes;
    };
    return run;
  }

  return {
    create, joinedAnswers, resolve, pendFrom, changeByQuestion, nextAnswer,
    transcript, firstChange, readAnswersFile, countLines, pastedLines, replyWarning,
    checkScriptName, downloadName, filesNamed, runKorvex,
  };
})();

if (typeof module === 'object') module.exports = dialogue;
