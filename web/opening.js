// opening.js -- a script a person opens, read before anything of the page
// changes: whether it can be a script (as korvex-preview takes one), the
// scene korvex-web.js's reader finds for it (web/scene-from-script.js), and
// what playing it asks for (korvex-pages.js's gate, src/web/script_gate.cc).
// That work runs in a worker of its own, so that a huge or hostile file
// never holds the page up; the worker is made from the two modules the page
// has loaded, since a page opened from disk may load no worker's file.
// Here too: the name the script takes in the page and the coordinate file's
// name for the replies, the words of where a script departs from every
// script korvex writes, and when the scene up to there is worth offering.
// No DOM here: tests/web/opening.test.js runs it under `node --test`, the
// worker's part straight in the test's own thread.
'use strict';

const opening = (() => {
  const text = typeof cp932 === 'object' ? cp932 : require('./cp932.js');
  const core = typeof rules === 'object' ? rules : require('./rules.js');
  const names = typeof dialogue === 'object' ? dialogue : require('./dialogue.js');

  // As korvex-preview reads a script: nothing larger is read at all.
  const kLargest = 32 << 20;

  // --- Names ------------------------------------------------------------------

  // The script's name for a file named `fileName`: the word for which
  // korvex writes a file of that very name (the name without ".mml", or the
  // whole name where it holds a dot), {name, exact: true}; for a name
  // without a dot, the name itself, for which korvex writes NAME.mml,
  // {name, exact: false}; or {why} (dialogue.checkScriptName) for a name
  // the page cannot give korvex.
  function scriptName(fileName) {
    const candidates = fileName.endsWith('.mml') ? [fileName.slice(0, -4), fileName] : [fileName];
    let refused = null;
    for (const name of candidates) {
      const checked = names.checkScriptName(name);
      if (checked.why) {
        refused = refused || checked;
        continue;
      }
      if (core.scriptFileName(name) === fileName) return { name, exact: true };
    }
    if (refused !== null) return refused;
    return { name: fileName, exact: false };
  }

  // The reply that names the coordinate file of a path of points, and the
  // file korvex opens for it, as korvex-preview --replies names them beside
  // a script: its name with ".zh" in place of its extension, named by the
  // part before ".zh" where that holds no dot. `scriptFile` is the name
  // korvex writes the script under, which the coordinate file must not
  // take. {reply, file}.
  function coordinateName(fileName, scriptFile) {
    const dot = fileName.lastIndexOf('.');
    const stem = dot > 0 ? fileName.slice(0, dot) : fileName;
    for (const reply of [stem.includes('.') ? `${stem}.zh` : stem, 'PATH', 'ROUTE']) {
      const file = core.coordFileName(reply);
      if (file !== null && file !== scriptFile && reply !== '' && text.encode(reply).bytes !== undefined) {
        return { reply, file };
      }
    }
    return { reply: 'PATH', file: core.coordFileName('PATH') };
  }

  // --- Where a script departs ----------------------------------------------------

  const kShown = 80;  // characters of a quoted line

  // A line of the script as the page quotes it: without its line end, the
  // control bytes as \xHH (as korvex-preview shows them), a long one cut
  // with "…". A control byte is never part of a character of two bytes.
  function shownLine(bytes) {
    let end = bytes.length;
    if (end > 0 && bytes[end - 1] === 10) --end;
    if (end > 0 && bytes[end - 1] === 13) --end;
    const characters = [];
    for (let from = 0; from < end && characters.length <= kShown;) {
      let to = from;
      while (to < end && bytes[to] >= 0x20 && bytes[to] !== 0x7F) ++to;
      characters.push(...text.decode(bytes.subarray(from, to)));
      if (to < end) characters.push(`\\x${bytes[to].toString(16).toUpperCase().padStart(2, '0')}`);
      from = to + 1;
    }
    return characters.length > kShown ? `${characters.slice(0, kShown).join('')}…` : characters.join('');
  }

  // The words of a departure ({line, kind, expected, found}, as
  // sceneFromScript gives it): {key, args} naming a text of strings.js.
  //   text       departsText(line, expected, found)
  //   line-end   departsLineEnd(line, ending): the text is korvex's; ending
  //              'lf' (LF alone) or 'none' (the last line, without one)
  //   ends-early departsEndsEarly(line, expected)
  //   goes-on    departsGoesOn(line, found)
  function departureWords(departure) {
    const { line, kind } = departure;
    const expected = shownLine(departure.expected);
    const found = shownLine(departure.found);
    switch (kind) {
      case 'line-end': {
        const last = departure.found[departure.found.length - 1];
        return { key: 'departsLineEnd', args: [line, last === 10 ? 'lf' : 'none'] };
      }
      case 'ends-early': return { key: 'departsEndsEarly', args: [line, expected] };
      case 'goes-on': return { key: 'departsGoesOn', args: [line, found] };
      default: return { key: 'departsText', args: [line, expected, found] };
    }
  }

  // Whether the scene nearest to a script korvex writes for no answers is
  // worth taking: when korvex's script for it has at least half of the
  // script's lines (`shares`, examiner's nearestShares), so that it is a
  // scene of korvex's changed by hand, not a script of another kind.
  function offersNearest(shares) {
    return shares.shared > 0 && 2 * shares.shared >= shares.lines;
  }

  // --- The work, where it runs --------------------------------------------------

  // The worker's part, in a function that uses nothing outside itself: its
  // text is the worker's script. examine(bytes, names, make, progress)
  // reads the script's bytes with the modules that make.createKorvex and
  // make.createKorvexPages make (the reader's korvex and the gate once, and
  // kept: that korvex runs no dialogue, so it takes any number of scripts),
  // telling each stage ('reading', 'recovering', 'weighing') to
  // progress(stage) first. `names`: reply, the reply that names a
  // coordinate file, and pathFile, the file korvex opens for it
  // (cp932 bytes each). Resolves with
  //   {notScript: 'nul-bytes' | 'no-graphics'}, or
  //   {found (sceneFromScript's), tooMuchWork (null, or the
  //    check's record of a script that asks for too much), tooManyLines
  //    (null, or {lines, most} for a script of more lines than the
  //    player takes in, which is then not weighed), and for a
  //    script korvex writes for no answers nearestShares: {lines, shared},
  //    how many of the script's lines (its first kCompared, each without
  //    its line end) korvex's own script for the nearest answers has}
  function examiner() {
    const kCompared = 16384;
    // The lines the page's player takes in: it keeps every line parsed, at
    // some 130 bytes a line, in the page's own memory, which never shrinks.
    // korvex's scripts have fewer within the 32 MiB a script may have.
    const kPlayerLines = 1 << 20;
    const lineCount = (bytes) => {
      let count = 0;
      for (let at = bytes.indexOf(10); at >= 0; at = bytes.indexOf(10, at + 1)) ++count;
      return count + (bytes.length > 0 && bytes[bytes.length - 1] !== 10 ? 1 : 0);
    };
    let korvex = null;
    let pages = null;
    const textAt = (module, at) => {
      let end = at;
      while (module.HEAPU8[end] !== 0) ++end;
      return new TextDecoder('latin1').decode(module.HEAPU8.subarray(at, end));
    };
    // The lines of `bytes`, the first `most`, as strings of one character
    // a byte, without their line ends.
    const linesOf = (bytes, most) => {
      const lines = [];
      const latin1 = new TextDecoder('latin1');
      for (let from = 0; from < bytes.length && lines.length < most;) {
        let to = bytes.indexOf(10, from);
        if (to < 0) to = bytes.length;
        const end = to > from && bytes[to - 1] === 13 ? to - 1 : to;
        lines.push(latin1.decode(bytes.subarray(from, end)));
        from = to + 1;
      }
      return lines;
    };
    async function nearestShares(bytes, nearest, names, make) {
      const files = nearest.coordinates === null ? [] : [{ name: names.pathFile, bytes: nearest.coordinates }];
      const name = Uint8Array.from('NEAREST', (c) => c.charCodeAt(0));
      const run = (await make.createKorvex()).runDialogue({ args: [name], answers: nearest.replies, files, atEnd: 'eof' });
      const written = run.files.find((file) => new TextDecoder('latin1').decode(file.name) === 'NEAREST.mml');
      const counts = new Map();
      for (const line of written ? linesOf(written.bytes, Infinity) : []) counts.set(line, (counts.get(line) || 0) + 1);
      const lines = linesOf(bytes, kCompared);
      let shared = 0;
      for (const line of lines) {
        const left = counts.get(line) || 0;
        if (left === 0) continue;
        counts.set(line, left - 1);
        ++shared;
      }
      return { lines: lines.length, shared };
    }
    async function examine(bytes, names, make, progress) {
      progress('reading');
      if (pages === null) pages = await make.createKorvexPages();
      const at = pages._player_memory(bytes.length);
      pages.HEAPU8.set(bytes, at);
      try {
        const kind = pages._script_kind(at, bytes.length);
        if (kind !== 0) return { notScript: kind === 1 ? 'nul-bytes' : 'no-graphics' };
        progress('recovering');
        if (korvex === null) korvex = await make.createKorvex();
        const found = korvex.sceneFromScript(bytes, names.reply);
        const read = { found };
        if (!found.recovered) read.nearestShares = await nearestShares(bytes, found.nearest, names, make);
        const lines = lineCount(bytes);
        if (lines > kPlayerLines) return Object.assign(read, { tooMuchWork: null, tooManyLines: { lines, most: kPlayerLines } });
        progress('weighing');
        const weighed = JSON.parse(textAt(pages, pages._script_weigh(at, bytes.length)));
        return Object.assign(read, { tooMuchWork: weighed.tooMuchWork, tooManyLines: null });
      } finally {
        pages._free(at);
      }
    }
    return { examine };
  }

  // The worker's script: the modules' factories as the page loaded them
  // (their own text, the WebAssembly inside), the examiner, and its
  // messages: {bytes, names} in; {stage} as it goes, then {result} or
  // {error}.
  function workerSource(factories) {
    return [
      // What emscripten's wrapper around a factory holds; unused where the
      // WebAssembly is inside.
      'var _scriptDir, _scriptName;',
      `var createKorvex = ${factories.createKorvex.toString()};`,
      `var createKorvexPages = ${factories.createKorvexPages.toString()};`,
      `var examine = (${examiner.toString()})().examine;`,
      'onmessage = (event) => {',
      '  examine(event.data.bytes, event.data.names, { createKorvex, createKorvexPages },',
      '          (stage) => postMessage({ stage }))',
      '    .then((result) => postMessage({ result }), (error) => postMessage({ error: String(error) }));',
      '};',
    ].join('\n');
  }

  let worker = null;
  let workers = true;    // false once a worker failed to start: the page's own thread reads
  let ownThread = null;  // the examiner in the page's thread
  let current = null;    // the script being read in the worker: {bytes, names, factories, resolve, progress}

  function inOwnThread(bytes, names, factories, progress) {
    if (ownThread === null) ownThread = examiner();
    return ownThread.examine(bytes, names, factories, progress).catch((error) => ({ failed: String(error) }));
  }

  function makeWorker(factories) {
    const url = URL.createObjectURL(new Blob([workerSource(factories)], { type: 'text/javascript' }));
    const made = new Worker(url);
    URL.revokeObjectURL(url);
    made.onmessage = ({ data }) => {
      if (current === null) return;
      if (data.stage) {
        current.progress(data.stage);
        return;
      }
      const ending = current;
      current = null;
      ending.resolve(data.error ? { failed: data.error } : data.result);
    };
    // A worker that cannot run its script (a browser that refuses it, or
    // modules made otherwise than the page knows): the page's own thread
    // reads this script and every later one.
    made.onerror = (event) => {
      event.preventDefault();
      made.terminate();
      worker = null;
      workers = false;
      const ending = current;
      current = null;
      if (ending !== null) ending.resolve(inOwnThread(ending.bytes, ending.names, ending.factories, ending.progress));
    };
    return made;
  }

  // Reads `bytes` in the worker (made at the first script, and again after
  // one is given up), or in the page's own thread where no worker runs:
  // examiner's result, {failed: words} when the work failed, or
  // {superseded: true} when a later script came before it was done.
  function read(bytes, names, factories, progress) {
    if (current !== null) {
      // A script still being read is given up: its worker may be deep in
      // a long piece of work.
      worker.terminate();
      worker = null;
      const ending = current;
      current = null;
      ending.resolve({ superseded: true });
    }
    if (worker === null && workers) {
      try {
        worker = makeWorker(factories);
      } catch (error) {
        workers = false;
      }
    }
    if (worker === null) return inOwnThread(bytes, names, factories, progress);
    return new Promise((resolve) => {
      current = { bytes, names, factories, resolve, progress };
      worker.postMessage({ bytes, names });
    });
  }

  // Opens the file `file` (a File or Blob with a name). `options`:
  // factories ({createKorvex, createKorvexPages}), progress(stage) told each
  // stage ('reading', 'recovering', 'weighing'), name (the script's name in
  // the page now, which it keeps where the file's cannot be korvex's
  // word). Resolves with {refused: {key, args}} (a text of strings.js and
  // what it quotes), {superseded: true}, {fileName, notScript}, or what
  // was found: {fileName, bytes, named (scriptName's), name (the one the
  // script takes), coordinates ({reply, file}), and examiner's found,
  // tooMuchWork, tooManyLines and nearestShares}.
  async function open(file, { factories, progress, name }) {
    const fileName = file.name;
    if (file.size > kLargest) return { refused: { key: 'tooLarge', args: [fileName, 'aScript', kLargest >> 20] } };
    progress('reading');
    let bytes;
    try {
      bytes = new Uint8Array(await file.arrayBuffer());
    } catch (error) {
      return { refused: { key: 'scriptUnreadable', args: [fileName] } };
    }
    const named = scriptName(fileName);
    const taken = named.why ? name : named.name;
    const coordinates = coordinateName(fileName, core.scriptFileName(taken));
    const names = { reply: text.encode(coordinates.reply).bytes, pathFile: text.encode(coordinates.file).bytes };
    const found = await read(bytes, names, factories, progress);
    if (found.superseded) return found;
    if (found.failed) return { refused: { key: 'scriptFailed', args: [fileName, found.failed] } };
    return Object.assign({ fileName, bytes, named, name: taken, coordinates }, found);
  }

  return {
    kLargest, scriptName, coordinateName, shownLine, departureWords, offersNearest, examiner, workerSource, open,
  };
})();

if (typeof module === 'object') module.exports = opening;
