// byte-names.js -- names as bytes, as korvex keeps them, in both links of
// the core (linked in with --post-js, so it sees the module's own objects).
//
// korvex takes a script or coordinate file name as the bytes it was given
// or typed (cp932 on a Japanese machine), which are seldom UTF-8. The
// runtime would turn every name into a JavaScript string by UTF-8 and back,
// and a name in cp932 would reach the folder mangled. Here a name is a
// "byte string" instead: one character per byte, U+0000 to U+00FF, from the
// program to the folder and back:
//
//  - a path the program hands to the system is read byte for byte;
//  - the command-line words given as byte strings reach main as those bytes;
//  - under Node.js (korvex.js) every path goes to Node's file functions as a
//    Buffer of those bytes, as the system takes them; the current folder is
//    the byte string of its name; a name longer than the system takes fails
//    as it does at the console instead of being cut short.
//
// In the page's module (korvex-web.js) the folder is in memory, named by
// the same byte strings.

(function () {
  const fromBytes = (bytes) => {
    let text = '';
    for (let at = 0; at < bytes.length; at += 4096) {
      text += String.fromCharCode.apply(null, bytes.subarray(at, at + 4096));
    }
    return text;
  };

  SYSCALLS.getStr = function (pointer) {
    let end = pointer;
    while (HEAPU8[end]) ++end;
    return fromBytes(HEAPU8.subarray(pointer, end));
  };

  // callMain puts each command-line word on the stack with this (named so
  // in the runtime of Debian 13's emscripten, and as the other in Debian
  // 12's).
  const onStack = function (text) {
    const at = stackAlloc(text.length + 1);
    for (let i = 0; i < text.length; ++i) HEAPU8[at + i] = text.charCodeAt(i) & 0xFF;
    HEAPU8[at + text.length] = 0;
    return at;
  };
  if (typeof stringToUTF8OnStack !== 'undefined') stringToUTF8OnStack = onStack;
  if (typeof allocateUTF8OnStack !== 'undefined') allocateUTF8OnStack = onStack;

  if (typeof NODERAWFS === 'undefined') return;

  const nodeFs = require('fs');
  const asBuffer = (path) => (typeof path === 'string' ? Buffer.from(path, 'latin1') : path);
  const onePath = ['openSync', 'statSync', 'lstatSync', 'unlinkSync', 'rmdirSync', 'mkdirSync',
    'chmodSync', 'chownSync', 'truncateSync', 'utimesSync', 'accessSync', 'writeFileSync'];
  for (const name of onePath) {
    const call = nodeFs[name];
    nodeFs[name] = function (path, ...rest) { return call.call(this, asBuffer(path), ...rest); };
  }
  for (const name of ['renameSync', 'symlinkSync', 'linkSync']) {
    const call = nodeFs[name];
    nodeFs[name] = function (from, to, ...rest) { return call.call(this, asBuffer(from), asBuffer(to), ...rest); };
  }
  for (const name of ['readlinkSync', 'readdirSync']) {
    const call = nodeFs[name];
    nodeFs[name] = function (path) { return call.call(this, asBuffer(path), { encoding: 'latin1' }); };
  }
  // The runtime's number for the error Node.js names (ERRNO_CODES in Debian
  // 12's emscripten, NODEFS.convertNodeCode in Debian 13's).
  const errnoOf = (e) => (typeof ERRNO_CODES !== 'undefined' ? ERRNO_CODES[e.code]
    : NODEFS.convertNodeCode(e));
  const cwd = FS.cwd;
  FS.cwd = function () { return Buffer.from(cwd.call(this)).toString('latin1'); };

  // The program's environment is the process's own (the locale says
  // whether a terminal speaks UTF-8), not the runtime's made-up one; and
  // descriptors 0 to 2 are terminals only where they are.
  if (typeof ENV !== 'undefined') {
    for (const name of ['USER', 'LOGNAME', 'PATH', 'PWD', 'HOME', 'LANG', '_']) ENV[name] = undefined;
    Object.assign(ENV, process.env);
  }
  const standardStreams = FS.createStandardStreams;
  FS.createStandardStreams = function (...rest) {
    const made = standardStreams.apply(this, rest);
    for (let fd = 0; fd <= 2; ++fd) {
      if (FS.streams[fd]) FS.streams[fd].tty = require('tty').isatty(fd);
    }
    return made;
  };

  // As the program's own open, less the cutting of every part of a path to
  // 255 characters: the system refuses a longer name, and so does korvex.
  // O_NONBLOCK reaches the system, which the runtime leaves out: korvex
  // opens a FIFO so, never to wait for its other end (a FIFO that nothing
  // reads is refused at once), and then reads and writes it as they come
  // (node-main.js waits where the system says EAGAIN). Only a regular file
  // is read and written at a position of its own; a FIFO or a device such
  // as /dev/stdout goes as it comes, as it does for the console program.
  const kNonBlocking = 2048;  // the runtime's O_NONBLOCK
  FS.open = function (path, flags, mode, suggestFD) {
    try {
      let nodeFlags = NODEFS.flagsForNode(flags & ~kNonBlocking);
      if (flags & kNonBlocking) nodeFlags |= nodeFs.constants.O_NONBLOCK;
      const descriptor = nodeFs.openSync(path, nodeFlags, mode);
      const status = nodeFs.fstatSync(descriptor);
      if ((flags & 65536 /* O_DIRECTORY */) && !status.isDirectory()) {
        nodeFs.closeSync(descriptor);
        throw new FS.ErrnoError(54 /* ENOTDIR */);
      }
      const node = { id: status.ino, mode: NODEFS.getMode(path), node_ops: NODERAWFS, path: path };
      const seekable = status.isFile() || status.isDirectory() || status.isBlockDevice();
      const fields = { nfd: descriptor, position: 0, path: path, flags: flags, node: node, seekable: seekable };
      // Debian 13's runtime counts a stream's users (createStream); Debian
      // 12's keeps the stream as it is given.
      if (typeof NODERAWFS.createStream === 'function') return FS.createStream(fields);
      const fd = suggestFD != null ? suggestFD : FS.nextfd(descriptor);
      const stream = Object.assign({ fd: fd }, fields);
      FS.streams[fd] = stream;
      return stream;
    } catch (e) {
      if (e.code) throw new FS.ErrnoError(errnoOf(e));
      throw e;
    }
  };
})();
