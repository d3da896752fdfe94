// keeping-view.js -- what this browser keeps of the page, in words: that
// the last visit's things came back, or that nothing is kept here; and
// Start empty, which forgets it all. store.js does the keeping.
'use strict';

const keepingView = (() => {
  const { $, t } = dom;

  // After start-up: whether the browser keeps anything (`saving`), and
  // whether anything of an earlier visit came back (`any`).
  function show({ saving, any }) {
    if (!saving) $('kept').textContent = t('notSaved');
    else if (any) $('kept').textContent = t('restored');
  }

  // 'language'
  function retell({ code }) { $('kept').lang = code; }

  // 'emptied'
  function forget() { $('kept').textContent = ''; }

  function wire() {
    $('start-empty').addEventListener('click', () => changes.startEmpty());
  }

  return { wire, show, retell, forget };
})();
