// The page's cp932 encoder (web/cp932.js) against the system's iconv, which
// converts what a UTF-8 terminal sends korvex: over every character from
// U+0000 to U+FFFF, the same bytes where iconv converts it, a refusal where
// it does not.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const cp932 = require('../../web/cp932.js');

const hex = (bytes) => Buffer.from(bytes).toString('hex');

// iconv's bytes for each character, one a line; -c leaves out what it cannot
// convert, so that line comes back empty. No cp932 byte but the line feed
// itself is 0x0A, so the lines split cleanly; the line feed is tried apart.
function iconvBytes(characters) {
  const input = Buffer.from(characters.join('\n') + '\n', 'utf8');
  const result = spawnSync('iconv', ['-c', '-f', 'UTF-8', '-t', 'CP932'], { input, maxBuffer: 1 << 24 });
  const lines = [];
  let from = 0;
  for (let i = 0; i < result.stdout.length; ++i) {
    if (result.stdout[i] === 0x0A) { lines.push(result.stdout.subarray(from, i)); from = i + 1; }
  }
  return lines;
}

test('the encoder takes what iconv takes over U+0000 to U+FFFF, as the same bytes', () => {
  const characters = [];
  for (let c = 0; c <= 0xFFFF; ++c) {
    if ((c >= 0xD800 && c <= 0xDFFF) || c === 0x0A) continue;
    characters.push(String.fromCharCode(c));
  }
  const wanted = iconvBytes(characters);
  assert.equal(wanted.length, characters.length);
  const differ = [];
  let taken = 0;
  characters.forEach((character, i) => {
    const got = cp932.encode(character);
    const want = wanted[i].length > 0 ? hex(wanted[i]) : 'refused';
    const have = got.bytes ? hex(got.bytes) : 'refused';
    if (have !== want) differ.push(`U+${character.charCodeAt(0).toString(16)}: iconv ${want}, page ${have}`);
    if (got.bytes) ++taken;
  });
  assert.deepEqual(differ.slice(0, 20), []);
  assert.ok(taken > 7000, `only ${taken} characters taken`);
  assert.equal(hex(cp932.encode('\n').bytes), '0a');
});

test('the look-alikes a terminal sends come out as korvex reads them', () => {
  const table = [
    ['\u301C', '8160'],   // wave dash
    ['\u2212', '817c'],   // minus sign
    ['\u00A5', '5c'],     // yen sign: the backslash byte
    ['\uFF5E', '8160'],   // full-width tilde, the same code
    ['背景１.MU', '94778c698250' + '2e4d55'],
    ['ｱ', 'b1'],
  ];
  for (const [text, bytes] of table) assert.equal(hex(cp932.encode(text).bytes), bytes, text);
});

test('what cp932 cannot hold is named, each character once', () => {
  assert.deepEqual(cp932.encode('café😀😀').bad, ['é', '😀']);
  assert.deepEqual(cp932.encode('\u0080').bad, ['\u0080']);
});

test('two byte strings are equal only byte for byte, whatever holds them', () => {
  const script = Uint8Array.from([0x47, 0x3a, 0x0d, 0x0a]);
  const cases = [
    [script, script, true],
    [script, Uint8Array.from(script), true],
    [script, [0x47, 0x3a, 0x0d, 0x0a], true],
    [script, Uint8Array.from([0x47, 0x3a, 0x0d]), false],
    [script, Uint8Array.from([0x47, 0x3a, 0x0d, 0x0b]), false],
    [Uint8Array.from([0x81]), Uint8Array.from([0x82]), false],
    [new Uint8Array(0), [], true],
  ];
  for (const [a, b, same] of cases) {
    assert.equal(cp932.equal(a, b), same, `${hex(a)} ${hex(b)}`);
    assert.equal(cp932.equal(b, a), same, `${hex(b)} ${hex(a)}`);
  }
});
