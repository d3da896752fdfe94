// The rows of the answers form (web/form.js): which toggle a yes/no answer
// presses.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const form = require('../../web/form.js');

test('the No toggle is pressed exactly when korvex reads a no', () => {
  const bytes = (text) => new Uint8Array(Buffer.from(text, 'latin1'));
  const cases = [['N', 'no'], ['no', 'no'], ['n', 'no'], ['Y', 'yes'], ['', 'yes'], [' N', 'yes'],
    ['yes', 'yes'], ['x', 'yes']];
  for (const [text, wanted] of cases) assert.equal(form.pressed(bytes(text)), wanted, JSON.stringify(text));
  assert.equal(form.pressed(undefined), null);
});
