// run-dialogue.js -- one whole korvex run for a page, on an instance of
// korvex-web.js (linked in with --post-js, so it sees the module's FS).
//
//   const korvex = await createKorvex();        // a fresh instance a run:
//   const run = korvex.runDialogue({            // every global starts anew
//     args: [word],           // argv[1..]; [] asks the name. A Uint8Array is
//                             // the word's bytes (cp932 on a Japanese machine),
//                             // a string its UTF-8
//     answers: bytes,         // cp932 bytes, the whole input
//     files: [{ name, bytes }],  // the folder the run sees: each name a
//                             // Uint8Array of the bytes korvex opens it by, or
//                             // a string (its UTF-8); the bytes are read where
//                             // they lie, not copied, and only when opened
//     atEnd: 'wait',          // or 'eof', see below
//   });
//   run.waiting    true when the run stopped at a question whose answer is
//                  not among `answers` (atEnd 'wait'): the console ends with
//                  that question, exitCode is null
//   run.exitCode   0 to 5 as at the console, once the run has ended
//   run.console    the console bytes (cp932, CR LF), a Uint8Array
//   run.errors     the bytes of the error stream, a Uint8Array
//   run.asked      for every answer line the run began to read, the length
//                  of run.console at that moment: where its question ended
//   run.files      [{ name, bytes }], both Uint8Arrays: every file the run
//                  wrote (a run that stopped waiting keeps what it had
//                  written, as at an early end)
//   run.events     the records of the dialogue (src/console/events.h), in
//                  order; text of the console's own bytes as arrays of
//                  byte values:
//     {type:'asked', id, kind, piece?, default?, min?, max?, grid?,
//      values?, prompt-at, prompt-bytes}
//                           a question shown, once for every answer line it
//                           reads: the n-th is the question answer n answers;
//                           its prompt is console bytes prompt-at to
//                           prompt-at + prompt-bytes
//     {type:'taken', id, piece?, value+typed | yes | text}
//     {type:'refused', id, piece?, reason, reply, value?}
//                           reason: not-multiple-of-8, not-multiple-of-8-
//                           less-1, out-of-range, not-in-cp932, too-long
//     {type:'settled', stage, ...}   the scene's values as a dialogue ends:
//                           images (background, pieces), region [l,t,r,b],
//                           pieces [l,t,r,b, ...], save-areas [x1,y1,x2,y2]
//                           with typed, path (points [x,y, ...], and line
//                           [sx,sy,ex,ey,n] or file), step-command
//     {type:'ended', code, at}       the exit code, the question asked last
//
// The core's rules, for a page that must not keep copies of them, from an
// instance that runs no dialogue:
//
//   const rules = (await createKorvex()).rules();
//   rules.questions          the question table (ids, kinds, defaults,
//                            bounds, grid, perPiece, no, and the prompt's
//                            pattern, a string of one character a byte)
//   rules.replyNumber(bytes) the 16-bit number korvex reads in a reply
//   rules.replyIsNo(bytes)   whether a confirmation reads it as a no
//   rules.readCoordinates(bytes)   {pairs, points: [[x, y], ...]}
//   rules.pathPairs          {fewest, most}: the pairs a coordinate file's
//                            path holds; korvex ends a run on one with
//                            fewer or more
//   rules.landingX(x)        the X at which the script draws a point's
//                            piece (the nearest multiple of 8)
//   rules.linePoints(sx, sy, ex, ey, n)   [[x, y], ...]
//   rules.coordinateFile(points)   the bytes of a file read as `points`
//   rules.scriptFileName(bytes), rules.coordFileName(bytes)
//                            the names korvex opens, as bytes
//
// With atEnd 'eof' the input ends after the answers as a piped file does,
// and every later question takes its default or ends the run (exit code 5).

// The program's exit ends its run, not the host: under Node.js the module's
// own quit_ would end the whole process (the Node tests run many dialogues
// in one), so the exit is thrown for callMain to catch and return as the
// run's exit code. Everything the stdio still holds is written out by an
// ending run (EXIT_RUNTIME).
quit_ = (status, toThrow) => { throw toThrow; };

// The records of the run, as the core hands them over (src/web/dialogue.cc).
let korvexEvents = [];
function korvexRecords(text) { korvexEvents = JSON.parse(text); }

// ECANCELED as the module's C library numbers it.
const kCanceled = 11;

// A name as the byte string the module's folder knows it by (byte-names.js).
function byteString(name) {
  const bytes = typeof name === 'string' ? new TextEncoder().encode(name) : name;
  let text = '';
  for (const byte of bytes) text += String.fromCharCode(byte);
  return text;
}

Module['runDialogue'] = function (options) {
  if (Module['korvexRan']) {
    throw new Error('korvex-web: one run an instance; make a new one with createKorvex()');
  }
  Module['korvexRan'] = true;
  const args = options.args || [];
  const answers = options.answers || new Uint8Array(0);
  const waitAtEnd = (options.atEnd || 'wait') === 'wait';
  const files = options.files || {};

  // The standard streams become devices of this run: the answers in, the
  // console bytes out. A read past the answers, when the run is to wait,
  // fails with ECANCELED, which korvex takes as its input taken away: the
  // run ends there, its script put in place as at any early end.
  let answered = 0;
  let ranOut = false;
  // What the run wrote on each stream, gathered in one array that doubles
  // as it fills (a run writes hundreds of prompts).
  const output = { 1: { bytes: new Uint8Array(1 << 16), length: 0 }, 2: { bytes: new Uint8Array(256), length: 0 } };
  const asked = [];
  FS.registerDevice(FS.makedev(90, 0), {
    open: (stream) => { stream.seekable = false; },
    close: () => {},
    read: (stream, buffer, offset, length) => {
      if (answered >= answers.length) {
        if (!waitAtEnd) return 0;
        ranOut = true;
        throw new FS.ErrnoError(kCanceled);
      }
      // One answer line a read at most: the program asks for the next only
      // once it has printed and flushed the next question.
      if (length === 0) return 0;
      if (answered === 0 || answers[answered - 1] === 10) asked.push(output[1].length);
      let count = 0;
      while (count < length && answered + count < answers.length) {
        if (answers[answered + count++] === 10) break;
      }
      buffer.set(answers.subarray(answered, answered + count), offset);
      answered += count;
      return count;
    },
  });
  for (const fd of [1, 2]) {
    FS.registerDevice(FS.makedev(90, fd), {
      open: (stream) => { stream.seekable = false; },
      close: () => {},
      write: (stream, buffer, offset, length) => {
        const out = output[fd];
        if (out.length + length > out.bytes.length) {
          const grown = new Uint8Array(Math.max(2 * out.bytes.length, out.length + length));
          grown.set(out.bytes.subarray(0, out.length));
          out.bytes = grown;
        }
        // The heap is signed bytes: copied as they lie, read as unsigned.
        out.bytes.set(new Uint8Array(buffer.buffer, buffer.byteOffset + offset, length), out.length);
        out.length += length;
        return length;
      },
    });
  }
  for (const fd of [0, 1, 2]) {
    const device = `/dev/korvex-${fd}`;
    FS.mkdev(device, FS.makedev(90, fd));
    FS.close(FS.getStream(fd));
    const stream = FS.open(device, fd === 0 ? 0 /* O_RDONLY */ : 1 /* O_WRONLY */);
    if (stream.fd !== fd) throw new Error(`korvex-web: stream ${fd} landed on ${stream.fd}`);
  }

  // The page's files become files of the folder that hold its bytes as
  // they are: a run reads only what it opens, and a write to one (korvex
  // replacing a file of that name) makes it a file of the run's own first.
  const given = new Map();
  const fileList = Array.isArray(files) ? files
    : Object.keys(files).map((name) => ({ name, bytes: files[name] }));
  for (let i = 0; i < fileList.length; ++i) {
    const name = byteString(fileList[i].name);
    if (name.includes('/')) throw new Error(`korvex-web: ${name}: a file name, not a path`);
    const bytes = fileList[i].bytes;
    FS.writeFile(name, new Uint8Array(0));
    const node = FS.lookupPath(name).node;
    node.contents = bytes;
    node.usedBytes = bytes.length;
    given.set(name, { node, bytes });
    const shared = node.stream_ops;
    node.stream_ops = Object.assign({}, shared, {
      write: function (stream, buffer, offset, length, position, canOwn) {
        if (node.contents === bytes) node.contents = Uint8Array.from(bytes);
        return shared.write(stream, buffer, offset, length, position, canOwn);
      },
    });
  }

  korvexEvents = [];
  let exitCode = Module['callMain'](args.map(byteString));

  const written = (out) => out.bytes.subarray(0, out.length);
  const toBytes = (text) => Uint8Array.from(text, (c) => c.charCodeAt(0));
  // The files the run made or wrote; those of the page it left alone are
  // the page's already.
  const made = [];
  const names = FS.readdir('.');
  for (let i = 0; i < names.length; ++i) {
    const name = names[i];
    if (name === '.' || name === '..' || !FS.isFile(FS.stat(name).mode)) continue;
    const node = FS.lookupPath(name).node;
    const page = given.get(name);
    if (page && page.node === node && node.contents === page.bytes &&
        node.usedBytes === page.bytes.length) continue;
    made.push({ name: toBytes(name), bytes: FS.readFile(name) });
  }
  const waiting = ranOut;
  if (waiting) exitCode = null;
  return {
    waiting,
    exitCode,
    console: written(output[1]),
    asked,
    errors: written(output[2]),
    files: made,
    events: korvexEvents,
  };
};

// The module's WebAssembly as its loader decodes it, for a page that makes
// many instances: each later one instantiates the module compiled once
// (createKorvex({instantiateWasm})) rather than decoding and compiling it
// again, and runs the code the browser has optimised meanwhile. Null where
// this emscripten keeps the binary out of reach.
Module['wasmBytes'] = function () {
  try {
    if (typeof wasmBinaryFile !== 'string') return null;
    if (typeof getBinarySync === 'function') return getBinarySync(wasmBinaryFile);
    if (typeof getBinary === 'function') return getBinary(wasmBinaryFile);
  } catch (error) {
    // The page goes on making its instances the slow way.
  }
  return null;
};

Module['rules'] = function () {
  if (Module['korvexRan']) throw new Error('korvex-web: rules() on an instance that ran');
  const call = (name, ...args) => Module['_korvex_' + name](...args);
  // `bytes` in the module's memory for the length of `use`.
  const withBytes = (bytes, use) => {
    const at = call('memory', bytes.length);
    Module['HEAPU8'].set(bytes, at);
    try { return use(at, bytes.length); } finally { Module['_free'](at); }
  };
  // An answer in JSON: UTF-8, up to its NUL.
  const answerText = (at) => new TextDecoder().decode(Module['HEAPU8'].subarray(at, Module['HEAPU8'].indexOf(0, at)));
  const answerBytes = (at) => Module['HEAPU8'].slice(at, at + call('answer_length'));
  const pairs = (flat) => {
    const points = [];
    for (let i = 0; i + 1 < flat.length; i += 2) points.push([flat[i], flat[i + 1]]);
    return points;
  };
  return {
    questions: JSON.parse(answerText(call('questions'))),
    replyNumber: (bytes) => withBytes(bytes, (at, n) => call('reply_number', at, n)),
    replyIsNo: (bytes) => withBytes(bytes, (at, n) => call('reply_is_no', at, n)) === 1,
    readCoordinates: (bytes) => {
      const read = JSON.parse(withBytes(bytes, (at, n) => answerText(call('read_coordinates', at, n))));
      return { pairs: read.pairs, points: pairs(read.points) };
    },
    pathPairs: JSON.parse(answerText(call('path_pairs'))),
    landingX: (x) => call('landing_x', x),
    linePoints: (sx, sy, ex, ey, n) => pairs(JSON.parse(answerText(call('line_points', sx, sy, ex, ey, n)))),
    coordinateFile: (points) => {
      const flat = new Int16Array(points.length * 2);
      points.forEach(([x, y], i) => { flat[2 * i] = x; flat[2 * i + 1] = y; });
      return withBytes(new Uint8Array(flat.buffer), (at) => answerBytes(call('coordinate_file', at, points.length)));
    },
    scriptFileName: (bytes) => withBytes(bytes, (at, n) => answerBytes(call('script_file_name', at, n))),
    coordFileName: (bytes) => withBytes(bytes, (at, n) => answerBytes(call('coord_file_name', at, n))),
  };
};
