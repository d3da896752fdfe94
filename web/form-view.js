// form-view.js -- the answers as a form: one row a question the last run
// asked, in #answers, and the question it waits at, in #answer-next, each
// with its own control, a pair of toggles for a yes/no question, a field
// for the others; then the answers kept for their questions or set aside.
// Rows are made once and updated in place; a row's control is made anew
// only when its question takes another kind of control. After a change
// made in the form, the question the run then waits at takes the focus.
'use strict';

const formView = (() => {
  const { $, t } = dom;
  const kLeftOverShown = 40;

  let focusNext = false;  // a change made here: focus the question that waits, after the replay

  function formRow(waiting) {
    const item = document.createElement('li');
    const question = document.createElement('div');
    question.className = 'question';
    question.lang = 'ja';
    const meaning = document.createElement('div');
    meaning.className = 'gloss';
    meaning.lang = 'en';
    const line = document.createElement('div');
    line.className = 'row';
    const note = document.createElement('div');
    note.className = 'note';
    const error = document.createElement('div');
    error.className = 'error';
    item.append(question, meaning, line, note, error);
    Object.assign(item, { question, meaning, line, note, error, waiting, control: null });
    return item;
  }

  // The answer of the row `item` is `bytes`: an edit of a taken answer
  // (the later ones pend) or the answer to the question the run waits at.
  // `follow`: the focus goes on to the question that waits (not when the
  // field was left for another control: the focus stays where it went).
  function answerInRow(item, bytes, follow = true) {
    if (changes.answer(Number(item.dataset.n), bytes, item.waiting) !== null && follow) focusNext = true;
  }

  // The control of a row for its kind: 'yesno', 'number' or 'text'.
  function makeControl(item, kind) {
    item.line.textContent = '';
    item.control = kind;
    item.field = null;
    item.toggles = null;
    if (kind === 'yesno') {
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
          answerInRow(item, cp932.encode(which === 'no' ? 'N' : 'Y').bytes);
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
        const bytes = dom.encodeOrSay(field.value, item.error);
        if (bytes === null) return;
        if (item.waiting) {
          if (!state.run.waiting || Number(item.dataset.n) !== state.answers.length) return;
          field.value = '';
          item.note.textContent = '';
        } else {
          field.committed = field.value;
        }
        answerInRow(item, bytes, !left);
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

  // Puts question n of the run (and its answer, or none for the question
  // that waits) in the row, touching only what differs from what it shows.
  function fillRow(item, n, answer) {
    const asked = scene.question(state.run, n);
    const language = strings.current;
    if (item.shownQuestion === asked.text && item.shownAnswer === answer && item.shownLanguage === language &&
        item.dataset.n === String(n)) return;
    const kind = form.controlOf(asked);
    if (item.control !== kind) makeControl(item, kind);
    const short = asked.short;
    item.dataset.n = String(n);
    item.asked = asked;
    if (item.question.textContent !== short) item.question.textContent = short;
    item.meaning.textContent = language === 'en' ? questions.gloss(asked.id) : '';
    const label = t(item.waiting ? 'questionNow' : 'answerOf', n + 1, short.replace(/\n/g, ' '));
    if (kind === 'yesno') {
      const pressed = form.pressed(answer);
      for (const button of item.toggles) {
        button.textContent = t(button.dataset.answer === 'no' ? 'answerNo' : 'answerYes');
        button.setAttribute('aria-pressed', String(pressed === button.dataset.answer));
      }
      item.group.setAttribute('aria-label', label);
      item.note.textContent = '';
    } else {
      const field = item.field;
      const value = answer === undefined ? '' : cp932.decode(answer);
      // The field being typed in keeps what is typed there, and its caret.
      if (document.activeElement !== field && !item.waiting && field.value !== value) {
        field.value = value;
        item.error.textContent = '';
      }
      if (!item.waiting) field.committed = value;
      item.note.textContent = dom.warningFor(asked, field.value);
      field.setAttribute('aria-label', label);
      const offered = kind === 'number' ? asked.default : null;
      field.placeholder = offered === null ? t('emptyDefault') : t('defaultIs', offered);
    }
    if (item.removeButton) {
      item.removeButton.title = t('removeAnswer');
      item.removeButton.setAttribute('aria-label', `${t('removeAnswer')} ${n + 1}`);
    }
    item.shownQuestion = asked.text;
    item.shownAnswer = answer;
    item.shownLanguage = language;
  }

  // `unchanged`: the rows before it show their question and answer as the
  // run has them (a replay after a late edit touches the last rows only).
  function showAnswers(unchanged = 0) {
    const run = state.run;
    const list = $('answers');
    const taken = Math.min(run.asked.length, state.answers.length);
    while (list.children.length > taken) list.lastElementChild.remove();
    while (list.children.length < taken) list.append(formRow(false));
    const rows = list.children;
    for (let n = 0; n < taken; ++n) {
      const item = rows[n];
      if (n < unchanged && item.shownLanguage === strings.current && item.shownAnswer === state.answers[n]) continue;
      fillRow(item, n, state.answers[n]);
    }

    const next = $('answer-next');
    if (run.waiting && taken === run.asked.length) {
      let item = next.firstElementChild;
      if (!item) {
        item = formRow(true);
        next.append(item);
      }
      const was = item.dataset.n;
      next.start = taken + 1;
      fillRow(item, taken, undefined);
      if (was !== item.dataset.n && document.activeElement !== item.field) {
        if (item.field) item.field.value = '';
        item.error.textContent = '';
      }
    } else {
      next.textContent = '';
    }
    showLeftOver(taken);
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

  // Answers waiting for their question to come again, those the last change
  // left without one (neither in the download), and the lines no question
  // took, folded into one.
  function showLeftOver(taken) {
    const list = $('left-over');
    list.textContent = '';
    const rows = state.pending.map((p) => ({ p, kind: 'pending' }))
      .concat(state.setAside.map((p) => ({ p, kind: 'set-aside' })));
    // The first ones only: a change early in a long dialogue can leave
    // hundreds; the rest are counted.
    for (const { p, kind } of rows.slice(0, kLeftOverShown)) {
      const item = document.createElement('li');
      item.className = `left-over ${kind}`;
      const question = document.createElement('div');
      question.className = 'question';
      const said = t(kind === 'pending' ? 'pending' : 'setAside');
      question.textContent = p.question ? `${said}:\n${p.question}` : said;
      const value = document.createElement('code');
      value.lang = 'ja';
      value.textContent = cp932.decode(p.bytes) || t('empty');
      const remove = document.createElement('button');
      remove.type = 'button';
      remove.textContent = '×';
      remove.title = t('forgetAnswer');
      remove.setAttribute('aria-label', `${t('forgetAnswer')}: ${value.textContent}`);
      remove.addEventListener('click', () => {
        if (state.pending.includes(p)) {
          changes.forgetPending(p);
        } else {
          changes.forgetSetAside(p);
          showLeftOver(taken);
        }
      });
      const line = document.createElement('div');
      line.className = 'row';
      line.append(value, remove);
      item.append(question, line);
      list.append(item);
    }
    if (rows.length > kLeftOverShown) {
      const item = document.createElement('li');
      item.className = 'left-over not-taken';
      item.textContent = t('leftOverMore', rows.length - kLeftOverShown);
      list.append(item);
    }
    const untaken = state.answers.length - taken + state.restLines;
    if (untaken > 0) {
      const item = document.createElement('li');
      item.className = 'left-over not-taken';
      item.textContent = t('notTaken', untaken);
      list.append(item);
    }
  }

  // --- What the bus tells ---------------------------------------------------------

  // 'replayed': the rows before the first changed answer are as they were.
  function show({ from }) {
    showAnswers(Math.floor(from / 2));
    focusWaiting();
  }

  // 'language'
  function retell({ code }) {
    $('left-over').lang = code;
    if (state.run !== null) showAnswers(Infinity);
  }

  return { show, retell };
})();
