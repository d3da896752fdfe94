// print-questions.js -- the dialogue's questions (web/questions.js) as the
// table "The questions" for the README (markdown) or the manual page (man,
// tagged paragraphs for man(7)):
//
//   node web/print-questions.js markdown
//   node web/print-questions.js man
//   node web/print-questions.js update    (both into README.md and doc/korvex.1)
//
// README.md and doc/korvex.1 hold the table between the lines
// "<!-- questions: begin -->" and "<!-- questions: end -->" (in the manual
// as comments, .\" questions: begin); tests/web/questions.test.js keeps
// them equal to what this prints.
'use strict';
const { table } = require('./questions.js');

const kind = { text: 'text', number: 'number', yesno: 'yes/no' };

function markdown() {
  const cell = (text) => text.replace(/\|/g, '\\|');
  const lines = [
    '| # | question | reply | default | checks | in English |',
    '|---|---|---|---|---|---|',
  ];
  table.forEach((row, i) => {
    const meaning = row.when ? `${row.en} (${row.when})` : row.en;
    lines.push(`| ${i + 1} | ${cell(row.prompt)} | ${kind[row.kind]} | ${cell(row.default)} | ` +
               `${cell(row.checks)} | ${cell(meaning)} |`);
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

function man() {
  // One tagged paragraph a question, its number as the tag: tbl cannot
  // break the Japanese prompts, which have no blanks.
  const lines = [];
  table.forEach((row, i) => {
    const meaning = `${row.en}${row.when ? ` (${row.when})` : ''}`;
    lines.push('.TP', `.B ${i + 1}`);
    lines.push(...manLines(`${meaning}${/[.?]$/.test(meaning) ? '' : '.'} ` +
                           `Reply: ${kind[row.kind]}; default ${row.default}; ${row.checks}.`));
    // Left-aligned: a line of Japanese has no blanks to spread.
    lines.push('.br', '.ad l', ...manLines(row.prompt), '.br', '.ad');
  });
  return lines.join('\n') + '\n';
}

// Where each document holds the table: between these two lines.
const places = [
  { file: 'README.md', begin: '<!-- questions: begin -->\n', end: '<!-- questions: end -->\n', table: markdown },
  { file: 'doc/korvex.1', begin: '.\\" questions: begin\n', end: '.\\" questions: end\n', table: man },
];

// The document's text with the table between its two lines as it is now.
function placed(text, place) {
  const from = text.indexOf(place.begin);
  const to = text.indexOf(place.end);
  if (from < 0 || to < from) throw new Error(`${place.file}: no "${place.begin.trim()}" ... "${place.end.trim()}"`);
  return text.slice(0, from + place.begin.length) + place.table() + text.slice(to);
}

module.exports = { markdown, man, places, placed };

if (require.main === module) {
  const form = process.argv[2];
  if (form === 'markdown') process.stdout.write(markdown());
  else if (form === 'man') process.stdout.write(man());
  else if (form === 'update') {
    const fs = require('fs');
    const path = require('path');
    for (const place of places) {
      const file = path.join(__dirname, '..', place.file);
      fs.writeFileSync(file, placed(fs.readFileSync(file, 'utf8'), place));
    }
  } else {
    process.stderr.write('usage: node web/print-questions.js markdown|man|update\n');
    process.exit(2);
  }
}
