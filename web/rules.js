// rules.js -- korvex's own rules for the page, from the one instance of
// korvex-web.js kept for them: made at start-up (start.js), never used for
// a run. The question table (ids, kinds, defaults, bounds, grids), how a
// reply is read as a number or a no, a coordinate file read and written,
// the pairs a path holds, a straight line's points, where a step draws a
// point's piece and the names korvex opens: every module asks here, none
// keeps a copy of them. No DOM here:
// under `node --test` a test hands it the rules of an instance it made
// (use).
'use strict';

const rules = (() => {
  const text = typeof cp932 === 'object' ? cp932 : require('./cp932.js');
  let core = null;
  let byId = new Map();

  // The page's instance, from createKorvex of korvex-web.js.
  async function start(createKorvex) {
    use((await createKorvex()).rules());
  }

  // The rules of an instance (korvex.rules()).
  function use(given) {
    core = given;
    byId = new Map(core.questions.map((question) => [question.id, question]));
  }

  function get() {
    if (core === null) throw new Error('rules: korvex\'s rules are not there yet (rules.start)');
    return core;
  }

  // A name as the bytes korvex opens: a string goes in as its cp932 and
  // comes back as text (null for one that cp932 cannot hold), bytes come
  // back as bytes.
  function named(ask, name) {
    if (typeof name !== 'string') return ask(name);
    const bytes = text.encode(name).bytes;
    return bytes === undefined ? null : text.decode(ask(bytes));
  }

  return {
    start,
    use,
    // Every question in the order of a run, and one by its id (null for
    // none): {id, kind, default, min, max, grid, perPiece, no, prompt}.
    questions: () => get().questions,
    question: (id) => (get() && byId.get(id)) || null,
    replyNumber: (bytes) => get().replyNumber(bytes),
    replyIsNo: (bytes) => get().replyIsNo(bytes),
    readCoordinates: (bytes) => get().readCoordinates(bytes),
    coordinateFile: (points) => get().coordinateFile(points),
    pathPairs: () => get().pathPairs,
    // The X at which the script draws the piece of a point at x.
    landingX: (x) => get().landingX(x),
    linePoints: (sx, sy, ex, ey, n) => get().linePoints(sx, sy, ex, ey, n),
    // The script's name for korvex's word, a coordinate file's for the
    // name typed.
    scriptFileName: (name) => named(get().scriptFileName, name),
    coordFileName: (name) => named(get().coordFileName, name),
  };
})();

if (typeof module === 'object') module.exports = rules;
