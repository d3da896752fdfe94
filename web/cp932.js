// cp932.js -- the page's two ways between text and the cp932 bytes korvex
// speaks: the browser's own Shift_JIS decoder, and an encoder derived from
// it once, by decoding every byte and byte pair that cp932 has.
'use strict';

const cp932 = (() => {
  const decoder = new TextDecoder('shift_jis');

  // Where a character has two codes, a Japanese console sends the first in
  // code order, except that it never sends the NEC-selected copies of the
  // IBM extensions (lead bytes 0xED and 0xEE): their characters go as the
  // IBM codes, 0xFA to 0xFC. The system's iconv, which gives korvex's own
  // texts their bytes, chooses the same.
  function buildTable() {
    const table = new Map();
    const one = (bytes) => {
      const text = decoder.decode(bytes);
      if (text.length === 0 || text.includes('\uFFFD')) return;
      if ([...text].length !== 1 || table.has(text)) return;
      table.set(text, bytes);
    };
    for (let b = 0; b < 0x100; ++b) {
      const lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
      if (!lead) one(Uint8Array.of(b));
    }
    // The lead bytes in code order, with 0xED and 0xEE moved to the end.
    const leads = [];
    for (let lead = 0x81; lead <= 0xFC; ++lead) {
      if ((lead <= 0x9F || lead >= 0xE0) && lead !== 0xED && lead !== 0xEE) leads.push(lead);
    }
    leads.push(0xED, 0xEE);
    for (const lead of leads) {
      for (let trail = 0x40; trail <= 0xFC; ++trail) {
        if (trail !== 0x7F) one(Uint8Array.of(lead, trail));
      }
    }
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

  return { encode, decode };
})();

if (typeof module === 'object') module.exports = cp932;
