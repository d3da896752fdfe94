// keeping-view.js -- what this browser keeps of the page, in words: that
// the last visit's things came back, or that nothing is kept here; that
// another tab of the page changed what is kept, with the person's choice
// of loading it here or keeping this tab's; and Start empty, which forgets
// it all. store.js does the keeping.
'use strict';

const keepingView = (() => {
  const { $, t } = dom;

  // After start-up: whether the browser keeps anything (`saving`), and
  // whether anything of an earlier visit came back (`any`).
  function show({ saving, any }) {
    if (!saving) $('kept').textContent = t('notSaved');
    else if (any) $('kept').textContent = t('restored');
  }

  // 'kept-elsewhere': the choice, until it is made.
  function elsewhere() {
    $('elsewhere').hidden = false;
  }

  // 'keep-failed'
  function failed() {
    $('kept').textContent = t('keepFailed');
  }

  // 'language'
  function retell({ code }) { $('kept').lang = code; }

  // 'emptied'
  function forget() { $('kept').textContent = ''; }

  // The choice made: the notice goes, and where it had the focus, the page
  // keeps it on what comes next (the first of the dialogue's controls).
  function chosen() {
    const focused = $('elsewhere').contains(document.activeElement);
    $('elsewhere').hidden = true;
    if (focused) $('reply').focus();
  }

  function wire() {
    $('start-empty').addEventListener('click', () => changes.startEmpty());
    $('elsewhere-load').addEventListener('click', async () => {
      chosen();
      await changes.takeKept(store.restore);
      $('kept').textContent = t('tookOther');
    });
    $('elsewhere-keep').addEventListener('click', async () => {
      chosen();
      await store.keepMine();
      $('kept').textContent = t('keptMine');
    });
  }

  return { wire, show, elsewhere, failed, retell, forget };
})();
