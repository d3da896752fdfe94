// open-view.js -- a script opened from disk: the Open a script… button, a
// script dropped anywhere on the page but on the boxes that take other
// files, the word of how far its reading has come, and what came of it:
// its scene put in the form, the path and page 2 (changes.openScene), or,
// for a script korvex writes for no answers, where it departs, the script
// played and checked all the same (changes.playOpened), and the nearest
// scene offered where korvex's script for it has most of the script's
// lines. opening.js reads it.
//
// The drop: the boxes keep their own (a picture's box takes its PNG, the
// folder's box takes every file into the folder); dropped anywhere else,
// a file that is no ZIP (a project file, files-view.js's; start.js tells
// them apart) comes here, and is told by its content as korvex-preview
// tells a script: one without NUL bytes that has a graphics line (G:)
// opens as a script, any other is refused with where it goes.
'use strict';

const openView = (() => {
  const { $, t } = dom;

  // What the view says, said again in another language: null, or
  // {kind: 'progress' | 'refused' | 'not-script' | 'not-played' |
  // 'too-many-lines' | 'scene' | 'departs' | 'nearest', ...what it quotes}.
  let said = null;
  let openings = 0;  // scripts opened so far: the latest one speaks

  // The name korvex could not take, worded (dialogue.checkScriptName's).
  function whyWords(refused) {
    return refused.why === 'noCp932' ? t('noCp932', refused.arg.join(', ')) : t(refused.why, refused.arg);
  }

  function sentences() {
    switch (said.kind) {
      case 'progress': {
        const key = { reading: 'openReading', recovering: 'openRecovering', weighing: 'openWeighing',
                      playing: 'openPlaying' }[said.stage];
        return [t(key, said.name)];
      }
      case 'refused':
        return [dom.refusalText(said.refused)].concat(said.dropped ? [t('dropHint')] : []);
      case 'not-script':
        return [t('notScript', said.name, said.notScript)].concat(said.dropped ? [t('dropHint')] : []);
      case 'not-played':
        return [t('notPlayed', said.name, checkWords.finding(said.record, strings.current))];
      case 'too-many-lines':
        return [t('tooManyLines', said.name, said.lines, said.most)];
      case 'scene': {
        const { got } = said;
        const more = [];
        if (got.named.why) more.push(t('openedNameKept', got.fileName, whyWords(got.named), got.name));
        else if (!got.named.exact) more.push(t('openedInexact', rules.scriptFileName(got.name)));
        return [t('openedScene', got.fileName, said.answers, said.points, got.coordinates.file)].concat(more);
      }
      case 'departs': {
        const { opened } = said;
        const words = opening.departureWords(opened.departure);
        const departs = t(words.key, ...words.args);
        return state.opened === opened ? [t('openedDeparts', opened.fileName), departs] : [departs];
      }
      case 'nearest':
        return [t('nearestTaken', said.fileName, said.line)];
      default:
        return [];
    }
  }

  // What the view says now, and the buttons of an opened script while it
  // plays: the scene nearest to it where that is offered, and the way back
  // to the answers' animation.
  function show() {
    const report = $('open-said');
    report.textContent = said === null ? '' : sentences().join(strings.current === 'ja' ? '' : ' ');
    report.className = said !== null && ['refused', 'not-script', 'not-played', 'too-many-lines'].includes(said.kind) ? 'error' : '';
    const opened = state.opened;
    const offered = opened !== null && opened.offered;
    $('open-nearest').hidden = !offered;
    $('open-nearest-hint').textContent = offered
      ? t('openNearestHint', opened.fileName, opened.departure.line, opened.shares.shared, opened.shares.lines) : '';
    if (offered) $('open-nearest').textContent = t('openNearest', opened.departure.line);
    $('open-stop').hidden = opened === null;
    $('animation-opened').textContent = opened === null ? '' : t('openedPlaying', opened.fileName);
    document.body.classList.toggle('playing-opened', opened !== null);
  }

  function say(what) {
    said = what;
    show();
  }

  const factories = () => ({ createKorvex, createKorvexPages });

  // Opens `file`; `dropped`: it came by a drop on the page.
  async function open(file, dropped) {
    const mine = ++openings;
    const progress = (stage) => { if (mine === openings) say({ kind: 'progress', stage, name: file.name }); };
    progress('reading');
    const got = await opening.open(file, { factories: factories(), progress, name: state.name });
    if (got.superseded || mine !== openings) return;
    if (got.refused) return say({ kind: 'refused', refused: got.refused, dropped });
    if (got.notScript) return say({ kind: 'not-script', name: got.fileName, notScript: got.notScript, dropped });
    if (got.tooMuchWork) return say({ kind: 'not-played', name: got.fileName, record: got.tooMuchWork });
    if (got.tooManyLines) return say({ kind: 'too-many-lines', name: got.fileName, ...got.tooManyLines });
    const { found } = got;
    if (found.recovered) {
      await changes.openScene({
        name: got.name,
        replies: found.replies,
        coordinates: found.coordinates === null ? null : { name: got.coordinates.file, bytes: found.coordinates },
      });
      if (mine !== openings) return;
      const answers = found.replies.filter((byte) => byte === 10).length;
      const points = found.scene.path.points ? found.scene.path.points.length : 0;
      return say({ kind: 'scene', got, answers, points });
    }
    const opened = {
      fileName: got.fileName,
      bytes: got.bytes,
      departure: found.departure,
      nearest: found.nearest,
      offered: opening.offersNearest(got.nearestShares),
      shares: got.nearestShares,
      name: got.name,
      coordinates: got.coordinates,
    };
    // The player takes the whole script at once, in the page's thread: the
    // word that it does goes on screen first.
    progress('playing');
    await new Promise((painted) => {
      requestAnimationFrame(() => setTimeout(painted, 0));
      setTimeout(painted, 100);
    });
    if (mine !== openings) return;
    const before = said;
    said = { kind: 'departs', opened };
    try {
      await changes.playOpened(opened);
    } catch (error) {
      said = before;
      if (mine === openings) say({ kind: 'refused', refused: { key: 'playerFailed', args: [got.fileName] } });
    }
  }

  async function takeNearest() {
    const opened = state.opened;
    if (opened === null) return;
    ++openings;
    const { nearest } = opened;
    await changes.openScene({
      name: opened.name,
      replies: nearest.replies,
      coordinates: nearest.coordinates === null ? null : { name: opened.coordinates.file, bytes: nearest.coordinates },
    });
    say({ kind: 'nearest', fileName: opened.fileName, line: opened.departure.line });
    $('open-said').focus();
  }

  // Files dropped on the page that are no project file: one opens as a
  // script; more are refused.
  function dropped(list) {
    if (list.length === 0) return;
    if (list.length > 1) {
      ++openings;
      say({ kind: 'refused', refused: { key: 'dropOne', args: [list.length] }, dropped: false });
      return;
    }
    open(list[0], true);
  }

  // --- What the bus tells ------------------------------------------------------

  // 'opened', and 'language'
  function retell({ code } = {}) {
    if (code) for (const id of ['open-said', 'open-nearest-hint', 'animation-opened']) $(id).lang = code;
    show();
  }

  // 'emptied'
  function forget() {
    ++openings;
    say(null);
  }

  function wire() {
    $('open-script').addEventListener('change', (event) => {
      const file = event.target.files[0];
      event.target.value = '';
      if (file) open(file, false);
    });
    $('open-nearest').addEventListener('click', takeNearest);
    $('open-stop').addEventListener('click', () => changes.stopOpened());
  }

  return { wire, retell, forget, dropped };
})();
