// README.md and README.ja.md side by side: each links to the other at its
// top, and they have the same sections in the same order, each with the same
// code blocks (the same command lines, in the same order, comments aside,
// which each README words in its own language) and tables of as many rows.
// The question tables' rows themselves are questions.test.js's. A failure
// names the lines of both files where they part: a section README.ja.md
// lacks (or has more), or the code line that differs.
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
// Each section and each block also keeps the number of its first line, for
// the messages.
function outline(text) {
  const sections = [{ heading: '(top)', level: 0, line: 1, blocks: [], blockLines: [], tableRows: 0 }];
  let fenced = null;   // the block being read between fences
  let indented = null; // the indented block being read
  let blank = true;    // the line before was blank
  let inList = false;
  const section = () => sections[sections.length - 1];
  let number = 0;      // the line's number in the file
  let blockLine = 0;   // the first line of the block being read
  const endBlock = (block) => {
    section().blocks.push(block);
    section().blockLines.push(blockLine);
  };
  for (const line of text.split('\n')) {
    ++number;
    if (fenced !== null) {
      if (line.startsWith('```')) {
        endBlock(fenced);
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
      endBlock(indented);
      indented = null;
      blank = false;
    }
    if (line.startsWith('```')) {
      fenced = [];
      blockLine = number + 1;
    } else if (line.startsWith('    ') && blank && !inList) {
      indented = [withoutComment(line.slice(4))];
      blockLine = number;
    } else if (/^#+ /.test(line)) {
      sections.push({ heading: line, level: line.indexOf(' '), line: number, blocks: [], blockLines: [], tableRows: 0 });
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
  if (indented !== null) endBlock(indented);
  return sections;
}

const english = outline(read('README.md'));
const japanese = outline(read('README.ja.md'));

// What must match between the two READMEs' sections: the heading's level,
// the table rows and the code blocks.
const shape = (section) => JSON.stringify([section.level, section.tableRows, section.blocks]);

function described(name, section) {
  if (section === undefined) return `${name}: (no section here)`;
  const blocks = section.blocks.length;
  return `${name}:${' '.repeat(14 - name.length)}line ${section.line}: ${section.heading}` +
         ` (${blocks} code block${blocks === 1 ? '' : 's'}, ${section.tableRows} table rows)`;
}

const matches = (a, b) => a !== undefined && b !== undefined && shape(a) === shape(b);

// Whether section i is one that the other README lacks, the two lining up
// again after it: what to do about it, or null.
function missingOrExtra(i) {
  const en = english[i];
  const ja = japanese[i];
  if (en !== undefined && (ja === undefined || matches(english[i + 1], ja))) {
    return `README.md's section at line ${en.line}, ${en.heading}, has no counterpart in README.ja.md: ` +
           'add its translation' + (ja === undefined ? ' at the end.' : ` before line ${ja.line}, ${ja.heading}.`);
  }
  if (ja !== undefined && (en === undefined || matches(en, japanese[i + 1]))) {
    return `README.ja.md's section at line ${ja.line}, ${ja.heading}, has no counterpart in README.md: ` +
           'remove it, or add it to README.md.';
  }
  return null;
}

// The first section at which the outlines part, and what a person mending
// README.ja.md needs to know of it: which section is missing or extra, or
// else the two outlines side by side around that place.
function whereTheyPart() {
  const count = Math.max(english.length, japanese.length);
  let i = 0;
  while (i < count && matches(english[i], japanese[i])) ++i;
  if (i === count) return null;
  const lines = [`README.ja.md departs from README.md at section ${i}:`];
  lines.push(missingOrExtra(i) ??
             'these sections differ in their level, their table rows or their code blocks ' +
             '(the code blocks\' test names the line):');
  for (let k = Math.max(0, i - 1); k <= i + 1 && k < count; ++k) {
    lines.push(`  ${k}. ${described('README.md', english[k])}`,
               `  ${' '.repeat(String(k).length)}  ${described('README.ja.md', japanese[k])}`);
  }
  return lines.join('\n');
}

test('each README links to the other at its top', () => {
  const top = (name) => read(name).split('\n').slice(0, 5).join('\n');
  assert.match(top('README.md'), /\]\(README\.ja\.md\)/, 'README.md links [日本語](README.ja.md) in its first lines');
  assert.match(top('README.ja.md'), /\]\(README\.md\)/, 'README.ja.md links [English](README.md) in its first lines');
});

test('the Japanese README has the English one\'s sections, in the same order', () => {
  assert.ok(english.length > 10, 'the English README is read as sections');
  const parted = whereTheyPart();
  const structure = (sections) => sections.map((s) => [s.level, s.tableRows]);
  if (japanese.length !== english.length ||
      JSON.stringify(structure(japanese)) !== JSON.stringify(structure(english))) {
    assert.fail(parted);
  }
});

test('the Japanese README has the same command lines as the English one, in the same order', () => {
  const lines = (sections) => sections.flatMap((s) => s.blocks.flat());
  assert.ok(lines(english).some((line) => line.startsWith('cmake --workflow --preset default')),
            'the English README\'s code blocks are read');
  // Section by section while the two line up; where a section is missing
  // or extra, or the levels part, the sections' test says how.
  for (let i = 0; i < Math.min(english.length, japanese.length); ++i) {
    const en = english[i];
    const ja = japanese[i];
    if (matches(en, ja)) continue;
    if (en.level !== ja.level || missingOrExtra(i) !== null) assert.fail(whereTheyPart());
    const blocks = Math.max(en.blocks.length, ja.blocks.length);
    for (let b = 0; b < blocks; ++b) {
      const where = `under ${en.heading} (README.md line ${en.line}, README.ja.md line ${ja.line}), code block ${b + 1}`;
      if (en.blocks[b] === undefined) {
        assert.fail(`${where}: README.ja.md has a block at line ${ja.blockLines[b]} that README.md has not`);
      }
      if (ja.blocks[b] === undefined) {
        assert.fail(`${where}: README.md's block at line ${en.blockLines[b]} is missing in README.ja.md; ` +
                    'copy it, with its comments in Japanese');
      }
      const lineCount = Math.max(en.blocks[b].length, ja.blocks[b].length);
      for (let l = 0; l < lineCount; ++l) {
        if (en.blocks[b][l] !== ja.blocks[b][l]) {
          const show = (line) => (line === undefined ? '(no line)' : JSON.stringify(line));
          assert.fail(`${where}, its line ${l + 1}, without its comment, differs:\n` +
                      `  README.md    line ${en.blockLines[b] + l}: ${show(en.blocks[b][l])}\n` +
                      `  README.ja.md line ${ja.blockLines[b] + l}: ${show(ja.blocks[b][l])}\n` +
                      'The command lines are the same in both READMEs; only what follows a # may be translated.');
        }
      }
    }
  }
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
  assert.deepEqual([sections[1].line, sections[1].blockLines], [1, [10]]);
  assert.equal(sections[1].tableRows, 2);
});
