// What the page's node tests share: the page's own modules of korvex from
// the web build (build/web/korvex-web.js and korvex-pages.js), korvex's
// rules handed to web/rules.js once, a run of the dialogue on a fresh
// instance, and the names of a transfer's numbers as the player gives them.
// Not a test itself (node --test runs *.test.js).
'use strict';
const path = require('path');

const build = path.join(__dirname, '..', '..', 'build', 'web');
const createKorvex = require(path.join(build, 'korvex-web.js'));
const createKorvexPages = require(path.join(build, 'korvex-pages.js'));
const rules = require('../../web/rules.js');
const dialogue = require('../../web/dialogue.js');
const cp932 = require('../../web/cp932.js');

let started = null;

// Resolves once web/rules.js holds korvex's rules.
function withRules() {
  if (started === null) started = rules.start(createKorvex);
  return started;
}

// A run of the dialogue on the replies (text each, cp932), as the page
// runs it: the script's name `name`, `files` a Map from name to bytes.
async function run(replies, { name = 'SCENE1', files = new Map(), atEnd = 'wait' } = {}) {
  await withRules();
  const answers = replies.map((reply) => cp932.encode(reply).bytes);
  return dialogue.runKorvex(await createKorvex(), { name, answers, files, atEnd });
}

// The names of a transfer's numbers, in order, from the player's module.
async function transferNames() {
  const pages = await createKorvexPages();
  let end = pages._player_transfer_fields();
  let names = '';
  while (pages.HEAPU8[end] !== 0) names += String.fromCharCode(pages.HEAPU8[end++]);
  return names.split(' ');
}

module.exports = { createKorvex, withRules, run, transferNames };
