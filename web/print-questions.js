// print-questions.js -- korvex's questions as the table "The questions"
// for the READMEs (markdown) or the manual pages (man, tagged paragraphs for
// man(7)), in English or in Japanese: the question table of the module
// (korvex-web.js), worded by question-words.js.
//
//   node web/print-questions.js markdown|markdown-ja [build/web/korvex-web.js]
//   node web/print-questions.js man|man-ja           [build/web/korvex-web.js]
//   node web/print-questions.js update               [build/web/korvex-web.js]
//       (each into the documents that hold it: README.md, README.ja.md,
//       doc/korvex.1 and doc/ja/korvex.1)
//
// The documents hold the table between the lines "<!-- questions: begin -->"
// and "<!-- questions: end -->" (in the manuals as comments, .\" questions:
// begin); tests/web/questions.test.js keeps them equal to what this prints.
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

// The markdown table's heads; its last column is a row's name and what it
// sets, in the table's language.
const markdownHeads = {
  en: '| # | id | prompt | reply | values | empty reply | in English |',
  ja: '| # | id | 質問 | 返答 | 値 | 空の返答 | 意味 |',
};

function markdown(table, lang = 'en') {
  const cell = (value) => value.replace(/\|/g, '\\|');
  const lines = [markdownHeads[lang], '|---|---|---|---|---|---|---|'];
  table.forEach((question, i) => {
    lines.push(`| ${i + 1} | \`${question.id}\` | ${cell(shownPrompt(question))} | ` +
               `${words.kind(question, lang)} | ${cell(words.range(question, lang) || '-')} | ` +
               `${cell(words.fallback(question, lang))} | ` +
               `${cell(`${words.name(question.id, lang)} — ${words.what(question.id, lang)}`)} |`);
  });
  return lines.join('\n') + '\n';
}

// Where Japanese text does not break: before a closing mark, a small kana
// or the long vowel mark (。」ッー), and after an opening mark or the range's
// wave dash (「（〜).
const noBreakBefore = new Set('、。，．・：；？！）」』】〕］｝〉》ーぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶ,.:;!?)]}');
const noBreakAfter = new Set('（「『【〔［｛〈《〜');

// The text as man(7) input lines of at most 78 characters: every character
// beyond ASCII followed by a place where the line may break (\:), as
// Japanese text breaks between any two of its characters but for the marks
// above, and written as its groff escape (\[u8A2D]), or as itself in a page
// of UTF-8 text (`utf8`); a line broken at a blank where there is one and
// otherwise joined to the next with \c; and a backslash, or a dot or
// apostrophe at a line's start, kept from being read as a request.
function manLines(text, utf8 = false) {
  const characters = [...text.replace(/\\/g, '\\e')];
  const atoms = characters.map((character, i) => {
    const code = character.codePointAt(0);
    if (code < 0x80) return character;
    const next = characters[i + 1];
    const breaks = next !== undefined && next !== ' ' && !noBreakBefore.has(next) &&
      !noBreakAfter.has(character);
    const shown = utf8 ? character : `\\[u${code.toString(16).toUpperCase().padStart(4, '0')}]`;
    return breaks ? `${shown}\\:` : shown;
  });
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

// A question's paragraph: its name and id, what it sets, and its reply.
const manText = {
  en: (question, range) => `${words.name(question.id, 'en')} (${question.id}). ` +
    `${words.what(question.id, 'en')} Reply: ${words.kind(question, 'en')}` +
    `${range ? `; ${range}` : ''}; ${words.fallback(question, 'en')}.`,
  ja: (question, range) => `${words.name(question.id, 'ja')}（${question.id}）。` +
    `${words.what(question.id, 'ja')}返答：${words.kind(question, 'ja')}` +
    `${range ? `（${range}）` : ''}。${words.fallback(question, 'ja')}。`,
};

function man(table, lang = 'en') {
  // One tagged paragraph a question, its number as the tag: tbl cannot
  // break the Japanese prompts, which have no blanks. The Japanese page is
  // UTF-8 text and left-aligned throughout, as a line of Japanese has no
  // blanks to spread; the English page keeps to ASCII and aligns the
  // prompts alone to the left.
  const utf8 = lang === 'ja';
  const lines = [];
  table.forEach((question, i) => {
    lines.push('.TP', `.B ${i + 1}`);
    lines.push(...manLines(manText[lang](question, words.range(question, lang)), utf8));
    lines.push('.br');
    if (!utf8) lines.push('.ad l');
    lines.push(...manLines(shownPrompt(question), utf8), '.br');
    if (!utf8) lines.push('.ad');
  });
  return lines.join('\n') + '\n';
}

// Where each document holds the table: between these two lines.
const inMarkdown = { begin: '<!-- questions: begin -->\n', end: '<!-- questions: end -->\n' };
const inManual = { begin: '.\\" questions: begin\n', end: '.\\" questions: end\n' };
const places = [
  { file: 'README.md', ...inMarkdown, table: (table) => markdown(table, 'en') },
  { file: 'README.ja.md', ...inMarkdown, table: (table) => markdown(table, 'ja') },
  { file: 'doc/korvex.1', ...inManual, table: (table) => man(table, 'en') },
  { file: 'doc/ja/korvex.1', ...inManual, table: (table) => man(table, 'ja') },
];

// The document's text with the table of `table` between its two lines.
function placed(documentText, place, table) {
  const from = documentText.indexOf(place.begin);
  const to = documentText.indexOf(place.end);
  if (from < 0 || to < from) throw new Error(`${place.file}: no "${place.begin.trim()}" ... "${place.end.trim()}"`);
  return documentText.slice(0, from + place.begin.length) + place.table(table) + documentText.slice(to);
}

module.exports = { loadTable, shownPrompt, markdown, man, manLines, places, placed };

if (require.main === module) {
  const form = process.argv[2];
  const forms = {
    'markdown': (table) => markdown(table, 'en'),
    'markdown-ja': (table) => markdown(table, 'ja'),
    'man': (table) => man(table, 'en'),
    'man-ja': (table) => man(table, 'ja'),
  };
  if (!(form in forms) && form !== 'update') {
    process.stderr.write('usage: node web/print-questions.js markdown|markdown-ja|man|man-ja|update [korvex-web.js]\n');
    process.exit(2);
  }
  loadTable(process.argv[3]).then((table) => {
    if (form !== 'update') {
      process.stdout.write(forms[form](table));
      return;
    }
    const fs = require('fs');
    for (const place of places) {
      const file = path.join(__dirname, '..', place.file);
      fs.writeFileSync(file, placed(fs.readFileSync(file, 'utf8'), place, table));
    }
  });
}
