// start.js -- the page's start-up recipe: what starts, in what order, and
// who listens to whom.
//
// The page's parts: state.js holds the one state; changes.js alone writes
// it, runs the dialogue again after every change and tells the bus (bus.js)
// what changed; store.js alone writes what the browser keeps; scene.js
// alone reads what a run of korvex asked and said (from the run's records);
// rules.js holds korvex's own rules and question table, and
// question-words.js the page's words about each question. A view shows a part of
// the state and asks changes.js for a change; the player (player.js) plays
// the animation; opening.js reads a script a person opens, in a worker.
// Modules ask by calling and tell by the bus: no view calls another, and
// none reaches into another's variables.
'use strict';

(async () => {
  // The player's module loads while the rest starts; korvex's rules, from
  // an instance of its own that runs no dialogue, come first (the first
  // instance, whose WebAssembly the page's runs are then made from).
  player.start();
  await rules.start(changes.korvex);

  // Who listens to whom, in the order they hear.
  bus.on('language', store.keepLanguage, consoleView.retell, formView.retell, leftOverView.retell, filesView.retell,
    scriptView.retell, picturesView.show, openView.retell, keepingView.retell, player.retell, pointing.retell,
    piecePage.retell, exportView.retell, timelineView.retell);
  bus.on('replay-started', consoleView.busy);
  bus.on('replay-broken', consoleView.broken);
  bus.on('settling', consoleView.showSettling);
  // The animation's first frame is up before any of them hears (changes.js).
  // The store writes the whole scene at each of these (store.js).
  bus.on('replayed', consoleView.show, formView.show, leftOverView.show, scriptView.show, pointing.take,
    piecePage.take, exportView.take, store.keep);
  bus.on('name-changed', consoleView.showName);
  bus.on('folder-changed', filesView.show, store.keep);
  bus.on('picture-changed', picturesView.show, piecePage.pictureChanged, exportView.pictureChanged, store.keep);
  bus.on('history-changed', undoView.show);
  bus.on('frames-changed', timelineView.framesChanged, onionView.framesChanged);
  bus.on('frame-shown', pointing.frameShown, timelineView.frameShown, scriptView.frameShown, onionView.frameShown);
  bus.on('opened', openView.retell, scriptView.show, exportView.take);
  bus.on('settings-changed', player.settingsChanged, pointing.settingsChanged, onionView.settingsChanged,
    store.keepSettings);
  bus.on('kept-elsewhere', keepingView.elsewhere);
  bus.on('keep-failed', keepingView.failed);
  bus.on('emptied', consoleView.forget, filesView.forget, picturesView.forget, openView.forget, keepingView.forget,
    pointing.forget, piecePage.forget);

  // Each view hooks its controls.
  for (const view of [languageView, consoleView, filesView, scriptView, picturesView, openView, undoView,
                      keepingView, player, pointing, piecePage, exportView, timelineView, onionView]) view.wire();

  // Files dropped anywhere on the page but on the boxes that take their own
  // (a picture's, the folder's): one ZIP is a project file, told by its
  // first bytes whatever it is called; anything else is a script's to open.
  dom.onPageDrop(async (list) => {
    if (list.length === 1 && await files.isZip(list[0])) filesView.openProject(list[0]);
    else openView.dropped(list);
  });

  // The language: the one chosen on an earlier visit, or the browser's;
  // every view says its words in it.
  const language = store.language();
  languageView.choose(language === 'ja' || language === 'en' ? language : strings.pick(navigator.languages));

  // The editor's settings of an earlier visit, then what this browser kept
  // of the scene; then the dialogue runs with it.
  changes.restoreSettings(store.settings());
  const kept = await store.restore();
  keepingView.show({ saving: kept.saving, any: await changes.restore(kept) });
  await changes.replay();
  consoleView.focus();
})();
