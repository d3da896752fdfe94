// native.js -- the Linux build of korvex (build/default/korvex) run on
// answers, for the Node tests that hold the page's module to it: each run in
// a fresh folder holding the files given, its words and names as bytes.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

const korvex = path.join(__dirname, '..', '..', 'build', 'default', 'korvex');

// Names are byte strings here (one character a byte), as the files are
// named on the disk and in the module's folder alike.
const nameBytes = (name) => Buffer.from(name, 'latin1');

// Where two byte arrays first differ, or -1.
function firstDifference(a, b) {
  const length = Math.min(a.length, b.length);
  for (let i = 0; i < length; i++) if (a[i] !== b[i]) return i;
  return a.length === b.length ? -1 : length;
}

// korvex with the command-line words `args` and `answers` (bytes) as its
// input, in a fresh folder holding `files` ({name: bytes}); its exit code,
// console and error bytes, and its folder afterwards, less the files given
// and left as they were.
function runNative(args, answers, files = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'korvex-native-'));
  const inDir = (name) => Buffer.concat([Buffer.from(dir + '/'), nameBytes(name)]);
  try {
    for (const name of Object.keys(files)) fs.writeFileSync(inDir(name), files[name]);
    // Node hands a program its words as UTF-8; the shell's printf makes any
    // bytes of them.
    const octal = (word) => [...nameBytes(word)].map((byte) => '\\' + byte.toString(8).padStart(3, '0')).join('');
    const words = args.map((word) => `"$(printf '${octal(word)}')"`).join(' ');
    const run = spawnSync('/bin/sh', ['-c', `exec "$0" ${words}`, korvex], { cwd: dir, input: answers });
    const folder = {};
    for (const name of fs.readdirSync(dir, { encoding: 'latin1' })) {
      const bytes = new Uint8Array(fs.readFileSync(inDir(name)));
      if (files[name] && firstDifference(bytes, files[name]) < 0) continue;
      folder[name] = bytes;
    }
    return { exitCode: run.status, console: new Uint8Array(run.stdout),
             errors: new Uint8Array(run.stderr), files: folder };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

module.exports = { runNative, firstDifference, nameBytes };
