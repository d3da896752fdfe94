// run-dialogue.js -- one whole korvex run for a page, on an instance of
// korvex-web.js (linked in with --post-js, so it sees the module's FS).
//
//   const korvex = await createKorvex();        // a fresh instance a run:
//   const run = korvex.runDialogue({            // every global starts anew
//     args: ['SCENE'],                          // argv[1..]; [] asks the name
//     answers: bytes,                           // cp932 bytes, the whole input
//     files: { 'PATH.zh': bytes },              // the folder the run sees
//     atEnd: 'wait',                            // or 'eof', see below
//   });
//   run.waiting    true when the run stopped at a question whose answer is
//                  not among `answers` (atEnd 'wait'): the console ends with
//                  that question, exitCode is null
//   run.exitCode   0 to 5 as at the console, once the run has ended
//   run.console    the console bytes (cp932, CR LF), a Uint8Array
//   run.errors     the bytes of the error stream, a Uint8Array
//   run.asked      for every answer line the run began to read, the length
//                  of run.console at that moment: where its question ended
//   run.files      every file of the folder afterwards, name -> Uint8Array;
//                  a run that stopped waiting keeps what it had written,
//                  its buffers written out
//
// With atEnd 'eof' the input ends after the answers as a piped file does,
// and every later question takes its default or ends the run (exit code 5).

class AnswersRanOut extends Error {}

// The program's exit ends its run, not the host: under Node.js the module's
// own quit_ would end the whole process (check-module.js runs many dialogues
// in one), so the exit is thrown for callMain to catch and return as the
// run's exit code. Everything the stdio still holds is written out by an
// ending run (EXIT_RUNTIME); a run stopped by AnswersRanOut is written out,
// and its script put under its name, by korvex_place_unfinished_output().
quit_ = (status, toThrow) => { throw toThrow; };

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
  // console bytes out. A read past the answers throws AnswersRanOut through
  // the program, which the streams that emscripten makes from callbacks
  // would have turned into a read error, and so into the end of the input.
  let answered = 0;
  const output = { 1: [], 2: [] };
  let written = 0;  // bytes in output[1]
  const asked = [];
  FS.registerDevice(FS.makedev(90, 0), {
    open: (stream) => { stream.seekable = false; },
    close: () => {},
    read: (stream, buffer, offset, length) => {
      if (answered >= answers.length) {
        if (waitAtEnd) throw new AnswersRanOut();
        return 0;
      }
      // One answer line a read at most: the program asks for the next only
      // once it has printed and flushed the next question.
      if (length === 0) return 0;
      if (answered === 0 || answers[answered - 1] === 10) asked.push(written);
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
        // The heap is signed bytes; a Uint8Array takes them modulo 256.
        output[fd].push(Uint8Array.from(buffer.subarray(offset, offset + length)));
        if (fd === 1) written += length;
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

  // (No destructuring here: emscripten's own minifier cannot read it.)
  for (const name of Object.keys(files)) {
    if (name.includes('/')) throw new Error(`korvex-web: ${name}: a file name, not a path`);
    FS.writeFile(name, files[name]);
  }

  let exitCode = null;
  let waiting = false;
  try {
    exitCode = Module['callMain'](args);
  } catch (e) {
    if (!(e instanceof AnswersRanOut)) throw e;
    waiting = true;
    _korvex_place_unfinished_output();
  }

  const joined = (chunks) => {
    const all = new Uint8Array(chunks.reduce((size, chunk) => size + chunk.length, 0));
    let at = 0;
    for (const chunk of chunks) { all.set(chunk, at); at += chunk.length; }
    return all;
  };
  const folder = {};
  for (const name of FS.readdir('.')) {
    if (name !== '.' && name !== '..' && FS.isFile(FS.stat(name).mode)) {
      folder[name] = FS.readFile(name);
    }
  }
  return {
    waiting,
    exitCode,
    console: joined(output[1]),
    asked,
    errors: joined(output[2]),
    files: folder,
  };
};
