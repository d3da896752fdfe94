// language-view.js -- the page's language: its two buttons, and the page's
// own texts in it (every element marked data-s, data-s-title or
// data-s-label in index.html). The views' own words follow on the bus
// ('language').
'use strict';

const languageView = (() => {
  const { $, t } = dom;

  // `chosen`: by a button, to be kept for the next visit.
  function choose(language, chosen = false) {
    strings.current = language;
    document.documentElement.lang = language;
    document.title = t('title');
    for (const element of document.querySelectorAll('[data-s]')) {
      element.textContent = t(element.dataset.s);
      element.lang = language;
    }
    for (const element of document.querySelectorAll('[data-s-title]')) element.title = t(element.dataset.sTitle);
    for (const element of document.querySelectorAll('[data-s-label]')) {
      element.setAttribute('aria-label', t(element.dataset.sLabel));
    }
    for (const code of ['ja', 'en']) $(`language-${code}`).setAttribute('aria-pressed', String(code === language));
    bus.tell('language', { code: language, chosen });
  }

  function wire() {
    for (const code of ['ja', 'en']) $(`language-${code}`).addEventListener('click', () => choose(code, true));
  }

  return { choose, wire };
})();
