// node-main.js -- korvex as a Node.js command: `node korvex.js NAME`.
//
// Appended after the module factory of korvex.js. The program reads the
// real standard input synchronously, and a blocked read holds its thread
// (and any exit of the process that waits for that thread) until a byte
// comes. So the command starts itself once more as a child on the same
// descriptors and only waits for it: free to take a Ctrl-C, which ends the
// run at once with exit status 1, as the console program does. What sits in
// the program's buffers is lost, what reached the files stays.
(function () {
  const childMark = 'KORVEX_NODE_PARENT';
  if (process.env[childMark] === String(process.ppid)) {
    delete process.env[childMark];
    // The script is written under a temporary name beside its own until
    // the run ends; descriptor 3 tells the command which, so that a break
    // leaves an earlier script of that name as it was.
    const fs = require('fs');
    createKorvexNode({
      thisProgram: 'korvex',
      noteTemporary: (path) => { try { fs.writeSync(3, path + '\n'); } catch (e) { /* no command */ } },
    });
    return;
  }
  const child = require('child_process').spawn(
    process.execPath, [__filename].concat(process.argv.slice(2)),
    { stdio: ['inherit', 'inherit', 'inherit', 'pipe'],
      env: Object.assign({}, process.env, { [childMark]: String(process.pid) }) });
  let noted = '';
  let temporary = '';  // the last complete line: empty once the script is in place
  child.stdio[3].on('data', (chunk) => {
    const lines = (noted + chunk.toString('latin1')).split('\n');
    noted = lines.pop();
    if (lines.length) temporary = lines[lines.length - 1];
  });
  const endChild = () => {
    child.kill('SIGKILL');
    if (temporary) {
      try { require('fs').unlinkSync(Buffer.from(temporary, 'latin1')); } catch (e) { /* gone */ }
    }
  };
  process.on('SIGINT', () => {
    // A Ctrl-C at a terminal reaches the child as well; a break sent to
    // this process alone must end the child too.
    endChild();
    process.exit(1);
  });
  // Ended otherwise, the command ends as the program would, by the signal,
  // and takes the child along.
  for (const signal of ['SIGTERM', 'SIGHUP']) {
    process.once(signal, () => {
      endChild();
      process.kill(process.pid, signal);
    });
  }
  child.on('error', (error) => {
    process.stderr.write(`korvex: ${error.message}\n`);
    process.exit(70);
  });
  child.on('exit', (code) => process.exit(code === null ? 1 : code));
})();
