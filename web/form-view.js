// form-view.js -- the answers as a form: one row a question the last run
// asked, in #answers, and the question it waits at, in #answer-next. A row
// reads as a form's: the question's short name in the page's language
// with its range and default beside it (the bounds and the default that
// held when korvex asked it), a line on what it sets, its control (a pair
// of toggles for a yes/no question, a field for the others) and korvex's
// own prompt a click away. A reply korvex refuses is said beside its row,
// in the page's words, and the row keeps what was typed for correction;
// the replies of a loaded file that korvex refused stay among the answers
// and show in the row of their question, each with its reason. Rows are
// made once and updated in place; after a change made in the form, the
// question the run then waits at takes the focus.
'use strict';

const formView = (() => {
  const { $, t } = dom;
  const words = questionWords;

  let focusNext = false;  // a change made here: focus the question that waits, after the replay
  let rowIds = 0;         // for the ids that tie a row's parts to its control

  const language = () => strings.current;

  function part(tag, className, lang) {
    const element = document.createElement(tag);
    element.className = className;
    if (lang) element.lang = lang;
    return element;
  }

  function formRow(waiting) {
    const item = document.createElement('li');
    const id = `row-${++rowIds}`;
    const head = part('div', 'head');
    const question = part('span', 'question');
    const rule = part('span', 'rule');
    rule.id = `${id}-rule`;
    head.append(question, rule);
    const explain = part('div', 'explain');
    explain.id = `${id}-explain`;
    const line = part('div', 'row');
    const refused = part('ul', 'refused');
    const note = part('div', 'note');
    const error = part('div', 'error');
    error.id = `${id}-error`;
    // korvex's own prompt, a click away; drawn when opened.
    const prompt = part('details', 'prompt');
    const summary = document.createElement('summary');
    const promptWords = part('pre', 'korvex-prompt', 'ja');
    prompt.append(summary, promptWords);
    prompt.addEventListener('toggle', () => showPrompt(item));
    // What it sets, and korvex's prompt beside it while folded.
    const about = part('div', 'about');
    about.append(explain, prompt);
    item.append(head, about, line, error, note, refused);
    Object.assign(item, {
      question, rule, explain, line, refused, note, error, prompt, promptWords, waiting, control: null,
      described: `${rule.id} ${explain.id} ${error.id}`,
      typed: null,  // {key, text, asked}: a reply korvex refused, kept in the field for correction
    });
    return item;
  }

  function showPrompt(item) {
    if (item.prompt.open && item.asked) item.promptWords.textContent = scene.promptText(item.asked);
  }

  // The answer of the row `item` is `bytes` (`text` as typed): an edit of
  // a taken answer (the later ones pend) or the answer to the question the
  // run waits at. A reply korvex refuses stays in the row with its reason.
  // `follow`: the focus goes on to the question that waits (not when the
  // field was left for another control: the focus stays where it went).
  async function answerInRow(item, bytes, text, follow = true) {
    const n = Number(item.dataset.n);
    focusNext = follow;
    const result = await changes.answer(n, bytes, item.waiting);
    if (result === null) {
      // Taken: the row that waited asks the next question now.
      if (item.waiting && item.field && item.field.value === text) {
        item.field.value = '';
        item.note.textContent = '';
      }
      return;
    }
    focusNext = false;
    if (result.refused) {
      item.typed = { key: result.refused.key, text, asked: result.refused };
      showTyped(item);
    }
  }

  // What korvex made of the reply typed in the row and refused.
  function showTyped(item) {
    const typed = item.typed;
    if (typed === null) return;
    const stays = item.waiting ? undefined : cp932.decode(state.answers[Number(item.dataset.n)]) || t('empty');
    item.error.textContent = words.refusal(typed.asked, language(), stays);
    item.error.lang = language();
  }

  // The control of a row for its kind: 'yes-no', 'number' or 'text'.
  function makeControl(item, kind) {
    item.line.textContent = '';
    item.control = kind;
    item.field = null;
    item.toggles = null;
    if (kind === 'yes-no') {
      const group = document.createElement('div');
      group.className = 'toggles';
      group.setAttribute('role', 'group');
      item.toggles = ['yes', 'no'].map((which) => {
        const button = document.createElement('button');
        button.type = 'button';
        button.className = `toggle ${which}`;
        button.dataset.answer = which;
        button.addEventListener('click', () => {
          // The toggle already pressed keeps the answer as it was typed.
          if (!item.waiting && form.pressed(state.answers[Number(item.dataset.n)]) === which) return;
          answerInRow(item, cp932.encode(which === 'no' ? 'N' : 'Y').bytes, which);
        });
        group.append(button);
        return button;
      });
      item.group = group;
      item.line.append(group);
    } else {
      const field = document.createElement('input');
      field.spellcheck = false;
      field.lang = 'ja';
      field.autocomplete = 'off';
      if (kind === 'number') field.inputMode = 'numeric';
      let inComposition = false;
      const commit = (left = false) => {
        if (inComposition) return;
        // A refused reply again is refused again.
        if (item.typed !== null && item.typed.text === field.value) return;
        const bytes = dom.encodeOrSay(field.value, item.error);
        if (bytes === null) return;
        item.typed = null;
        if (!item.waiting) field.committed = field.value;
        answerInRow(item, bytes, field.value, !left);
      };
      field.addEventListener('compositionstart', () => { inComposition = true; });
      field.addEventListener('compositionend', () => { inComposition = false; });
      field.addEventListener('keydown', (event) => {
        if (event.key === 'Enter' && !dom.composing(event)) { event.preventDefault(); commit(); }
      });
      // A taken answer is committed when its field is left as well; the
      // question that waits takes only an Enter, as the reply line does.
      if (!item.waiting) field.addEventListener('change', () => commit(true));
      field.addEventListener('input', () => {
        item.note.textContent = dom.warningFor(item.asked, field.value);
      });
      field.setAttribute('aria-describedby', item.described);
      item.field = field;
      item.line.append(field);
    }
    if (!item.waiting) {
      const remove = document.createElement('button');
      remove.type = 'button';
      remove.className = 'remove';
      remove.textContent = '×';
      remove.addEventListener('click', () => changes.removeAnswer(Number(item.dataset.n)));
      item.removeButton = remove;
      item.line.append(remove);
    }
  }

  // The row's name, its range and default (or what a confirmation puts to
  // the person) and its line, in the page's language.
  function describeRow(item, asked) {
    const lang = language();
    item.question.textContent = words.name(asked.id, lang, asked.piece);
    const quoted = words.quoted(asked, lang);
    item.rule.textContent = quoted === '' ? words.rule(asked, lang) : `${quoted} · ${words.fallback(asked, lang)}`;
    item.explain.textContent = words.what(asked.id, lang);
    for (const element of [item.question, item.rule, item.explain, item.note]) element.lang = lang;
    item.prompt.firstElementChild.textContent = t('korvexPrompt');
    item.prompt.firstElementChild.lang = lang;
  }

  // The replies korvex refused at the row's question before the answer it
  // shows (a loaded file's, or pasted lines), each with its reason.
  function showRefused(item, refused) {
    item.refused.textContent = '';
    for (const n of refused) {
      const asked = scene.question(state.run, n);
      const entry = document.createElement('li');
      const value = document.createElement('code');
      value.lang = 'ja';
      value.textContent = cp932.decode(state.answers[n]) || t('empty');
      const why = part('span', 'why', language());
      why.textContent = `${t('refusedReply')} ${words.refusal(asked, language())}`;
      const remove = document.createElement('button');
      remove.type = 'button';
      remove.textContent = '×';
      remove.title = t('removeAnswer');
      remove.setAttribute('aria-label', `${t('removeAnswer')}: ${value.textContent}`);
      remove.addEventListener('click', () => changes.removeAnswer(n));
      entry.append(value, why, remove);
      item.refused.append(entry);
    }
  }

  // Puts row `row` of the run (form.rows: its answer n, or none for the
  // question that waits, and the refused replies before it) in `item`, the
  // form's row number `place`, touching only what differs from what it
  // shows.
  function fillRow(item, row, answer, place) {
    const n = row.n;
    const asked = scene.question(state.run, n);
    const shown = [asked.key, n, place, row.refused.join(','), asked.default, asked.min, asked.max,
                   String(asked.values), asked.refused && asked.refused.reason, language()].join('|');
    if (item.shown === shown && item.shownAnswer === answer) return;
    const kind = form.controlOf(asked);
    if (item.control !== kind) makeControl(item, kind);
    if (item.typed !== null && item.typed.key !== asked.key) item.typed = null;
    item.dataset.n = String(n);
    item.dataset.question = asked.id;
    if (asked.piece === null) delete item.dataset.piece;
    else item.dataset.piece = String(asked.piece);
    item.asked = asked;
    describeRow(item, asked);
    showRefused(item, row.refused);
    showPrompt(item);
    const label = t(item.waiting ? 'questionNow' : 'answerOf', place, item.question.textContent);
    if (kind === 'yes-no') {
      const pressed = form.pressed(answer);
      for (const button of item.toggles) {
        button.textContent = t(button.dataset.answer === 'no' ? 'answerNo' : 'answerYes');
        button.setAttribute('aria-pressed', String(pressed === button.dataset.answer));
      }
      item.group.setAttribute('aria-label', label);
      item.group.setAttribute('aria-describedby', item.described);
      item.note.textContent = '';
    } else {
      const field = item.field;
      const value = answer === undefined ? '' : cp932.decode(answer);
      // The field being typed in keeps what is typed there, and its caret;
      // one whose reply korvex refused keeps it for correction.
      if (document.activeElement !== field && item.typed === null && !item.waiting && field.value !== value) {
        field.value = value;
      }
      if (!item.waiting) field.committed = value;
      item.note.textContent = dom.warningFor(asked, field.value);
      field.setAttribute('aria-label', label);
      field.placeholder = kind === 'number' ? t('defaultIs', asked.default) : t('emptyDefault');
    }
    // What korvex said of this row's own reply: one typed and refused, or
    // a refused answer the run ended at.
    if (item.typed !== null) showTyped(item);
    else item.error.textContent = asked.refused ? words.refusal(asked, language()) : '';
    item.error.lang = language();
    if (item.removeButton) {
      item.removeButton.title = t('removeAnswer');
      item.removeButton.setAttribute('aria-label', `${t('removeAnswer')} ${place}`);
    }
    item.shown = shown;
    item.shownAnswer = answer;
  }

  // `unchanged`: the answers before it show their question and answer as
  // the run has them (a replay after a late edit touches the last rows
  // only).
  function showAnswers(unchanged = 0) {
    const run = state.run;
    const taken = Math.min(run.asked.length, state.answers.length);
    const waits = run.waiting && taken === run.asked.length;
    const rows = form.rows(run, taken + (waits ? 1 : 0));
    const next = waits ? rows.pop() : null;
    const list = $('answers');
    while (list.children.length > rows.length) list.lastElementChild.remove();
    while (list.children.length < rows.length) list.append(formRow(false));
    rows.forEach((row, i) => {
      const item = list.children[i];
      if (row.n < unchanged && item.shownAnswer === state.answers[row.n] &&
          item.shown && item.shown.endsWith(`|${language()}`)) return;
      fillRow(item, row, state.answers[row.n], i + 1);
    });

    const waitingList = $('answer-next');
    if (next !== null) {
      let item = waitingList.firstElementChild;
      if (!item) {
        item = formRow(true);
        waitingList.append(item);
      }
      const was = item.dataset.n;
      waitingList.start = rows.length + 1;
      fillRow(item, next, undefined, rows.length + 1);
      if (was !== item.dataset.n && document.activeElement !== item.field && item.typed === null) {
        if (item.field) item.field.value = '';
      }
    } else {
      waitingList.textContent = '';
    }
  }

  // After a change made in the form: the focus in the question the run
  // waits at, when it waits.
  function focusWaiting() {
    if (!focusNext) return;
    focusNext = false;
    const item = $('answer-next').firstElementChild;
    if (!item) return;
    const target = item.field || item.toggles[0];
    if (document.activeElement !== target) target.focus();
    item.scrollIntoView({ block: 'nearest' });
  }

  // --- What the bus tells ---------------------------------------------------------

  // 'replayed': the rows before the first changed answer are as they were.
  function show({ from }) {
    showAnswers(Math.floor(from / 2));
    focusWaiting();
  }

  // 'language'
  function retell() {
    if (state.run !== null) showAnswers(Infinity);
  }

  return { show, retell };
})();
