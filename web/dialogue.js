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
  // left out, since defaults and summaries quote earlier answers.
  function questionKey(run, n) {
    return questionText(run, n).replace(/[0-9０-９]+/g, '#').trim();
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
  // counts. {answers, ended}: ended when a Ctrl-Z ended it.
  function readAnswersFile(bytes) {
    let end = bytes.indexOf(CTRL_Z);
    const ended = end >= 0;
    if (!ended) end = bytes.length;
    const answers = [];
    let line = [];
    for (let i = 0; i < end; ++i) {
      if (bytes[i] === CR) continue;
      if (bytes[i] === LF) { answers.push(Uint8Array.from(line)); line = []; continue; }
      line.push(bytes[i]);
    }
    if (line.length > 0) answers.push(Uint8Array.from(line));
    return { answers, ended };
  }

  // One run on a fresh instance of korvex-web.js, in the one place that
  // knows how its runDialogue is called. `options`: name (the command-line
  // word), answers (a list of Uint8Array), files (a Map from name to
  // Uint8Array), atEnd ('wait' or 'eof'). The run as runDialogue reports
  // it, with file(name): the bytes of a file of the folder afterwards, or
  // undefined.
  function runKorvex(korvex, options) {
    const files = {};
    for (const [name, bytes] of options.files) files[name] = bytes;
    const run = korvex.runDialogue({
      args: [options.name],
      answers: joinedAnswers(options.answers),
      files,
      atEnd: options.atEnd,
    });
    run.file = (name) => run.files[name];
    return run;
  }

  return {
    create, scriptFileName, joinedAnswers, stripEscapes, questionText, questionKey,
    shortQuestion, resolve, pendFrom, readAnswersFile, runKorvex,
  };
})();

if (typeof module === 'object') module.exports = dialogue;
