// print-questions.js -- korvex's questions as the table "The questions"
// for the README (markdown) or the manual page (man, tagged paragraphs for
// man(7)): the question table of the module (korvex-web.js), worded by
// question-words.js.
//
//   node web/print-questions.js markdown [build/web/korvex-web.js]
//   node web/print-questions.js man      [build/web/korvex-web.js]
//   node web/print-questions.js update   [build/web/korvex-web.js]
//                                  (both into README.md and doc/korvex.1)
//
// README.md and doc/korvex.1 hold the table between the lines
// "<!-- questions: begin -->" and "<!-- questions: end -->" (in the manual
// as comments, .\" questions: begin); tests/web/questions.test.js keeps
// them equal to what this prints.
'use strict';
const path = require('path');
const words = require('./question-words.js');
const text = require('./cp932.js');

// The question table of the module at `modulePath`.
async function loadTable(modulePath = path.join(__dirname, '..', 'build', 'web', 'korvex-web.js')) {
  const createKorvex = require(path.resolve(modulePath));
  return (await createKorvex()).rules().questions;
}

// The prompt as the console shows it, on one line: the piece's number as
// N, a confirmation's values as …, the default as it is filled in.
function shownPrompt(question) {
  const pattern = text.decode(Uint8Array.from(question.prompt, (c) => c.charCodeAt(0)));
  let conversions = 0;
  const shown = pattern.replace(/%[ds]/g, (conversion) => {
    ++conversions;
    if (question.kind === 'yes-no') return conversion === '%s' ? '(…)' : '…';
    if (question.perPiece && conversions === 1) return 'N';
    return question.default === null ? '…' : String(question.default);
  });
  return shown.replace(/\s+/g, ' ').trim();
}

function markdown(table) {
  const cell = (value) => value.replace(/\|/g, '\\|');
  const lines = [
    '| # | id | prompt | reply | values | empty reply | in English |',
    '|---|---|---|---|---|---|---|',
  ];
  table.forEach((question, i) => {
    lines.push(`| ${i + 1} | \`${question.id}\` | ${cell(shownPrompt(question))} | ` +
               `${words.kind(question, 'en')} | ${cell(words.range(question, 'en') || '-')} | ` +
               `${cell(words.fallback(question, 'en'))} | ` +
               `${cell(`${words.name(question.id, 'en')} — ${words.what(question.id, 'en')}`)} |`);
  });
  return lines.join('\n') + '\n';
}

// The text as man(7) input lines of at most 78 bytes: every character
// beyond ASCII as its groff escape (\[u8A2D]) followed by a place where
// the line may break (\:), as Japanese text breaks between any two of its
// characters, a line broken at a blank
// where there is one and otherwise joined to the next with \c, and a
// backslash, or a dot or apostrophe at a line's start, kept from being read
// as a request.
function manLines(text) {
  const atoms = [];
  for (const character of text.replace(/\\/g, '\\e')) {
    const code = character.codePointAt(0);
    atoms.push(code < 0x80 ? character : `\\[u${code.toString(16).toUpperCase().padStart(4, '0')}]\\:`);
  }
  const lines = [];
  let line = '';
  for (let i = 0; i < atoms.length; ++i) {
    if (line.length + atoms[i].length > 76) {
      const blank = line.lastIndexOf(' ');
      if (blank > 0 && atoms[i] !== ' ') {
        lines.push(line.slice(0, blank));
        line = line.slice(blank + 1);
      } else if (atoms[i] === ' ') {
        lines.push(line);
        line = '';
        continue;
      } else {
        lines.push(line + '\\c');
        line = '';
      }
    }
    line += atoms[i];
  }
  if (line !== '') lines.push(line);
  return lines.map((l) => l.replace(/^([.'])/, '\\&$1'));
}

function man(table) {
  // One tagged paragraph a question, its number as the tag: tbl cannot
  // break the Japanese prompts, which have no blanks.
  const lines = [];
  table.forEach((question, i) => {
    const range = words.range(question, 'en');
    lines.push('.TP', `.B ${i + 1}`);
    lines.push(...manLines(`${words.name(question.id, 'en')} (${question.id}). ` +
                           `${words.what(question.id, 'en')} Reply: ${words.kind(question, 'en')}` +
                           `${range ? `; ${range}` : ''}; ${words.fallback(question, 'en')}.`));
    // Left-aligned: a line of Japanese has no blanks to spread.
    lines.push('.br', '.ad l', ...manLines(shownPrompt(question)), '.br', '.ad');
  });
  return lines.join('\n') + '\n';
}

// Where each document holds the table: between these two lines.
const places = [
  { file: 'README.md', begin: '<!-- questions: begin -->\n', end: '<!-- questions: end -->\n', table: markdown },
  { file: 'doc/korvex.1', begin: '.\\" questions: begin\n', end: '.\\" questions: end\n', table: man },
];

// The document's text with the table of `table` between its two lines.
function placed(documentText, place, table) {
  const from = documentText.indexOf(place.begin);
  const to = documentText.indexOf(place.end);
  if (from < 0 || to < from) throw new Error(`${place.file}: no "${place.begin.trim()}" ... "${place.end.trim()}"`);
  return documentText.slice(0, from + place.begin.length) + place.table(table) + documentText.slice(to);
}

module.exports = { loadTable, shownPrompt, markdown, man, places, placed };

if (require.main === module) {
  const form = process.argv[2];
  const usage = () => {
    process.stderr.write('usage: node web/print-questions.js markdown|man|update [korvex-web.js]\n');
    process.exit(2);
  };
  if (!['markdown', 'man', 'update'].includes(form)) usage();
  loadTable(process.argv[3]).then((table) => {
    if (form === 'markdown') process.stdout.write(markdown(table));
    else if (form === 'man') process.stdout.write(man(table));
    else {
      const fs = require('fs');
      for (const place of places) {
        const file = path.join(__dirname, '..', place.file);
        fs.writeFileSync(file, placed(fs.readFileSync(file, 'utf8'), place, table));
      }
    }
  });
}
