// question-words.js -- the page's own words about each of korvex's
// questions, in Japanese and English, keyed by the question's id: a short
// name for the form's row and the documents, and a line on what the answer
// sets. The question itself (its kind, default, bounds, grid and prompt)
// is korvex's: it comes from the module's question table or from the
// record of its asking, and the functions below word those values here
// (the range, the default, what a confirmation quotes, why a reply was
// refused); nothing of them is written again in this file.
// `node web/print-questions.js` prints the documents' tables from both.
// No DOM here: tests/web/questions.test.js runs it under `node --test`.
'use strict';

const questionWords = (() => {
  const bytes = typeof cp932 === 'object' ? cp932 : require('./cp932.js');

  // name: the row's label ('N' is the piece's number); what: what the
  // answer sets, and for a yes/no what a No does.
  const words = {
    'script-name': {
      ja: { name: '作るスクリプトの名前', what: '書き出す MML ファイルの名前です。「.」がなければ「.mml」が付きます。' },
      en: { name: 'Script file name', what: 'The MML file to write; ".mml" is added to a name without a dot.' },
    },
    'background': {
      ja: { name: '背景の μ ファイル名', what: '画面 0 と 1 に読み込む背景の画像です。スクリプトに書いたとおりに入ります。' },
      en: { name: 'Background image file', what: 'Loaded into pages 0 and 1; written into the script as typed.' },
    },
    'pieces': {
      ja: { name: 'パーツの μ ファイル名', what: '画面 2 に読み込むパーツの画像です。スクリプトに書いたとおりに入ります。' },
      en: { name: 'Piece image file', what: 'Loaded into page 2; written into the script as typed.' },
    },
    'region-left-x': {
      ja: { name: '転送元の領域：左上の X', what: '画面 2 で 1 枚目のパーツが始まる列です。' },
      en: { name: 'Source region: left X', what: 'Where piece 1 begins on page 2.' },
    },
    'region-top-y': {
      ja: { name: '転送元の領域：左上の Y', what: '1 枚目のパーツのいちばん上の行です。' },
      en: { name: 'Source region: top Y', what: 'The top row of piece 1.' },
    },
    'region-right-x': {
      ja: { name: '転送元の領域：右下の X', what: '1 枚目のパーツの右端の列で、左上の X より右です。' },
      en: { name: 'Source region: right X', what: 'The last column of piece 1, right of its left X.' },
    },
    'region-bottom-y': {
      ja: { name: '転送元の領域：右下の Y', what: '1 枚目のパーツのいちばん下の行で、左上の Y より下です。' },
      en: { name: 'Source region: bottom Y', what: 'The last row of piece 1, below its top Y.' },
    },
    'region-ok': {
      ja: { name: '転送元の領域はこれでよいか', what: '「いいえ」なら領域を左上の X から聞き直します。' },
      en: { name: 'Source region: right?', what: 'No asks the region again from its left X.' },
    },
    'piece-count': {
      ja: { name: 'パーツの枚数', what: 'アニメーションのコマ数です。領域が画面の幅いっぱいなら 1 枚だけです。' },
      en: { name: 'Number of pieces', what: 'The animation\'s frames; only 1 when the region is as wide as the page.' },
    },
    'piece-x': {
      ja: { name: 'パーツ N：左上の X', what: '画面 2 でこのパーツが始まる列です。前のパーツの隣が提案されます。' },
      en: { name: 'Piece N: left X', what: 'Where this piece begins on page 2; the place next to the piece before is proposed.' },
    },
    'piece-y': {
      ja: { name: 'パーツ N：左上の Y', what: 'このパーツのいちばん上の行です。パーツが画面 2 に収まる範囲で選びます。' },
      en: { name: 'Piece N: top Y', what: 'This piece\'s top row, so that the piece ends on page 2.' },
    },
    'pieces-ok': {
      ja: { name: 'パーツの位置はこれでよいか', what: '「いいえ」なら枚数から聞き直します。' },
      en: { name: 'Piece places: right?', what: 'No asks the number of pieces again.' },
    },
    'save-auto': {
      ja: { name: '背景の退避所は自動の位置でよいか', what: 'パーツの下の背景を取っておく 2 か所を、画面 2 に自動で置きます。「いいえ」なら 2 か所とも入力します。' },
      en: { name: 'Save areas: keep the automatic places?', what: 'The two places on page 2 that keep the background under the piece; No types both.' },
    },
    'save1-x': {
      ja: { name: '退避所 1：左上の X', what: '画面 2 で退避所 1 が始まる列です。' },
      en: { name: 'Save area 1: left X', what: 'Where save area 1 begins on page 2.' },
    },
    'save1-y': {
      ja: { name: '退避所 1：左上の Y', what: '退避所 1 のいちばん上の行です。' },
      en: { name: 'Save area 1: top Y', what: 'The top row of save area 1.' },
    },
    'save2-x': {
      ja: { name: '退避所 2：左上の X', what: '画面 2 で退避所 2 が始まる列です。' },
      en: { name: 'Save area 2: left X', what: 'Where save area 2 begins on page 2.' },
    },
    'save2-y': {
      ja: { name: '退避所 2：左上の Y', what: '退避所 2 のいちばん上の行です。' },
      en: { name: 'Save area 2: top Y', what: 'The top row of save area 2.' },
    },
    'straight': {
      ja: { name: '直線で動かすか', what: '「いいえ」なら座標ファイルから点を読みます。' },
      en: { name: 'Move along a straight line?', what: 'No reads the points from a coordinate file.' },
    },
    'start-x': {
      ja: { name: '直線の始点：X', what: 'パーツの左上が最初に来る X です。画面の外にも 1 画面分まで置けます。' },
      en: { name: 'Line start: X', what: 'Where the piece\'s top-left corner starts; up to a page off the screen.' },
    },
    'start-y': {
      ja: { name: '直線の始点：Y', what: 'パーツの左上が最初に来る Y です。' },
      en: { name: 'Line start: Y', what: 'Where the piece\'s top-left corner starts.' },
    },
    'end-x': {
      ja: { name: '直線の終点：X', what: 'パーツの左上が最後に来る X です。' },
      en: { name: 'Line end: X', what: 'Where the piece\'s top-left corner ends.' },
    },
    'end-y': {
      ja: { name: '直線の終点：Y', what: 'パーツの左上が最後に来る Y です。' },
      en: { name: 'Line end: Y', what: 'Where the piece\'s top-left corner ends.' },
    },
    'divisions': {
      ja: { name: '分割数', what: '直線を何段階で動かすかです。点は分割数より 1 つ多くなります。' },
      en: { name: 'Divisions', what: 'How many steps the line is cut into; there is one point more.' },
    },
    'line-ok': {
      ja: { name: '直線はこれでよいか', what: '「いいえ」なら始点の X から聞き直します。' },
      en: { name: 'Line: right?', what: 'No asks the line again from its start X.' },
    },
    'coord-file': {
      ja: { name: '座標ファイル名', what: '点を読むファイルです。「.」がなければ「.zh」が付きます。3 点から 500 点まで読み、ファイルがなければ終わります（終了コード 2）。' },
      en: { name: 'Coordinate file', what: 'The file the points are read from; ".zh" is added to a name without a dot; 3 to 500 points; a missing file ends the run (exit 2).' },
    },
    'step-command': {
      ja: { name: '毎回実行する命令', what: '2 段目からの各段の前に書く命令です（8 分休符なら P:R8;）。' },
      en: { name: 'Command before each step', what: 'Written before every step after the first (P:R8; for an eighth rest).' },
    },
  };

  // What the page says of a kind of reply, a grid and an empty reply.
  const said = {
    ja: {
      kind: { 'text': '文字', 'file-name': 'ファイル名', 'number': '数', 'yes-no': 'はい／いいえ' },
      range: (min, max) => `${min}〜${max}`,
      grid: { 'multiple-of-8': '8 の倍数', 'multiple-of-8-less-1': '8 の倍数 − 1' },
      fallback: (value) => `空なら ${value}`,
      proposed: '空なら提案された位置',
      yes: '空なら「はい」',
      emptyText: '空でもかまいません',
      join: '、',
      steps: (n) => `${n} 段階`,
      more: (n) => `ほか ${n} 枚`,
      // Why korvex did not take a reply: `what` names the reply as
      // refusal() words it.
      reasons: {
        'not-multiple-of-8': (what) => `${what}は 8 の倍数ではありません。`,
        'not-multiple-of-8-less-1': (what) => `${what}は「8 の倍数 − 1」（7、15、23 …）ではありません。`,
        'out-of-range': (what, min, max) => `${what}は ${min}〜${max} の外です。`,
        'not-in-cp932': () => 'cp932 にない文字があります。',
        'too-long': () => '長すぎます。',
      },
      empty: (value) => `空の返答（既定値の ${value}）`,
      typed: (typed, value) => (typed === String(value) ? `${value} ` : `「${typed}」（${value} と読みます）`),
      kept: (answer) => `答えは ${answer} のままです。`,
    },
    en: {
      kind: { 'text': 'text', 'file-name': 'file name', 'number': 'number', 'yes-no': 'yes/no' },
      range: (min, max) => `${min} to ${max}`,
      grid: { 'multiple-of-8': 'a multiple of 8', 'multiple-of-8-less-1': 'one less than a multiple of 8' },
      fallback: (value) => `empty: ${value}`,
      proposed: 'empty: the proposed place',
      yes: 'empty: yes',
      emptyText: 'may be empty',
      join: ', ',
      steps: (n) => `${n} steps`,
      more: (n) => `and ${n} more`,
      reasons: {
        'not-multiple-of-8': (what) => `${what} is not a multiple of 8.`,
        'not-multiple-of-8-less-1': (what) => `${what} is not one less than a multiple of 8 (7, 15, 23, …).`,
        'out-of-range': (what, min, max) => `${what} is outside ${min} to ${max}.`,
        'not-in-cp932': () => 'It holds a character cp932 has not.',
        'too-long': () => 'It is too long.',
      },
      empty: (value) => `An empty reply (the default, ${value})`,
      typed: (typed, value) => (typed === String(value) ? `${value}` : `"${typed}" (read as ${value})`),
      kept: (answer) => `The answer stays ${answer}.`,
    },
  };

  function language(lang) { return lang === 'ja' ? 'ja' : 'en'; }

  // The short name of question `id` (an asked record, or a row of the
  // table) for piece `piece` where it is asked per piece.
  function name(id, lang, piece) {
    const entry = words[id];
    if (!entry) return id;
    const text = entry[language(lang)].name;
    return piece ? text.replace('N', String(piece)) : text;
  }

  function what(id, lang) {
    const entry = words[id];
    return entry ? entry[language(lang)].what : '';
  }

  // The values a numeric question takes, in words: its bounds (as the
  // question holds them when asked, or the table's widest) and its grid.
  function range(question, lang) {
    const s = said[language(lang)];
    if (question.kind !== 'number') return '';
    const parts = [s.range(question.min, question.max)];
    if (question.grid) parts.push(s.grid[question.grid]);
    return parts.join(s.join);
  }

  // What an empty reply takes, in words.
  function fallback(question, lang) {
    const s = said[language(lang)];
    if (question.kind === 'number') {
      return question.default === null || question.default === undefined ? s.proposed
        : s.fallback(question.default);
    }
    if (question.kind === 'yes-no') return s.yes;
    return s.emptyText;
  }

  function kind(question, lang) { return said[language(lang)].kind[question.kind] || question.kind; }

  // The range and what an empty reply takes, in one line.
  function rule(question, lang) {
    return [range(question, lang), fallback(question, lang)].filter((part) => part !== '')
      .join(said[language(lang)].join);
  }

  // The explanation line of a question: what it sets, the range and what
  // an empty reply takes.
  function describe(question, lang) {
    return language(lang) === 'ja' ? `${what(question.id, lang)}（${rule(question, lang)}）`
      : `${what(question.id, lang)} (${rule(question, lang)})`;
  }

  const kMostListed = 8;  // places a confirmation of the pieces quotes one by one

  // What a confirmation (an asked record with its values) puts to the
  // person, in the page's words: the region, the pieces' places, the save
  // areas, the line; '' for another question.
  function quoted(question, lang) {
    const s = said[language(lang)];
    const v = question.values || [];
    const at = (x, y) => `(${x},${y})`;
    const places = [];
    for (let i = 0; i + 1 < v.length; i += 2) places.push(at(v[i], v[i + 1]));
    switch (question.id) {
      case 'region-ok': return `${at(v[0], v[1])}-${at(v[2], v[3])}`;
      case 'save-auto': return places.join(s.join);
      case 'pieces-ok': {
        const shown = places.slice(0, kMostListed);
        if (places.length > kMostListed) shown.push(s.more(places.length - kMostListed));
        return shown.join(s.join);
      }
      case 'line-ok': return `${at(v[0], v[1])} → ${at(v[2], v[3])}${s.join}${s.steps(v[4])}`;
      default: return '';
    }
  }

  // Why korvex refused the reply to a question (an asked record with the
  // record of its refusal, as scene.question gives it): the reply as it was
  // read and the rule it broke, the bounds those of the asking. `answer`,
  // for a reply in place of a taken answer: the answer that stays.
  function refusal(question, lang, answer) {
    const s = said[language(lang)];
    const refused = question.refused;
    const why = s.reasons[refused.reason];
    if (!why) return '';
    const what = refused.value === undefined ? '' : refused.reply.length === 0 ? s.empty(refused.value)
      : s.typed(bytes.decode(Uint8Array.from(refused.reply)), refused.value);
    const text = why(what, question.min, question.max);
    return answer === undefined ? text : `${text} ${s.kept(answer)}`;
  }

  return { words, name, what, range, fallback, kind, rule, describe, quoted, refusal };
})();

if (typeof module === 'object') module.exports = questionWords;
