// node-main.js -- korvex as a Node.js command: `node korvex.js NAME`.
//
// Appended after the module factory of korvex.js. The program reads the
// real standard input synchronously, and a blocked read holds its thread
// (and any exit of the process that waits for that thread) until a byte
// comes. So the command starts itself once more as a child on the same
// descriptors and only waits for it: free to take a signal, as the console
// program does. What sits in the program's buffers is lost, what reached the
// files stays, and the file the program was making (a temporary beside the
// name, or a name made for an output written in place) is removed: the
// child tells the command on descriptor 3 which one it makes, before and
// after making it, and when it is gone again or the program's own.
//
// The command-line words reach the program as the bytes the command was
// given (on Linux, from /proc/self/cmdline), not as Node's UTF-8 strings of
// them, so that a name in cp932 names the same file as at the console.
//
// Node.js sets every signal back to its default as it starts, so a signal
// the caller ignores (nohup, a background job) would end the run. korvex-node,
// the launcher, reads which ones were ignored before Node.js starts (from
// /proc/self/status) and hands them over as KORVEX_NODE_IGNORED, the mask of
// that file; both processes here keep ignoring them.
(function () {
  const childMark = 'KORVEX_NODE_PARENT';
  const wordsMark = 'KORVEX_NODE_WORDS';
  const fs = require('fs');
  const signalNumbers = require('os').constants.signals;
  const endings = ['SIGINT', 'SIGTERM', 'SIGHUP', 'SIGQUIT', 'SIGPIPE', 'SIGXFSZ'];
  const ignoredMask = /^[0-9a-f]+$/i.test(process.env.KORVEX_NODE_IGNORED || '')
    ? BigInt('0x' + process.env.KORVEX_NODE_IGNORED) : 0n;
  const ignored = endings.filter((name) => (ignoredMask >> BigInt(signalNumbers[name] - 1)) & 1n);
  // A listener that does nothing keeps Node.js from ending by the signal.
  for (const name of ignored) process.on(name, () => {});

  if (process.env[childMark] === String(process.ppid)) {
    const words = JSON.parse(process.env[wordsMark]).map((hex) => Buffer.from(hex, 'hex').toString('latin1'));
    delete process.env[childMark];
    delete process.env[wordsMark];
    const tell = (line) => { try { fs.writeSync(3, line + '\n'); } catch (e) { /* no command */ } };
    const pathOf = (path) => Buffer.from(path).toString('hex');
    // A file made new (O_CREAT with O_EXCL) is the one a signal takes away:
    // noted before the open, so that no moment of it is unknown to the
    // command, and after it; and again when it is renamed into place or
    // removed, or the program says it is its own (onOutputSettled).
    const open = fs.openSync;
    fs.openSync = function (path, flags, ...rest) {
      const made = typeof flags === 'number' &&
        (flags & (fs.constants.O_CREAT | fs.constants.O_EXCL)) === (fs.constants.O_CREAT | fs.constants.O_EXCL);
      if (!made) return open.call(this, path, flags, ...rest);
      tell(`? ${pathOf(path)}`);
      let descriptor;
      try {
        descriptor = open.call(this, path, flags, ...rest);
      } catch (e) {
        tell('-');
        throw e;
      }
      tell(`+ ${pathOf(path)}`);
      return descriptor;
    };
    for (const name of ['renameSync', 'unlinkSync']) {
      const call = fs[name];
      fs[name] = function (path, ...rest) {
        const done = call.call(this, path, ...rest);
        tell(`done ${pathOf(path)}`);
        return done;
      };
    }
    // A FIFO or a device opened without waiting (byte-names.js) says EAGAIN
    // where the console program's read or write would wait: so does this,
    // a little at a time.
    const pause = new Int32Array(new SharedArrayBuffer(4));
    const waiting = (call) => function (...rest) {
      for (;;) {
        try {
          return call.apply(this, rest);
        } catch (e) {
          if (e.code !== 'EAGAIN') throw e;
          Atomics.wait(pause, 0, 0, 5);
        }
      }
    };
    fs.readSync = waiting(fs.readSync);
    // Node ignores SIGPIPE and SIGXFSZ, so a write to a pipe nobody reads,
    // or past the size limit of files, fails instead; the program then ends
    // as the console program does, by that signal, which the command passes
    // on; unless the caller ignores the signal, and the write fails as it
    // would for the console program.
    const write = waiting(fs.writeSync);
    const signalOf = { EPIPE: 'SIGPIPE', EFBIG: 'SIGXFSZ' };
    fs.writeSync = function (descriptor, ...rest) {
      try {
        return write.call(this, descriptor, ...rest);
      } catch (e) {
        if (!signalOf[e.code] || ignored.includes(signalOf[e.code])) throw e;
        tell(`signal ${signalOf[e.code]}`);
        process.exit(128 + signalNumbers[signalOf[e.code]]);
      }
    };
    createKorvexNode({
      thisProgram: 'korvex',
      arguments: words,
      onOutputSettled: () => tell('settled'),
    });
    return;
  }

  // --- The command ---------------------------------------------------------------
  // Those Node.js ignores whatever is done, which end the command with the
  // code a shell shows for them.
  const unending = ['SIGPIPE', 'SIGXFSZ'];
  let child = null;
  let ending = null;  // the signal the run was ended by
  let unfinished = null;  // the child's file being made (its bytes in hex), while there may be one
  const finish = (code, signal) => {
    if (unfinished) {
      try { fs.unlinkSync(Buffer.from(unfinished, 'hex')); } catch (e) { /* never made, or gone */ }
      unfinished = null;
    }
    const signalled = ending || signal;
    // A break ends the run with 1, as korvex's own does; other signals end
    // it as themselves.
    if (signalled === 'SIGINT') process.exit(1);
    if (signalled && unending.includes(signalled)) process.exit(128 + signalNumbers[signalled]);
    if (signalled) {
      for (const name of endings) process.removeAllListeners(name);
      process.kill(process.pid, signalled);
      return;
    }
    process.exit(code === null ? 1 : code);
  };
  for (const name of endings) {
    if (ignored.includes(name)) continue;
    process.on(name, () => {
      if (ending) return;
      ending = name;
      // A Ctrl-C at a terminal reaches the child as well; a signal sent to
      // this process alone must end the child too. Its end is awaited, so
      // that every note it wrote has arrived.
      if (child && child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
      else if (!child) finish(null, null);
    });
  }

  // The words as given, byte for byte, where the system shows them.
  let words;
  try {
    const line = fs.readFileSync('/proc/self/cmdline');
    const all = [];
    for (let at = 0; at < line.length;) {
      const end = line.indexOf(0, at);
      all.push(line.subarray(at, end < 0 ? line.length : end));
      at = end < 0 ? line.length : end + 1;
    }
    words = all.slice(all.length - (process.argv.length - 2));
  } catch (e) {
    words = process.argv.slice(2).map((word) => Buffer.from(word));
  }
  child = require('child_process').spawn(process.execPath, [__filename], {
    stdio: ['inherit', 'inherit', 'inherit', 'pipe'],
    env: Object.assign({}, process.env, {
      [childMark]: String(process.pid),
      [wordsMark]: JSON.stringify(words.map((word) => Buffer.from(word).toString('hex'))),
    }),
  });
  let noted = '';
  child.stdio[3].on('data', (chunk) => {
    const lines = (noted + chunk.toString('latin1')).split('\n');
    noted = lines.pop();
    for (const line of lines) {
      const [what, path] = line.split(' ');
      if (what === '?' || what === '+') unfinished = path;
      else if (what === '-' || what === 'settled' || (what === 'done' && path === unfinished)) unfinished = null;
      else if (what === 'signal' && !ending) ending = path;
    }
  });
  child.on('error', (error) => {
    process.stderr.write(`korvex: ${error.message}\n`);
    process.exit(70);
  });
  // After the child has ended and every note it wrote has been read.
  child.on('close', finish);
})();
