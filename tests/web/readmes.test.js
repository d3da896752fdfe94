// README.md and README.ja.md side by side: each links to the other at its
// top, and they have the same sections in the same order, each with the same
// code blocks (the same command lines, in the same order, comments aside,
// which each README words in its own language) and tables of as many rows.
// The question tables' rows themselves are questions.test.js's.
//
//   node --test tests/web/readmes.test.js
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const root = path.join(__dirname, '..', '..');
const read = (name) => fs.readFileSync(path.join(root, name), 'utf8');

// A line of a code block without its shell comment: from a # that begins a
// word outside quotes to the end.
function withoutComment(line) {
  let quote = null;
  for (let i = 0; i < line.length; ++i) {
    const c = line[i];
    if (quote !== null) {
      if (c === quote) quote = null;
      else if (c === '\\' && quote === '"') ++i;
    } else if (c === '\\') {
      ++i;
    } else if (c === '"' || c === "'") {
      quote = c;
    } else if (c === '#' && (i === 0 || /\s/.test(line[i - 1]))) {
      return line.slice(0, i).trimEnd();
    }
  }
  return line.trimEnd();
}

// The README's sections in order: each heading's level, its code blocks
// (each a list of lines without comments) and the rows of its tables. A code
// block is fenced with ``` or indented by four blanks after a blank line or
// a comment line, outside a list item (whose lines go on indented by two).
function outline(text) {
  const sections = [{ heading: '(top)', level: 0, blocks: [], tableRows: 0 }];
  let fenced = null;   // the block being read between fences
  let indented = null; // the indented block being read
  let blank = true;    // the line before was blank
  let inList = false;
  const section = () => sections[sections.length - 1];
  for (const line of text.split('\n')) {
    if (fenced !== null) {
      if (line.startsWith('```')) {
        section().blocks.push(fenced);
        fenced = null;
      } else {
        fenced.push(withoutComment(line));
      }
      continue;
    }
    if (indented !== null) {
      if (line.startsWith('    ') || line.trim() === '') {
        indented.push(line.trim() === '' ? '' : withoutComment(line.slice(4)));
        continue;
      }
      while (indented[indented.length - 1] === '') indented.pop();
      section().blocks.push(indented);
      indented = null;
      blank = false;
    }
    if (line.startsWith('```')) {
      fenced = [];
    } else if (line.startsWith('    ') && blank && !inList) {
      indented = [withoutComment(line.slice(4))];
    } else if (/^#+ /.test(line)) {
      sections.push({ heading: line, level: line.indexOf(' '), blocks: [], tableRows: 0 });
      inList = false;
    } else if (/^\s*\|/.test(line)) {
      ++section().tableRows;
    } else if (/^([-*]|\d+\.) /.test(line)) {
      inList = true;
    } else if (line.trim() !== '' && !/^\s/.test(line) && !line.startsWith('<!--')) {
      inList = false;
    }
    // A block may follow a comment line (the markers .ci/fresh-debian reads)
    // as it follows a blank one.
    blank = line.trim() === '' || /^<!--.*-->$/.test(line);
  }
  if (indented !== null) section().blocks.push(indented);
  return sections;
}

const english = outline(read('README.md'));
const japanese = outline(read('README.ja.md'));

test('each README links to the other at its top', () => {
  const top = (name) => read(name).split('\n').slice(0, 5).join('\n');
  assert.match(top('README.md'), /\]\(README\.ja\.md\)/);
  assert.match(top('README.ja.md'), /\]\(README\.md\)/);
});

test('the Japanese README has the English one\'s sections, in the same order', () => {
  assert.ok(english.length > 10, 'the English README is read as sections');
  assert.deepEqual(japanese.map((s) => s.level), english.map((s) => s.level));
  english.forEach((section, i) => {
    assert.equal(japanese[i].tableRows, section.tableRows, `table rows under ${section.heading}`);
  });
});

test('the Japanese README has the same command lines as the English one, in the same order', () => {
  const lines = (sections) => sections.flatMap((s) => s.blocks.flat());
  assert.ok(lines(english).some((line) => line.startsWith('cmake --workflow --preset default')),
            'the English README\'s code blocks are read');
  english.forEach((section, i) => {
    assert.deepEqual(japanese[i].blocks, section.blocks, `code blocks under ${section.heading}`);
  });
});

test('a code line keeps what a shell runs and loses only its comment', () => {
  const cases = [
    ['cmake --workflow --preset windows     # writes build/windows/korvex.exe', 'cmake --workflow --preset windows'],
    ["grep -c '#' x.txt  # counts", "grep -c '#' x.txt"],
    ['echo "a # b" a#b', 'echo "a # b" a#b'],
    ['# only a comment', ''],
    ["korvex SCENE1 < examples/default.replies | iconv -f CP932 -t UTF-8 | tr -d '\\r'",
     "korvex SCENE1 < examples/default.replies | iconv -f CP932 -t UTF-8 | tr -d '\\r'"],
  ];
  for (const [line, kept] of cases) assert.equal(withoutComment(line), kept, line);
  // A block after a list item's lines, and the list's own indented lines.
  const sections = outline('## A\n\n- item\n  more\n\n    code 1  # one\n\ntext\n\n    code 2\n    code 3\n\n| a |\n|---|\n');
  assert.deepEqual(sections[1].blocks, [['code 2', 'code 3']]);
  assert.equal(sections[1].tableRows, 2);
});
