// left-over-view.js -- the answers beside the form that no question of the
// last run took: those kept until their question comes again (after a
// change that brought a new question), those the last change left without
// a question (neither in the download), and the lines of the answers no
// question took, counted.
'use strict';

const leftOverView = (() => {
  const { $, t } = dom;
  const kShown = 40;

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
    for (const { p, kind } of rows.slice(0, kShown)) {
      const item = document.createElement('li');
      item.className = `left-over ${kind}`;
      const question = document.createElement('div');
      question.className = 'question';
      const said = t(kind === 'pending' ? 'pending' : 'setAside');
      question.textContent = p.id ? `${said}: ${questionWords.name(p.id, strings.current, p.piece)}` : said;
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
    if (rows.length > kShown) {
      const item = document.createElement('li');
      item.className = 'left-over not-taken';
      item.textContent = t('leftOverMore', rows.length - kShown);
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

  const taken = () => Math.min(state.run.asked.length, state.answers.length);

  // 'replayed'
  function show() {
    showLeftOver(taken());
  }

  // 'language'
  function retell({ code }) {
    $('left-over').lang = code;
    if (state.run !== null) show();
  }

  return { show, retell };
})();
