// print-questions.js -- the dialogue's questions (web/questions.js) as the
// table "The questions" for the README (markdown) or the manual page (man,
// tagged paragraphs for man(7)):
//
//   node web/print-questions.js markdown
//   node web/print-questions.js man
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

function man() {
  // One tagged paragraph a question: tbl cannot break the Japanese prompts,
  // which have no blanks. A leading dot or apostrophe would start a request.
  const text = (t) => t.replace(/\\/g, '\\e').replace(/^([.'])/gm, '\\&$1');
  const lines = [];
  table.forEach((row, i) => {
    lines.push('.TP', `${i + 1}. ${text(row.prompt)}`);
    lines.push(text(`${row.en}${row.when ? ` (${row.when})` : ''}. ` +
                    `Reply: ${kind[row.kind]}; default ${row.default}; ${row.checks}.`));
  });
  return lines.join('\n') + '\n';
}

const form = process.argv[2];
if (form === 'markdown') process.stdout.write(markdown());
else if (form === 'man') process.stdout.write(man());
else {
  process.stderr.write('usage: node web/print-questions.js markdown|man\n');
  process.exit(2);
}
