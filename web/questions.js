// questions.js -- every question of korvex's dialogue in the order a run
// asks it, with its default, its checks and what it means in English: the
// one table that the page's glosses come from, and that
// `node web/print-questions.js markdown|man` prints for the README and the
// manual page. No DOM here.
'use strict';

const questions = (() => {
  // kind: 'text' (used as typed), 'number' (empty takes the default; read
  // as a 16-bit decimal, anything else gives 0) or 'yesno' (a no only when
  // the reply begins with N or n). match: words of the prompt that no other
  // prompt has. when: the condition under which it is asked, if any.
  const table = [
    {
      id: 'script-name', kind: 'text', match: '作成する.MMLファイル名',
      prompt: '作成する.MMLファイル名を入れてください', default: '(empty: .mml)',
      when: 'only when korvex is started without a name',
      checks: 'none; ".mml" is added when the name has no "."',
      en: 'Name of the script file to create',
    },
    {
      id: 'background', kind: 'text', match: '背景になるμファイル名',
      prompt: '背景になるμファイル名を入力してください', default: '(empty)',
      checks: 'none; written into the script as typed',
      en: 'Background image file (loaded on pages 0 and 1)',
    },
    {
      id: 'pieces', kind: 'text', match: '移動させるパーツのμファイル名',
      prompt: '移動させるパーツのμファイル名を入力してください', default: '(empty)',
      checks: 'none; written into the script as typed',
      en: 'Piece image file (loaded on page 2)',
    },
    {
      id: 'region-left', kind: 'number', match: '転送する領域の左上のＸ座標',
      prompt: '★転送する領域の左上のＸ座標を入力してね（８の倍数だよ）', default: '0',
      checks: 'a multiple of 8, 0 to 632',
      en: 'Source region on page 2: left X',
    },
    {
      id: 'region-top', kind: 'number', match: '転送する領域の左上のＹ座標',
      prompt: '☆転送する領域の左上のＹ座標を入力してね', default: '0',
      checks: '0 to 398',
      en: 'Source region: top Y',
    },
    {
      id: 'region-right', kind: 'number', match: '転送する領域の右下のＸ座標',
      prompt: '●転送する領域の右下のＸ座標を入力してね（８の倍数－１だよ）', default: '319',
      checks: 'one less than a multiple of 8, right of the left X, at most 639',
      en: 'Source region: right X',
    },
    {
      id: 'region-bottom', kind: 'number', match: '転送する領域の右下のＹ座標',
      prompt: '○転送する領域の右下のＹ座標を入力してね', default: '199',
      checks: 'below the top Y, at most 399',
      en: 'Source region: bottom Y',
    },
    {
      id: 'region-ok', kind: 'yesno', match: '転送元の領域は',
      prompt: '転送元の領域は(…)-(…)です　これでＯＫですか？', default: 'yes',
      checks: 'No asks the region again from its left X',
      en: 'Is this source region right?',
    },
    {
      id: 'piece-count', kind: 'number', match: '転送するパーツは何枚',
      prompt: '○転送するパーツは何枚ですか？', default: '1',
      checks: '1 to 255; 1 when the region is as wide as the page',
      en: 'How many pieces (animation frames)?',
    },
    {
      id: 'piece-x', kind: 'number', match: '番目のパーツの左上のＸ座標',
      prompt: '○N番目のパーツの左上のＸ座標を入れてね（８の倍数だよ）', default: 'next to the piece before',
      when: 'for pieces 2 to N',
      checks: 'a multiple of 8; the piece must end left of the last 8 columns',
      en: 'Piece N on page 2: left X',
    },
    {
      id: 'piece-y', kind: 'number', match: '番目のパーツの左上のＹ座標',
      prompt: '○N番目のパーツの左上のＹ座標を入れてね', default: 'next to the piece before',
      when: 'for pieces 2 to N',
      checks: 'the piece must end above row 400',
      en: 'Piece N: top Y',
    },
    {
      id: 'pieces-ok', kind: 'yesno', match: 'パーツの左上の座標は以上',
      prompt: '○パーツの左上の座標は以上のようになりました　これで良いですか？', default: 'yes',
      when: 'with 2 pieces or more',
      checks: 'No asks the piece count again',
      en: 'Are these piece places right?',
    },
    {
      id: 'save-auto', kind: 'yesno', match: '背景の退避所をそれぞれ',
      prompt: '背景の退避所をそれぞれ(…),(…)を左上とする位置に自動生成しましたがこれで良いですか？', default: 'yes',
      checks: 'No asks both places',
      en: 'The two save areas for the background were placed automatically: keep them?',
    },
    {
      id: 'save1-x', kind: 'number', match: '第１の退避所の左上のＸ座標',
      prompt: '★第１の退避所の左上のＸ座標を入力してね（８の倍数だよ）', default: '320',
      when: 'after a No to the automatic places',
      checks: 'a multiple of 8, 0 to 632',
      en: 'Save area 1 on page 2: left X',
    },
    {
      id: 'save1-y', kind: 'number', match: '第１の退避の左上のＹ座標',
      prompt: '☆第１の退避の左上のＹ座標を入力してね', default: '0',
      when: 'after a No to the automatic places',
      checks: '0 to 398',
      en: 'Save area 1: top Y',
    },
    {
      id: 'save2-x', kind: 'number', match: '第２の退避所の左上のＸ座標',
      prompt: '★第２の退避所の左上のＸ座標を入力してね（８の倍数だよ）', default: '320',
      when: 'after a No to the automatic places',
      checks: 'a multiple of 8, 0 to 632',
      en: 'Save area 2: left X',
    },
    {
      id: 'save2-y', kind: 'number', match: '第２の退避の左上のＹ座標',
      prompt: '☆第２の退避の左上のＹ座標を入力してね', default: '0',
      when: 'after a No to the automatic places',
      checks: '0 to 398',
      en: 'Save area 2: top Y',
    },
    {
      id: 'straight', kind: 'yesno', match: '移動は直線移動でいいですか',
      prompt: '移動は直線移動でいいですか？', default: 'yes',
      checks: 'No reads the path from a coordinate file',
      en: 'Move along a straight line? (No: read the points from a coordinate file)',
    },
    {
      id: 'start-x', kind: 'number', match: '移動開始位置のＸ座標',
      prompt: '■移動開始位置のＸ座標を入力してね（８の倍数だよ）', default: '0',
      checks: 'a multiple of 8, -640 to 1280',
      en: 'Line start: X of the piece\'s top-left corner',
    },
    {
      id: 'start-y', kind: 'number', match: '移動開始位置のＹ座標',
      prompt: '□移動開始位置のＹ座標を入力してね', default: '0',
      checks: '-400 to 800',
      en: 'Line start: Y',
    },
    {
      id: 'end-x', kind: 'number', match: '移動終了位置のＸ座標',
      prompt: '▲移動終了位置のＸ座標を入力してね（８の倍数だよ）', default: '632',
      checks: 'a multiple of 8, -640 to 1280',
      en: 'Line end: X',
    },
    {
      id: 'end-y', kind: 'number', match: '移動終了位置のＹ座標',
      prompt: '△移動終了位置のＹ座標を入力してね', default: '399',
      checks: '-400 to 800',
      en: 'Line end: Y',
    },
    {
      id: 'divisions', kind: 'number', match: '分割数を入力してね',
      prompt: '△分割数を入力してね', default: '10',
      checks: '1 to 499',
      en: 'Number of divisions of the line (steps; one more point)',
    },
    {
      id: 'line-ok', kind: 'yesno', match: '段階で移動します',
      prompt: '(…)から(…)へN段階で移動します　これでＯＫですか？', default: 'yes',
      checks: 'No asks the line again from its start X',
      en: 'Is this line right?',
    },
    {
      id: 'coord-file', kind: 'text', match: '利用する座標ファイル名',
      prompt: '利用する座標ファイル名を入れてください', default: '(empty: .zh)',
      when: 'after a No to the straight line',
      checks: '".zh" is added when the name has no "."; 3 to 500 pairs; a missing file ends the run (exit 2)',
      en: 'Coordinate file to read the path from',
    },
    {
      id: 'step-command', kind: 'text', match: '転送実行毎に実行する命令',
      prompt: '転送実行毎に実行する命令があれば入力してね（例えば８分休符なら「P:R8;」）', default: '(empty: nothing)',
      checks: 'none; written before every step, e.g. P:R8; for an eighth rest',
      en: 'A command to run before every step (e.g. P:R8;), or nothing',
    },
  ];

  // The row of the question whose prompt comes last in `text` (the console
  // from the previous reply up to this one), or null.
  function find(text) {
    let best = null;
    let at = -1;
    for (const row of table) {
      const where = text.lastIndexOf(row.match);
      if (where > at) { at = where; best = row; }
    }
    return best;
  }

  // The English gloss of question `id`: what it sets, its checks, what an
  // empty reply does; '' for none.
  function gloss(id) {
    const row = table.find((r) => r.id === id);
    if (!row) return '';
    const empty = row.kind === 'number' ? `; empty takes ${row.default}` : row.kind === 'yesno' ? '; empty is a yes' : '';
    return `${row.en}; ${row.checks}${empty}`;
  }

  return { table, find, gloss };
})();

if (typeof module === 'object') module.exports = questions;
