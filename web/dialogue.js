// dialogue.js -- the answers given so far and how they meet each run of
// korvex's dialogue: which answer goes to which question when an edit
// changes the questions, how a run is asked of korvex-web.js, and how an
// answers file is read. No DOM here: tests/web/dialogue.test.js runs it
// under `node --test`.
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
  const LF = 10;
  const CR = 13;
  const CTRL_Z = 0x1A;

  // A fresh page's answers: none, for the script SCENE1.
  function create() {
    return {
      answers: [],        // Uint8Array each, without the line end, taken in order
      // Answers that followed a changed one, each with the question it had
      // answered: given back as their questions come again.
      pending: [],        // {bytes, key, question}
      setAside: [],       // answers the last change left without a question
      name: 'SCENE1',     // the command-line word: the script's name
      inputEnded: false,  // the input ends after the answers, as a piped file does
    };
  }

  function scriptFileName(name) {
    return name.includes('.') ? name : name + '.mml';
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

  // The banner's colours and any other escape sequence.
  const SGR = /\x1b\[([0-9;]*)([A-Za-z])/g;

  function stripEscapes(line) { return line.replace(SGR, ''); }

  // The console between answer n - 1 and answer n: the question n answered,
  // or, with n past the answers, the one the run waits at.
  function questionText(run, n) {
    const from = n === 0 ? 0 : run.asked[n - 1];
    const to = n < run.asked.length ? run.asked[n] : run.console.length;
    return stripEscapes(text.decode(run.console.subarray(from, to))).replace(/\r/g, '');
  }

  // A question known again when it comes back: its text with every number
  // left out, since defaults and summaries quote earlier answers (a line's
  // confirmation quotes places off the screen too: the minus goes with them).
  function questionKey(run, n) {
    return questionText(run, n).replace(/-?[0-9０-９]+/g, '#').trim();
  }

  // The question itself: at most the last two lines of the last paragraph
  // (the banner before the first question is a paragraph of its own).
  function shortQuestion(question) {
    const lines = question.split('\n').map((line) => line.trim());
    while (lines.length > 0 && lines[lines.length - 1] === '') lines.pop();
    const blank = lines.lastIndexOf('');
    return lines.slice(Math.max(blank + 1, lines.length - 2)).join('\n');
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

  // Answer n and every one after it become pending, each keeping the
  // question it answered in `run`, the last run (or null before any).
  function pendFrom(state, run, n) {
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

  // A reply as korvex reads it for a number: blanks and tabs skipped, one
  // sign, the ASCII digits up to the first other byte, in 16 bits.
  function replyNumber(bytes) {
    let at = 0;
    while (bytes[at] === 0x20 || bytes[at] === 0x09) ++at;
    const negative = bytes[at] === 0x2D;
    if (negative || bytes[at] === 0x2B) ++at;
    let value = 0;
    for (; bytes[at] >= 0x30 && bytes[at] <= 0x39; ++at) value = (value * 10 + bytes[at] - 0x30) & 0xFFFF;
    if (negative) value = (0x10000 - value) & 0xFFFF;
    return value >= 0x8000 ? value - 0x10000 : value;
  }

  // A confirmation is a no only when its first byte is N or n.
  function replyIsNo(bytes) { return bytes[0] === 0x4E || bytes[0] === 0x6E; }

  // What the page says before a reply of `kind` (a row kind of
  // questions.js) is sent, where korvex will read it otherwise than a
  // person may think: {key, value} naming a text of strings.js, or null.
  function replyWarning(kind, typed, bytes) {
    if (kind === 'number' && /[０-９－−]/.test(typed)) {
      return { key: 'fullWidthDigits', value: replyNumber(bytes) };
    }
    if (kind === 'yesno' && !replyIsNo(bytes) &&
        /^\s*(?:[ＮｎNn]|いいえ|イイエ|ｲｲｴ|ノー|否)/.test(typed)) {
      return { key: 'notNo' };
    }
    return null;
  }

  // The longest name korvex's name buffer holds: 199 bytes, less the
  // ".mml" it adds to a name without a dot.
  const kNameBytes = 199;

  // A script name the page can hand korvex as its one command-line word:
  // {bytes} or {why} naming a text of strings.js (with its argument).
  function checkScriptName(name) {
    if (name === '') return { why: 'nameEmpty' };
    if (/[ \t]/.test(name)) return { why: 'nameBlank' };
    if (/[\/\\]/.test(name)) return { why: 'nameFolder' };
    const encoded = text.encode(name);
    if (encoded.bad) return { why: 'noCp932', arg: encoded.bad };
    const most = name.includes('.') ? kNameBytes : kNameBytes - 4;
    if (encoded.bytes.length > most) return { why: 'nameLong', arg: most };
    return { bytes: encoded.bytes };
  }

  // The files of `folder` (name -> bytes) that one of the answers names, as
  // korvex opens a coordinate file: ".zh" added to a name without a dot.
  // Only these are handed to a run.
  function filesNamed(answers, folder) {
    const named = new Map();
    if (folder.size === 0) return named;
    const wanted = answers.map((answer) => (answer.includes(0x2E) ? answer
      : Uint8Array.from([...answer, 0x2E, 0x7A, 0x68])));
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
    create, scriptFileName, joinedAnswers, stripEscapes, questionText, questionKey,
    shortQuestion, resolve, pendFrom, readAnswersFile, countLines, pastedLines, replyNumber,
    replyIsNo, replyWarning, checkScriptName, filesNamed, runKorvex,
  };
})();

if (typeof module === 'object') module.exports = dialogue;
