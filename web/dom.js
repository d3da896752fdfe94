// dom.js -- what the views share of the page's elements: an element by
// its id, a text of strings.js in the page's language, typed text as cp932
// with its refusal said, what korvex will make of a reply being typed,
// refusals worded, a long name shown short, an input method's Enter, a box
// that takes dropped files, and a field's typing not yet committed.
'use strict';

const dom = (() => {
  const $ = (id) => document.getElementById(id);
  const t = (key, ...args) => strings.t(key, ...args);

  // The bytes of a typed text, or null with the refusal shown at `where`.
  function encodeOrSay(text, where) {
    const result = cp932.encode(text);
    if (result.bad) {
      const list = result.bad.map((c) => `"${c}" (U+${c.codePointAt(0).toString(16).toUpperCase().padStart(4, '0')})`);
      where.textContent = t('noCp932', list.join(', '));
      return null;
    }
    where.textContent = '';
    return result.bytes;
  }

  // What korvex will make of a reply being typed to question `asked` (as
  // scene.question gives it), said beside its field.
  function warningFor(asked, typed) {
    if (!asked || typed === '') return '';  // (and the encoder's table is made at the first reply)
    const bytes = cp932.encode(typed).bytes;
    if (!bytes) return '';
    const warning = dialogue.replyWarning(asked.kind, typed, bytes);
    return warning ? t(warning.key, warning.value) : '';
  }

  // A refusal ({key, args}, files.js's) worded; an argument that names a
  // text of strings.js is that text.
  function refusalText(r) {
    return t(r.key, ...r.args.map((a) => (strings.en[a] && typeof strings.en[a] === 'string' ? t(a) : a)));
  }

  // Refusals at the element of id `where`.
  function say(where, refusals) {
    $(where).textContent = refusals.map(refusalText).join(' ');
  }

  // A name as a line of the page shows it: a long one (a script's name may
  // be hundreds of characters) by its beginning and its end.
  function shortName(name, most = 40) {
    const characters = [...name];
    if (characters.length <= most) return name;
    const half = Math.floor((most - 1) / 2);
    return `${characters.slice(0, half).join('')}…${characters.slice(-half).join('')}`;
  }

  // Enter while an input method is still converting belongs to it.
  const composing = (event) => event.isComposing || event.keyCode === 229;

  // Files dropped on `box` go to take(list).
  function onDrop(box, take) {
    box.addEventListener('dragover', (event) => { event.preventDefault(); box.classList.add('over'); });
    box.addEventListener('dragleave', () => box.classList.remove('over'));
    box.addEventListener('drop', (event) => {
      event.preventDefault();
      box.classList.remove('over');
      take([...event.dataTransfer.files]);
    });
  }

  // Files dropped anywhere on the page but on a box that takes files of its
  // own (onDrop's, marked .drop) go to take(list); a drag of anything but
  // files (text into a field) is the browser's own.
  function onPageDrop(take) {
    const onBox = (target) => target && target.closest && target.closest('.drop') !== null;
    const carriesFiles = (event) => event.dataTransfer && [...event.dataTransfer.types].includes('Files');
    document.addEventListener('dragover', (event) => {
      if (!onBox(event.target) && carriesFiles(event)) event.preventDefault();
    });
    document.addEventListener('drop', (event) => {
      if (onBox(event.target) || !carriesFiles(event)) return;
      event.preventDefault();
      take([...event.dataTransfer.files]);
    });
  }

  // Whether the element holds typing not yet committed: Ctrl+Z there is the
  // field's own undo.
  function holdsTyping(element) {
    if (!element || !element.matches || !element.matches('input:not([type=range]):not([type=file])')) return false;
    return element.value !== (element.committed === undefined ? '' : element.committed);
  }

  return { $, t, encodeOrSay, warningFor, refusalText, say, shortName, composing, onDrop, onPageDrop, holdsTyping };
})();
