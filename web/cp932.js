// cp932.js -- the page's two ways between text and the cp932 bytes korvex
// speaks. The encoder takes exactly what korvex takes from a UTF-8 terminal,
// where the system's iconv converts each line to CP932: every character
// that iconv turns into bytes, as the same bytes, and nothing else. No DOM
// here: tests/web/cp932.test.js holds it against iconv under `node --test`.
'use strict';

const cp932 = (() => {
  const decoder = new TextDecoder('shift_jis');

  // Characters that iconv also turns into cp932, though no byte of cp932
  // decodes to them: the look-alikes a Japanese text has from other
  // systems (the yen sign for the backslash byte, the wave dash, the minus
  // sign, ...).
  const kOneWay = [
    ['\u00A2', [0x81, 0x91]], ['\u00A3', [0x81, 0x92]], ['\u00A5', [0x5C]],
    ['\u00AC', [0x81, 0xCA]], ['\u2014', [0x81, 0x5C]], ['\u2016', [0x81, 0x61]],
    ['\u203E', [0x7E]], ['\u2212', [0x81, 0x7C]], ['\u301C', [0x81, 0x60]],
  ];

  // Single bytes by their codes alone (ASCII, and the half-width katakana
  // at 0xA1 to 0xDF), since decoders differ on the control bytes and 0x80;
  // pairs from the decoder. Where a character has two codes, the first in
  // code order is sent, except that the NEC-selected copies of the IBM
  // extensions (lead bytes 0xED and 0xEE) are never sent: their characters
  // go as the IBM codes, 0xFA to 0xFC, as iconv does.
  function buildTable() {
    const table = new Map();
    for (let b = 0; b < 0x80; ++b) table.set(String.fromCharCode(b), Uint8Array.of(b));
    for (let b = 0xA1; b <= 0xDF; ++b) table.set(String.fromCharCode(0xFF61 + b - 0xA1), Uint8Array.of(b));
    const leads = [];
    for (let lead = 0x81; lead <= 0xFC; ++lead) {
      if ((lead <= 0x9F || lead >= 0xE0) && lead !== 0xED && lead !== 0xEE) leads.push(lead);
    }
    leads.push(0xED, 0xEE);
    for (const lead of leads) {
      for (let trail = 0x40; trail <= 0xFC; ++trail) {
        if (trail === 0x7F) continue;
        const bytes = Uint8Array.of(lead, trail);
        const text = decoder.decode(bytes);
        if (text.length !== 1 || text === '\uFFFD' || table.has(text)) continue;
        table.set(text, bytes);
      }
    }
    for (const [character, bytes] of kOneWay) table.set(character, Uint8Array.from(bytes));
    return table;
  }

  let table = null;

  // The cp932 bytes of `text`, or {bad: [characters cp932 cannot hold]}.
  function encode(text) {
    if (table === null) table = buildTable();
    const parts = [];
    const bad = [];
    let size = 0;
    for (const character of text) {
      const bytes = table.get(character);
      if (bytes === undefined) {
        if (!bad.includes(character)) bad.push(character);
        continue;
      }
      parts.push(bytes);
      size += bytes.length;
    }
    if (bad.length > 0) return { bad };
    const all = new Uint8Array(size);
    let at = 0;
    for (const bytes of parts) { all.set(bytes, at); at += bytes.length; }
    return { bytes: all };
  }

  function decode(bytes) { return decoder.decode(bytes); }

  // Whether two byte strings are the same: the same array at once, as the
  // script the animation plays and the one the view shows mostly are (a
  // large scene's script is a hundred kilobytes, compared at every frame).
  function equal(a, b) {
    if (a === b) return true;
    if (a.length !== b.length) return false;
    for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
    return true;
  }

  return { encode, decode, equal };
})();

if (typeof module === 'object') module.exports = cp932;
