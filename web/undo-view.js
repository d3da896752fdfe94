// undo-view.js -- Undo and Redo: their buttons, and Ctrl+Z, Ctrl+Shift+Z
// and Ctrl+Y (Cmd on a Mac) anywhere on the page, except in a field that
// holds typing not yet committed: there they are the field's own. The
// history is the page's (state.history); changes.js takes its steps.
'use strict';

const undoView = (() => {
  const { $ } = dom;

  // 'history-changed'
  function show() {
    $('undo').disabled = !undo.canUndo(state.history);
    $('redo').disabled = !undo.canRedo(state.history);
  }

  function onKey(event) {
    if (!(event.ctrlKey || event.metaKey) || event.altKey) return;
    const key = event.key.toLowerCase();
    const direction = key === 'z' ? (event.shiftKey ? 1 : -1) : key === 'y' ? 1 : 0;
    if (direction === 0 || dom.holdsTyping(event.target)) return;
    event.preventDefault();
    changes.travel(direction);
  }

  function wire() {
    $('undo').addEventListener('click', () => changes.travel(-1));
    $('redo').addEventListener('click', () => changes.travel(1));
    document.addEventListener('keydown', onKey);
  }

  return { wire, show };
})();
