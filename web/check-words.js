// check-words.js -- the check's findings in the page's language: each record
// that korvex-pages.js hands over (its kind, line, page, rectangle and the
// numbers and names the kind needs) worded in Japanese or in English, the
// English exactly korvex-preview's. No DOM here.
'use strict';

const checkWords = (() => {
  const text = typeof cp932 === 'object' ? cp932 : require('./cp932.js');

  // Image names, commands and arguments come as the script's cp932 bytes;
  // a long one cut by the player ends with -1, and is shown with "…" (the
  // one place where the English is not korvex-preview's, which quotes a
  // line of any length whole).
  const decoded = (bytes) => (bytes.length > 0 && bytes[bytes.length - 1] === -1
    ? `${text.decode(Uint8Array.from(bytes.slice(0, -1)))}…` : text.decode(Uint8Array.from(bytes)));
  const point = (x, y) => `(${x},${y})`;
  const rectangle = ([left, top, right, bottom]) => `${point(left, top)}-${point(right, bottom)}`;

  const en = {
    line: (line) => `line ${line}: `,
    warning: 'warning: ',
    // "BACK.MU", "BACK.MU of line 8" where another G:Mu loads a BACK.MU too,
    // "the image of line 8" for a G:Mu without a name, "the empty page 2".
    origin(o) {
      if (o.line === 0) return `the empty page ${o.page}`;
      if (o.name.length === 0) return `the image of line ${o.line}`;
      return o.shared ? `${decoded(o.name)} of line ${o.line}` : decoded(o.name);
    },
    // "(64,39) of BACK.MU instead of (0,0)", the second image named only
    // when it is another one.
    showsInstead(f) {
      return `${point(f.shows.x, f.shows.y)} of ${en.origin(f.shows)} instead of ${point(f.bare.x, f.bare.y)}` +
        (f.sameLoad ? '' : ` of ${en.origin(f.bare)}`);
    },
    reasons: {
      'not-a-script-line': () => 'not a script line: it begins with neither C:, G:, P: nor p:',
      'unknown-command': (e, command) => `unknown graphics command ${command}`,
      'no-argument-list': (e, command) => `${command} has no argument list in parentheses`,
      'no-closing': (e, command) => `${command} does not end with ");"`,
      'argument-count': (e, command) => `${command} takes ${e.least}${e.most === e.least ? '' : ` or ${e.most}`}` +
        `${e.most === 1 ? ' argument' : ' arguments'}, not ${e.count}`,
      'not-a-number': (e, command) => `argument ${e.argument} of ${command} is not a number: "${decoded(e.field)}"`,
      'out-of-range': (e, command) => `argument ${e.argument} of ${command} is out of range: ${decoded(e.field)}`,
      'ninth-argument': (e) => `the ninth argument of G:Transfer is ${e.value}; only 64 (see-through) is known`,
      'no-source-page': (e) => `G:Transfer reads from page ${e.value}, which does not exist (pages 0 to 2)`,
      'no-destination-page': (e) => `G:Transfer writes to page ${e.value}, which does not exist (pages 0 to 2)`,
      'display-page': (e) => `G:Display(${e.value}): only pages 0 and 1 can be displayed`,
      'active-page': (e) => `G:Active(${e.value}): there is no page ${e.value} (pages 0 to 2)`,
      'graphic-switch': (e) => `G:Graphic-switch(${e.value}): only G:Graphic-switch(1) is known`,
    },
    faults: {
      'not-displayable': (f) => `page ${f.page} cannot be displayed`,
      'no-page': (f) => `there is no page ${f.page}`,
      'no-pages': (f) => `a transfer between pages ${f.page} and ${f.to}, which do not both exist`,
      'empty-rectangle': (f) => `the rectangle ${rectangle(f.rectangle)} of page ${f.page} is empty: an edge lies beyond the opposite one`,
      'reads-off-page': (f) => `the transfer reads outside page ${f.page}: ${rectangle(f.rectangle)}`,
      'writes-off-page': (f) => `the transfer writes outside page ${f.page}: ${rectangle(f.rectangle)}`,
    },
    kinds: {
      unparsed: (f, reason) => `${reason}; the line is skipped`,
      'passed-over': () => 'passed over: not a C:, G:, P: or p: line (a rest before every step needs its P:, as in P:R8;)',
      'restore-not-bare': (f) => `this restore does not bring back the background of page ${f.page} at ${rectangle(f.rectangle)}: ` +
        `${f.differ} of its ${f.pixels} pixels differ. At ${point(f.x, f.y)} it puts back ${en.showsInstead(f)}, ` +
        `taken from page 2 at ${point(f.fromX, f.fromY)}, which ` +
        (f.writer === 0 ? 'nothing had written' : `line ${f.writer} wrote last`),
      unlisted(f) {
        const some = (count, one) => `${count} more ${one}${count === 1 ? '' : 's'}`;
        const parts = [];
        if (f.problems > 0) parts.push(some(f.problems, 'problem'));
        if (f.warnings > 0) parts.push(some(f.warnings, 'warning'));
        return `${parts.join(' and ')}${f.problems + f.warnings === 1 ? ' is' : ' are'} not listed`;
      },
      'too-much-work': (f) => `by line ${f.lines} the script asks for more than ${f.most} whole pages' worth of copies, ` +
        'loads and page flips, far more than any animation needs; it is not checked',
      'page-not-bare': (f) => `after the last line, page ${f.page} does not show its bare background: ` +
        `${f.differ} pixels differ, within ${rectangle(f.rectangle)}. At ${point(f.x, f.y)} it shows ${en.showsInstead(f)}` +
        (f.writer === 0 ? '' : `, which line ${f.writer} wrote last`),
      'page-bare': (f) => `after the last line, page ${f.page} shows its bare background`,
      'pages-bare': () => 'after the last line, pages 0 and 1 show their bare background',
      counts(f) {
        const counted = (count, one) => `${count} ${one}${count === 1 ? '' : 's'}`;
        return `${counted(f.lines, 'line')}, ${counted(f.transfers, 'transfer')} (${counted(f.restores, 'restore')}), ` +
          `${counted(f.displays, 'page flip')}: ` + (f.problems === 0 ? 'clean' : `not clean, ${counted(f.problems, 'problem')}`);
      },
    },
  };

  // In the page's Japanese: 画面 for a page, 行目 for a line, 背景を戻す転送
  // for a restore (korvex's script says 背景に戻す), 元の背景 for the bare
  // background, 画素 for pixels, 命令 for a command, as korvex asks for one.
  // Japanese puts a blank between its own words and a name, number or point,
  // and none between two of its own.
  const ascii = /[\x21-\x7e]/;
  const spaced = (...parts) => parts.reduce((text, part) =>
    text + (ascii.test(text.slice(-1)) || ascii.test(part.charAt(0)) ? ' ' : '') + part);

  const ja = {
    line: (line) => `${line} 行目: `,
    warning: '警告: ',
    origin(o) {
      if (o.line === 0) return `空の画面 ${o.page}`;
      if (o.name.length === 0) return `${o.line} 行目で読み込んだ画像`;
      return o.shared ? spaced(`${o.line} 行目の`, decoded(o.name)) : decoded(o.name);
    },
    // "BACK.MU の (64,39) で、本来は (0,0) です", the second image named
    // only when it is another one.
    showsInstead(f) {
      const bare = f.sameLoad ? point(f.bare.x, f.bare.y) : spaced(ja.origin(f.bare), 'の', point(f.bare.x, f.bare.y));
      return spaced(ja.origin(f.shows), 'の', point(f.shows.x, f.shows.y), 'で、本来は', bare, 'です');
    },
    reasons: {
      'not-a-script-line': () => 'C:、G:、P:、p: のどれでも始まらない行です',
      'unknown-command': (e, command) => `${command} という命令はありません`,
      'no-argument-list': (e, command) => `${command} に括弧で囲んだ引数がありません`,
      'no-closing': (e, command) => `${command} が「);」で終わっていません`,
      'argument-count': (e, command) => `${command} の引数は ${e.least} 個${e.most === e.least ? '' : `か ${e.most} 個`}` +
        `ですが、${e.count} 個あります`,
      'not-a-number': (e, command) => `${command} の ${e.argument} 番目の引数「${decoded(e.field)}」は数ではありません`,
      'out-of-range': (e, command) => `${command} の ${e.argument} 番目の引数 ${decoded(e.field)} は範囲（-32768〜32767）の外です`,
      'ninth-argument': (e) => `G:Transfer の 9 番目の引数が ${e.value} です。使えるのは 64（透過）だけです`,
      'no-source-page': (e) => `G:Transfer の転送元の画面 ${e.value} はありません（画面は 0〜2）`,
      'no-destination-page': (e) => `G:Transfer の転送先の画面 ${e.value} はありません（画面は 0〜2）`,
      'display-page': (e) => `G:Display(${e.value}): 表示できるのは画面 0 と 1 だけです`,
      'active-page': (e) => `G:Active(${e.value}): 画面 ${e.value} はありません（画面は 0〜2）`,
      'graphic-switch': (e) => `G:Graphic-switch(${e.value}): 使えるのは G:Graphic-switch(1) だけです`,
    },
    faults: {
      'not-displayable': (f) => `画面 ${f.page} は表示できません`,
      'no-page': (f) => `画面 ${f.page} はありません`,
      'no-pages': (f) => `画面 ${f.page} から画面 ${f.to} への転送ですが、どちらかの画面がありません`,
      'empty-rectangle': (f) => `画面 ${f.page} の範囲 ${rectangle(f.rectangle)} は空です（右下の座標が左上より左か上にあります）`,
      'reads-off-page': (f) => `転送元が画面 ${f.page} からはみ出しています: ${rectangle(f.rectangle)}`,
      'writes-off-page': (f) => `転送先が画面 ${f.page} からはみ出しています: ${rectangle(f.rectangle)}`,
    },
    kinds: {
      unparsed: (f, reason) => `${reason}。この行は読み飛ばしました`,
      'passed-over': () => 'C:、G:、P:、p: のどれでも始まらない行なので、読み飛ばしました' +
        '（転送ごとの休符にも P:R8; のように P: が要ります）',
      'restore-not-bare': (f) => `この背景を戻す転送では、画面 ${f.page} の ${rectangle(f.rectangle)} が元の背景に戻りません` +
        `（${f.pixels} 画素のうち ${f.differ} 画素が違います）。` + spaced(point(f.x, f.y), 'に戻ったのは', ja.showsInstead(f)) + '。' +
        `これは画面 2 の ${point(f.fromX, f.fromY)} から取った画素で、` +
        (f.writer === 0 ? 'そこにはまだ何も書き込まれていません' : `そこに最後に書き込んだのは ${f.writer} 行目です`),
      unlisted(f) {
        const parts = [];
        if (f.problems > 0) parts.push(`問題 ${f.problems} 件`);
        if (f.warnings > 0) parts.push(`警告 ${f.warnings} 件`);
        return `ほかに${parts.join('と')}があります（一覧には出していません）`;
      },
      'too-much-work': (f) => `${f.lines} 行目までで、転送・読み込み・表示の切り替えが画面 ${f.most} 枚分を超えました。` +
        'どんなアニメーションにも要らないほどの量なので、チェックはしていません',
      'page-not-bare': (f) => `最後の行の後、画面 ${f.page} が元の背景に戻っていません: ` +
        `${rectangle(f.rectangle)} の中で ${f.differ} 画素が違います。` + spaced(point(f.x, f.y), 'に見えているのは', ja.showsInstead(f)) +
        (f.writer === 0 ? '' : `。そこに最後に書き込んだのは ${f.writer} 行目です`),
      'page-bare': (f) => `最後の行の後、画面 ${f.page} は元の背景に戻っています`,
      'pages-bare': () => '最後の行の後、画面 0 と 1 はどちらも元の背景に戻っています',
      counts: (f) => `${f.lines} 行、転送 ${f.transfers} 回（うち背景を戻す転送 ${f.restores} 回）、表示の切り替え ${f.displays} 回: ` +
        (f.problems === 0 ? '問題なし' : `問題が ${f.problems} 件あります`),
    },
  };

  const languages = { ja, en };

  // The words of finding `f` in `language` ('ja' or 'en'): in English what
  // korvex-preview prints after "SCRIPT:LINE: " and a warning's "warning: ".
  // A record of a kind not known here shows as it came.
  function words(f, language) {
    const table = languages[language];
    const unknown = () => JSON.stringify(f);
    if (f.kind === 'fault') return (table.faults[f.reason] || unknown)(f);
    if (f.kind === 'unparsed') {
      const reason = table.reasons[f.reason];
      return reason === undefined ? unknown() : table.kinds.unparsed(f, reason(f, `G:${decoded(f.command)}`));
    }
    return (table.kinds[f.kind] || unknown)(f);
  }

  // The finding as the page lists it: its line (none for the whole
  // script), a warning marked as such, and its words.
  function finding(f, language) {
    const table = languages[language];
    return (f.line === 0 ? '' : table.line(f.line)) + (f.severity === 'warning' ? table.warning : '') + words(f, language);
  }

  return { words, finding, languages };
})();

if (typeof module === 'object') module.exports = checkWords;
