// pictures-view.js -- the two pictures that stand in for the script's
// images (the background on pages 0 and 1, the pieces on page 2): each
// chosen by its button or a drop, or the placeholder again, and its name.
'use strict';

const picturesView = (() => {
  const { $, t } = dom;
  const kinds = ['background', 'pieces'];

  // 'picture-changed' and 'language'
  function show() {
    kinds.forEach((name, kind) => {
      const label = $(`${name}-name`);
      label.textContent = state.pictures[kind] === null ? t('placeholder') : state.pictures[kind];
      label.lang = state.pictures[kind] === null ? strings.current : 'ja';
    });
    $('picture-error').lang = strings.current;
  }

  async function choose(kind, file) {
    $('picture-error').textContent = '';
    const refused = await changes.choosePicture(kind, file);
    if (refused) dom.say('picture-error', [refused]);
  }

  // 'emptied'
  function forget() { $('picture-error').textContent = ''; }

  function wire() {
    kinds.forEach((name, kind) => {
      $(`${name}-file`).addEventListener('change', (event) => {
        const file = event.target.files[0];
        event.target.value = '';
        if (file) choose(kind, file);
      });
      $(`${name}-clear`).addEventListener('click', () => changes.clearPicture(kind));
      dom.onDrop($(`${name}-drop`), (list) => { if (list[0]) choose(kind, list[0]); });
    });
  }

  return { wire, show, forget };
})();
