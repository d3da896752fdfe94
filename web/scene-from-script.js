// scene-from-script.js -- the scene read back from a script, on an instance
// of korvex-web.js (linked in with --post-js): the replies for which korvex
// writes the script byte for byte, found and proven by korvex's own core
// (src/recover), or the line where the script departs from it.
//
//   const korvex = await createKorvex();   // before, or instead of, its run
//   const found = korvex.sceneFromScript(scriptBytes, 'SCENE1');
//   found.recovered    true when korvex writes the script for these answers
//   found.replies      the replies, one a line with LF (no script name), a
//                      Uint8Array of cp932 bytes
//   found.coordinates  for a path of points, the coordinate file's bytes,
//                      which the replies name as the second argument ('SCENE1',
//                      so korvex opens SCENE1.zh); null for a straight line
//   found.scene        the answers: backgroundImage, piecesImage and
//                      stepCommand (Uint8Arrays); pieces, [left, top, right,
//                      bottom] each, the source region first; saveAreas
//                      { automatic, corners: [[x, y], [x, y]] }; path, either
//                      { line: { start: [x, y], end: [x, y], divisions } } or
//                      { points: [[x, y], ...] }
//   found.departure    when not recovered: { line (from 1), kind ('text',
//                      'line-end', 'ends-early' or 'goes-on'), expected and
//                      found (the two lines with their line ends, Uint8Arrays,
//                      empty where that script has none; the text of a line
//                      longer than 1,024 bytes cut there, its line end kept),
//                      why (an English sentence, bytes, cut after 4,096 bytes
//                      with "...") }, and found.nearest holds the
//                      replies, coordinates and scene of the nearest answers,
//                      which give another script
//
// The instance must not have run its dialogue yet: a run's end ends the
// runtime. The call may be made any number of times before.

Module['sceneFromScript'] = function (script, coordinateName) {
  const name = typeof coordinateName === 'string' ? new TextEncoder().encode(coordinateName)
    : (coordinateName || new Uint8Array(0));
  const scriptAt = Module['_scene_memory'](script.length);
  const nameAt = Module['_scene_memory'](name.length);
  HEAPU8.set(script, scriptAt);
  HEAPU8.set(name, nameAt);
  const at = Module['_scene_from_script'](scriptAt, script.length, nameAt, name.length);
  let end = at;
  while (HEAPU8[end] !== 0) ++end;
  const json = new TextDecoder('latin1').decode(HEAPU8.subarray(at, end));
  Module['_free'](scriptAt);
  Module['_free'](nameAt);

  // Every byte string comes as a string of one character a byte.
  const bytes = (text) => Uint8Array.from(text, (c) => c.charCodeAt(0));
  const result = JSON.parse(json);
  const files = (part) => {
    part.replies = bytes(part.replies);
    part.coordinates = part.coordinates === null ? null : bytes(part.coordinates);
    for (const key of ['backgroundImage', 'piecesImage', 'stepCommand']) {
      part.scene[key] = bytes(part.scene[key]);
    }
  };
  if (result.recovered) {
    files(result);
  } else {
    files(result.nearest);
    for (const key of ['expected', 'found', 'why']) result.departure[key] = bytes(result.departure[key]);
  }
  return result;
};
