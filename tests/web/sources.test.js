// The page knows korvex only by the records a run keeps and the rules the
// module gives (web/scene.js, web/rules.js): no script of web/ holds words
// of korvex's prompts or messages, none matches a pattern over text beyond
// ASCII (a pattern over the console would hold its words), and none keeps
// its own copy of korvex's rules for a reply, a coordinate file or a line.
// The scripts are read as JavaScript tokens (acorn, which Debian's
// emscripten brings), so that a comment naming a rule is no copy of it.
//
//   node --test tests/web/     (after the web build)
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const cp932 = require('../../web/cp932.js');
const { createKorvex } = require('./modules.js');

let acorn;
try {
  acorn = require('acorn');
} catch (e) {
  acorn = require('/usr/share/nodejs/acorn');
}

const web = path.join(__dirname, '..', '..', 'web');
const scripts = fs.readdirSync(web).filter((name) => name.endsWith('.js'))
  .map((name) => ({ name, source: fs.readFileSync(path.join(web, name), 'utf8') }));

function tokensOf({ name, source }) {
  const tokens = [];
  const comments = [];
  for (const token of acorn.tokenizer(source, { ecmaVersion: 'latest', onComment: comments, allowHashBang: true })) {
    tokens.push(token);
  }
  assert.ok(tokens.length > 0, name);
  return tokens;
}

// Words of korvex's own that are in no question's prompt: its refusals and
// the messages of an early end, and the parts of its prompts that the page
// once matched.
const kMessages = [
  '【省略すると', 'になるよ】', '(Hit Yes or No)', 'になっていないよ', '変な値だよ', 'Shift-JISにない文字',
  '長すぎるよ', '座標ファイルが見あたりません', 'mmlﾌｧｲﾙが作れません', '座標が変です', '入力が終わっちゃったよ',
  '段階で移動します', '転送元の領域は(', '背景の退避所をそれぞれ', 'パーツの左上の座標は以上',
];

test('no script of the page holds words of korvex\'s prompts or messages', async () => {
  // Every ten characters in a row of every prompt in korvex's table (fewer
  // would be common words: 入力してください).
  const fragments = new Set(kMessages);
  for (const question of (await createKorvex()).rules().questions) {
    const prompt = cp932.decode(Uint8Array.from(question.prompt, (c) => c.charCodeAt(0)));
    for (const piece of prompt.split(/%[ds]|\n/)) {
      const characters = [...piece];
      for (let at = 0; at + 10 <= characters.length; ++at) fragments.add(characters.slice(at, at + 10).join(''));
    }
  }
  assert.ok(fragments.size > 300, `${fragments.size} fragments`);
  const found = [];
  for (const { name, source } of scripts) {
    for (const fragment of fragments) if (source.includes(fragment)) found.push(`${name}: ${fragment}`);
  }
  assert.deepEqual(found, []);
});

test('no script of the page matches a pattern over text beyond ASCII, or makes one', () => {
  const found = [];
  for (const script of scripts) {
    for (const token of tokensOf(script)) {
      if (token.type.label === 'regexp' && /[^\x00-\x7f]/.test(token.value.pattern)) {
        found.push(`${script.name}: /${token.value.pattern}/`);
      }
      if (token.type.label === 'name' && token.value === 'RegExp') found.push(`${script.name}: RegExp`);
    }
  }
  assert.deepEqual(found, []);
});

test('no script but rules.js and run-dialogue.js has korvex\'s rules of its own', () => {
  // What the rules are called where they are defined, and the exact
  // arithmetic a copy of the line's points took.
  const kRules = new Set(['replyNumber', 'replyIsNo', 'readCoordinates', 'coordinateFile', 'linePoints',
                          'scriptFileName', 'coordFileName', 'parse', 'truncatedProduct', 'landingX']);
  const found = [];
  for (const script of scripts) {
    if (script.name === 'rules.js' || script.name === 'run-dialogue.js') continue;
    const tokens = tokensOf(script);
    tokens.forEach((token, i) => {
      const next = tokens[i + 1];
      const before = tokens[i - 1];
      // The Node form's launcher reads the caller's mask of ignored
      // signals as a BigInt, which no rule of the dialogue needs.
      if (token.type.label === 'name' && token.value === 'BigInt' && script.name !== 'node-main.js') {
        found.push(`${script.name}: BigInt`);
      }
      if (token.type.label !== 'name' || !kRules.has(token.value)) return;
      const defined = (before && before.type.label === 'function') ||
        (next && (next.type.label === '=' || next.type.label === ':') && !(before && before.type.label === '.'));
      if (defined) found.push(`${script.name}: ${token.value}`);
    });
  }
  assert.deepEqual(found, []);
});
