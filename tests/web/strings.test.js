// The page's two tables of texts (web/strings.js): the same keys in both,
// each text of the same form (a function takes the same arguments).
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const strings = require('../../web/strings.js');

test('Japanese and English have the same texts', () => {
  assert.deepEqual(Object.keys(strings.ja).sort(), Object.keys(strings.en).sort());
  for (const key of Object.keys(strings.en)) {
    const [ja, en] = [strings.ja[key], strings.en[key]];
    assert.equal(typeof ja, typeof en, key);
    if (typeof en === 'function') assert.equal(ja.length, en.length, key);
    else assert.notEqual(en.trim(), '', key);
  }
});

test('Japanese for a browser that prefers it, English otherwise', () => {
  assert.equal(strings.pick(['ja-JP', 'en']), 'ja');
  assert.equal(strings.pick(['ja']), 'ja');
  assert.equal(strings.pick(['en-US', 'ja']), 'en');
  assert.equal(strings.pick([]), 'en');
  assert.equal(strings.pick(undefined), 'en');
});
