#!/usr/bin/python3
"""The page in a real browser: headless Chromium opens build/web/index.html
from disk and is used as a person would, through its fields and buttons.

What the page gives is compared with what the native programs give for the
same answers: the script it downloads with korvex's own file, the answers it
downloads by feeding them to korvex, the canvas with the frames of
korvex-preview's GIF.

usage: page_test.py PAGE_DIR NATIVE_DIR OUT_DIR [unittest options]
(as every test file here: see browser.py)
"""

from browser import *  # noqa: F401,F403 (the page, the native runs, the readers)


class PageTest(LaptopPageTest):
    def test_default_dialogue_gives_korvexs_bytes(self):
        page = self.page
        replies = replies_of(os.path.join(DATA, 'default.replies'))
        page.replies(replies[:-1])
        self.assertEqual(page.state(), 'waiting')
        page.reply(replies[-1])
        self.assertEqual(page.state(), 'done')
        code, expected = native_run('SCENE1', replies)
        self.assertEqual(code, 0)
        self.assertEqual(page.download('download-script', 'SCENE1.mml'), expected)
        self.assertEqual(page.frame_count(), 14)  # as korvex-preview films it
        # The check's findings, in korvex-preview's own words, once the
        # page has been idle a moment.
        wait_until(lambda: page.el('findings').text not in ('', 'Checking…'))
        folder = tempfile.mkdtemp(dir=OUT_DIR)
        with open(os.path.join(folder, 'SCENE1.mml'), 'wb') as f:
            f.write(expected)
        checked = subprocess.run([os.path.join(NATIVE_DIR, 'korvex-preview'), '--check', 'SCENE1.mml'],
                                 cwd=folder, capture_output=True, text=True)
        self.assertEqual(checked.returncode, 0)
        self.assertEqual(page.el('findings').text.split('\n'),
                         [line.removeprefix('SCENE1.mml: ') for line in checked.stdout.splitlines()])

        # The answers file remakes the same script at the console.
        answers = page.download('download-answers', 'SCENE1-answers.txt')
        self.assertEqual(answers, ''.join(r + '\n' for r in replies).encode('cp932'))
        self.assertEqual(native_run('SCENE1', answers), (0, expected))
        page.screenshot('page-laptop.png')

    def test_nothing_comes_from_elsewhere(self):
        page = Page(1366, 900, requests=True)
        try:
            page.replies(replies_of(os.path.join(DATA, 'default.replies')))
            page.download('download-script', 'SCENE1.mml')
            urls = set()
            for entry in page.driver.get_log('performance'):
                message = json.loads(entry['message'])['message']
                if message['method'] == 'Network.requestWillBeSent':
                    urls.add(message['params']['request']['url'])
        finally:
            page.quit()
        own = {url for url in urls if url.startswith('file://' + PAGE_DIR + '/')}
        # The page itself and what it names: its style sheet and scripts.
        with open(os.path.join(PAGE_DIR, 'index.html'), encoding='utf-8') as f:
            named = re.findall(r'<(?:script src|link rel="stylesheet" href)="([^"]+)"', f.read())
        self.assertIn('korvex-web.js', named)
        self.assertEqual(sorted(os.path.basename(url) for url in own), sorted(['index.html'] + named))
        # Beyond its own files only what it makes itself (the modules'
        # WebAssembly, the download) and the browser's own chrome:// pages.
        elsewhere = sorted(url[:80] for url in urls - own
                           if not url.startswith(('blob:', 'data:', 'chrome://')))
        self.assertEqual(elsewhere, [])

    def test_an_edited_division_count_replays_the_dialogue(self):
        page = self.page
        replies = replies_of(os.path.join(DATA, 'default.replies'))
        page.replies(replies)
        before = page.download('download-script', 'SCENE1.mml')
        frames_before = page.frame_count()

        n, field = page.answer_field('divisions')
        started = time.monotonic()
        page.act(lambda: (field.send_keys(Keys.CONTROL + 'a' + Keys.NULL, '5', Keys.ENTER)), 'done')
        edited_seconds = time.monotonic() - started

        after = page.download('download-script', 'SCENE1.mml')
        self.assertNotEqual(after, before)
        self.assertIn('へ5段階で移動します', page.console())
        edited = list(replies)
        edited[n] = '5'
        self.assertEqual(native_run('SCENE1', edited), (0, after))
        self.assertEqual((frames_before, page.frame_count()), (14, 9))
        timing = page.replays()[-1]
        with open(os.path.join(OUT_DIR, 'timings.txt'), 'a') as notes:
            notes.write(f'edit to replayed script and first frame, seen by the test: '
                        f'{edited_seconds * 1000:.0f} ms; in the page: to the script {timing["script"]:.1f} ms, '
                        f'to the first frame painted {timing["duration"]:.1f} ms\n')

    def test_an_edit_that_brings_a_new_question_waits_there(self):
        page = self.page
        replies = replies_of(os.path.join(DATA, 'default.replies'))
        page.replies(replies)
        page.act(lambda: page.el('add-files').send_keys(os.path.join(DATA, 'clipped.zh')), 'done')
        # A No to the straight line: the file name question is new, so the
        # dialogue waits there, the later answers kept.
        n, toggle = page.answer_toggle('straight', 'No')
        page.act(toggle.click, 'waiting')
        self.assertTrue(page.console().rstrip().endswith('->'), page.console()[-200:])
        kept = page.driver.find_elements(By.CSS_SELECTOR, '#left-over li.pending')
        self.assertEqual(len(kept), len(replies) - n - 1)
        page.reply('clipped')
        # The step command takes its answer back; the straight line's six
        # answers have no question any more and are set aside.
        self.assertEqual(page.state(), 'done')
        set_aside = page.driver.find_elements(By.CSS_SELECTOR, '#left-over li.set-aside')
        self.assertEqual(len(set_aside), 6)
        taken = replies[:n] + ['N', 'clipped', '']
        code, expected = native_run('SCENE1', taken, [os.path.join(DATA, 'clipped.zh')])
        self.assertEqual(code, 0)
        self.assertEqual(page.download('download-script', 'SCENE1.mml'), expected)
        self.assertEqual(page.download('download-answers', 'SCENE1-answers.txt'),
                         ''.join(r + '\n' for r in taken).encode('cp932'))
        page.act(lambda: page.file_button('Remove', 'clipped.zh').click())

    def test_coordinate_file_runs_the_clipped_scene(self):
        page = self.page
        page.act(lambda: page.el('add-files').send_keys(os.path.join(DATA, 'clipped.zh')))
        self.assertIn('clipped.zh', page.el('files').text)
        replies = replies_of(os.path.join(DATA, 'clipped.replies'))
        page.replies(replies)
        self.assertEqual(page.state(), 'done')
        code, expected = native_run('SCENE1', replies, [os.path.join(DATA, 'clipped.zh')])
        self.assertEqual(code, 0)
        self.assertEqual(page.download('download-script', 'SCENE1.mml'), expected)
        # The same answers without the file: the console's exit 2.
        page.act(lambda: page.file_button('Remove', 'clipped.zh').click(), 'ended')
        self.assertIn('exit code 2', page.el('status').text)
        self.assertIn('座標ファイルが見あたりません', page.console())
        self.assertIn('Incomplete', page.el('script-state').text)
        code, partial = native_run('SCENE1', replies)
        self.assertEqual(code, 2)
        self.assertEqual(page.download('download-script', 'SCENE1.mml'), partial)
        # What korvex says of it on its error stream shows too.
        for line in native_run.errors.decode('cp932').splitlines():
            self.assertIn(line, page.console())

    def test_dropped_file_joins_the_folder(self):
        page = self.page
        with open(os.path.join(DATA, 'clipped.zh'), encoding='ascii') as f:
            content = f.read()
        # What a drop from a file manager hands the page.
        page.act(lambda: page.driver.execute_script('''
            const transfer = new DataTransfer();
            transfer.items.add(new File([arguments[0]], 'dropped.zh'));
            const box = document.getElementById('file-drop');
            for (const type of ['dragover', 'drop'])
              box.dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true }));
            ''', content))
        self.assertIn('dropped.zh', page.el('files').text)
        replies = replies_of(os.path.join(DATA, 'clipped.replies'))
        replies[replies.index('clipped')] = 'dropped'
        page.replies(replies)
        self.assertEqual(page.state(), 'done')
        folder = tempfile.mkdtemp(dir=OUT_DIR)
        with open(os.path.join(folder, 'dropped.zh'), 'w', encoding='ascii') as f:
            f.write(content)
        self.assertEqual(native_run('SCENE1', replies, [os.path.join(folder, 'dropped.zh')]),
                         (0, page.download('download-script', 'SCENE1.mml')))
        page.act(lambda: page.file_button('Remove', 'dropped.zh').click())

    def test_japanese_image_name_reaches_the_script_in_cp932(self):
        page = self.page
        page.reply('背景１.MU')
        # A character cp932 cannot hold is refused at the reply line.
        page.el('reply').send_keys('café😀' + Keys.ENTER)
        time.sleep(0.2)
        self.assertIn('😀', page.el('reply-error').text)
        self.assertEqual(len(page.driver.find_elements(By.CSS_SELECTOR, '#answers > li')), 1)
        page.el('reply').clear()
        replies = ['背景１.MU'] + replies_of(os.path.join(DATA, 'default.replies'))[1:]
        page.replies(replies[1:])
        script = page.download('download-script', 'SCENE1.mml')
        self.assertIn('G:Mu(背景１.MU);'.encode('cp932'), script)
        self.assertEqual(native_run('SCENE1', replies), (0, script))

    def test_reply_encoder_agrees_with_iconv(self):
        # Every character from U+0000 to U+FFFF, encoded by the page's cp932
        # as a reply, against the system's iconv, which converts what a
        # UTF-8 terminal sends korvex: the same bytes, the same refusals,
        # in this browser's own decoder (node --test tries Node's). The
        # encoder's file runs on an empty page, apart from the page's state.
        page = self.page
        page.driver.get('about:blank')
        encoded = page.driver.execute_script(read_bytes(os.path.join(PAGE_DIR, 'cp932.js')).decode() + '''
          const out = [];
          for (let c = 0; c <= 0xFFFF; ++c) {
            if ((c >= 0xD800 && c <= 0xDFFF) || c === 10) continue;
            const got = cp932.encode(String.fromCharCode(c));
            out.push(got.bytes ? Array.from(got.bytes, (b) => b.toString(16).padStart(2, '0')).join('') : '');
          }
          return out.join(',');''').split(',')
        page.open()
        characters = [chr(c) for c in range(0x10000) if not 0xD800 <= c <= 0xDFFF and c != 10]
        self.assertEqual(len(encoded), len(characters))
        # -c leaves out what iconv cannot convert: that line comes back empty.
        converted = subprocess.run(['iconv', '-c', '-f', 'UTF-8', '-t', 'CP932'],
                                   input=('\n'.join(characters) + '\n').encode('utf-8'),
                                   capture_output=True).stdout
        wanted = [line.hex() for line in converted.split(b'\n')[:-1]]
        differ = [(f'U+{ord(ch):04X}', want, got)
                  for ch, want, got in zip(characters, wanted, encoded) if want != got]
        self.assertEqual(differ[:20], [])
        self.assertGreater(sum(1 for got in encoded if got), 7000)

    def test_canvas_shows_the_page_interpreters_pixels(self):
        page = self.page
        replies = replies_of(os.path.join(DATA, 'default.replies'))
        page.replies(replies)
        script = page.download('download-script', 'SCENE1.mml')
        folder = tempfile.mkdtemp(dir=OUT_DIR)
        with open(os.path.join(folder, 'SCENE1.mml'), 'wb') as f:
            f.write(script)
        subprocess.run([os.path.join(NATIVE_DIR, 'korvex-preview'), 'SCENE1.mml'],
                       cwd=folder, check=True, capture_output=True)
        frames = gif_frames(os.path.join(folder, 'SCENE1.gif'))
        self.assertEqual(len(frames), page.frame_count())
        self.assertEqual(page.el('play').text, 'Pause')  # a finished script plays at once
        page.el('play').click()
        self.assertEqual(page.el('play').text, 'Play')
        for frame in (5, 6, 13):
            page.go_to_frame(frame)
            self.assertIn(f'Frame {frame + 1} of 14', page.el('frame-info').text)
            step = 4
            shown = page.canvas(step)
            wanted = [frames[frame][y * 640 + x]
                      for y in range(0, 400, step) for x in range(0, 640, step)]
            self.assertEqual(shown, wanted, f'frame {frame}')
        # At the piece's place, every pixel: the see-through transfer of the
        # step that frame 7 shows put it there, over the background.
        frame = 6
        page.go_to_frame(frame)
        line = int(page.el('frame-info').text.split('line ')[1].split(':')[0])
        lines = script.decode('cp932').split('\r\n')[:line]
        draw = [l for l in lines if l.startswith('G:Transfer(2,') and l.endswith(',64);')][-1]
        a = [int(v) for v in draw[len('G:Transfer('):-len(');')].split(',')]
        width, height, left, top = a[3] - a[1] + 1, a[4] - a[2] + 1, a[6], a[7]
        self.assertEqual((width, height), (320, 200))
        shown = page.canvas(1)
        piece = [(x, y) for y in range(top, min(top + height, 400))
                 for x in range(left, min(left + width, 640))]
        self.assertGreater(len(piece), 10000)
        self.assertEqual([shown[y * 640 + x] for x, y in piece],
                         [frames[frame][y * 640 + x] for x, y in piece])
        # And it is the piece, not the background that was there before.
        differ = sum(shown[y * 640 + x] != frames[0][y * 640 + x] for x, y in piece)
        self.assertGreater(differ, len(piece) * 0.9)
        page.el('forward').click()
        self.assertIn('Frame 8 of 14', page.el('frame-info').text)
        page.el('back').click()
        page.el('back').click()
        self.assertIn('Frame 6 of 14', page.el('frame-info').text)

    def test_frames_after_an_edit_and_out_of_order_are_korvex_previews(self):
        # Paused at a frame, an edit shows the same frame of the new script;
        # stepping back, jumping to the end and back again all show what
        # korvex-preview films from the script downloaded.
        page = self.page
        replies = replies_of(os.path.join(DATA, 'default.replies'))
        page.replies(replies)
        page.el('play').click()
        self.assertEqual(page.el('play').text, 'Play')
        page.go_to_frame(7)
        _, field = page.answer_field('divisions')
        page.act(lambda: field.send_keys(Keys.CONTROL + 'a' + Keys.NULL, '6', Keys.ENTER), 'done')
        self.assertEqual(page.el('play').text, 'Play')
        self.assertIn('Frame 8 of 10', page.el('frame-info').text)
        script = page.download('download-script', 'SCENE1.mml')
        folder = tempfile.mkdtemp(dir=OUT_DIR)
        with open(os.path.join(folder, 'SCENE1.mml'), 'wb') as f:
            f.write(script)
        subprocess.run([os.path.join(NATIVE_DIR, 'korvex-preview'), 'SCENE1.mml'],
                       cwd=folder, check=True, capture_output=True)
        frames = gif_frames(os.path.join(folder, 'SCENE1.gif'))
        self.assertEqual(len(frames), page.frame_count())
        step = 4

        def expect_shown(frame):
            self.assertIn(f'Frame {frame + 1} of 10', page.el('frame-info').text)
            wanted = [frames[frame][y * 640 + x] for y in range(0, 400, step) for x in range(0, 640, step)]
            self.assertEqual(page.canvas(step), wanted, f'frame {frame}')

        expect_shown(7)
        slider = page.el('frame-slider')
        page.el('back').click()
        expect_shown(6)
        slider.send_keys(Keys.END)
        expect_shown(9)
        slider.send_keys(Keys.ARROW_LEFT * 6)
        expect_shown(3)
        page.el('forward').click()
        expect_shown(4)
        page.el('first').click()
        expect_shown(0)

    def test_a_chosen_picture_shows_until_it_is_cleared(self):
        page = self.page
        page.replies(replies_of(os.path.join(DATA, 'default.replies')))
        folder = tempfile.mkdtemp(dir=OUT_DIR)
        background = os.path.join(folder, 'BACK.png')
        write_png(background, 640, 400, (200, 40, 90), (600, 360, 8))
        small = os.path.join(folder, 'small.png')
        write_png(small, 64, 40, (0, 0, 0), (0, 0, 0))

        page.el('background-file').send_keys(small)
        wait_until(lambda: page.el('picture-error').text)
        self.assertIn('is 64 x 40 pixels; a page is 640 x 400', page.el('picture-error').text)

        page.el('background-file').send_keys(background)
        wait_until(lambda: page.el('background-name').text == 'BACK.png')
        page.go_to_frame(1)
        wait_until(lambda: page.canvas(10)[0] == (200, 40, 90))
        shown = page.canvas(1)
        # The first page flip shows the background loaded by the prologue;
        # far from the piece it is the chosen colour, and its
        # see-through pixels show black, as in korvex-preview's GIF.
        self.assertEqual(shown[10 * 640 + 630], (200, 40, 90))
        self.assertEqual(shown[380 * 640 + 20], (200, 40, 90))
        self.assertEqual(shown[364 * 640 + 604], (0, 0, 0))
        page.el('background-clear').click()
        wait_until(lambda: page.el('background-name').text == 'placeholder')
        page.go_to_frame(1)
        wait_until(lambda: page.canvas(10)[0] != (200, 40, 90))
        self.assertEqual(len(set(page.canvas(4))), 3, 'the placeholder grid of three tones is back')

    def test_an_answers_file_and_the_end_of_input_give_korvexs_script(self):
        page = self.page
        # A file of the first two answers, CR LF: the page waits at the third
        # question; ending the input there does what the console does at the
        # end of the file.
        folder = tempfile.mkdtemp(dir=OUT_DIR)
        answers = os.path.join(folder, 'answers.txt')
        with open(answers, 'wb') as f:
            f.write('背景.MU\r\nPARTS.MU\r\n'.encode('cp932'))
        page.act(lambda: page.el('load-answers').send_keys(answers), 'waiting')
        self.assertEqual(len(page.driver.find_elements(By.CSS_SELECTOR, '#answers > li')), 2)
        self.assertNotIn('complete.', page.el('script-state').text)
        self.assertFalse(page.el('play').is_enabled())
        page.act(lambda: page.el('end-input').click(), 'done')
        code, expected = native_run('SCENE1', read_bytes(answers))
        self.assertEqual(code, 0)
        self.assertEqual(page.download('download-script', 'SCENE1.mml'), expected)
        page.act(lambda: page.el('end-input').click(), 'waiting')

    def test_a_phone_never_scrolls_sideways(self):
        phone = Page(390, 844, phone=True)
        try:
            phone.replies(replies_of(os.path.join(DATA, 'default.replies')))
            self.assertEqual(phone.state(), 'done')
            width = phone.driver.execute_script('return document.documentElement.scrollWidth')
            self.assertLessEqual(width, 390, 'the page scrolls sideways on a phone')
            phone.screenshot('page-phone.png')
            phone.driver.execute_script("document.getElementById('animation').scrollIntoView()")
            phone.driver.save_screenshot(os.path.join(OUT_DIR, 'page-phone-animation.png'))
        finally:
            phone.quit()

    def test_japanese_for_a_japanese_browser_and_a_remembered_switch(self):
        ja = Page(1366, 900, language='ja')
        try:
            self.assertEqual(ja.driver.find_element(By.TAG_NAME, 'html').get_attribute('lang'), 'ja')
            self.assertEqual(ja.el('send').text, '送信')
            self.assertEqual(ja.el('console').get_attribute('lang'), 'ja')
            # The question in the page's words: its name and its line, in
            # Japanese, then in English.
            self.assertEqual(ja.el('question-now').text, '背景の μ ファイル名')
            self.assertIn('画面 0 と 1 に読み込む背景の画像です', ja.el('gloss').text)
            self.assertEqual(ja.el('gloss').get_attribute('lang'), 'ja')
            # The name said as what it is for, and a file too large to be an
            # answers file refused in words of the page's language, the kind
            # of file named in them.
            self.assertEqual(ja.el('name-hint').text,
                             'できあがるスクリプトのファイル名です。「.」がなければ「.mml」が付きます')
            big = os.path.join(tempfile.mkdtemp(dir=OUT_DIR), 'big.txt')
            with open(big, 'wb') as f:
                f.truncate(64 * 1024 * 1024 + 1)
            ja.el('load-answers').send_keys(big)
            wait_until(lambda: ja.el('answers-error').text)
            self.assertEqual(ja.el('answers-error').text,
                             'big.txt は大きすぎて返答のファイルとして読み込めません（64 MiB までです）。')
            self.assertEqual(len(ja.driver.find_elements(By.CSS_SELECTOR, '#answers > li')), 0)
            ja.el('language-en').click()
            self.assertEqual(ja.el('send').text, 'Send')
            self.assertEqual(ja.driver.find_element(By.TAG_NAME, 'html').get_attribute('lang'), 'en')
            self.assertEqual(ja.el('question-now').text, 'Background image file')
            self.assertIn('Loaded into pages 0 and 1', ja.el('gloss').text)
            self.assertEqual(ja.el('console').get_attribute('lang'), 'ja')
            ja.open()
            self.assertEqual(ja.el('send').text, 'Send', 'the switch is remembered')
            ja.el('language-ja').click()
            ja.replies(replies_of(os.path.join(DATA, 'default.replies')))
            self.assertIn('完了', ja.el('status').text)
            ja.screenshot('page-laptop-ja.png')
        finally:
            ja.quit()

    def test_the_check_speaks_the_pages_language(self):
        # korvex's script with a save area reaching off page 2, Japanese
        # image names and a rest typed without its P:: transfers off a page,
        # restores that leave marks and warnings.
        page = self.page
        page.replies(['背景.MU', 'パーツ.MU', '', '', '', '', '', '', 'N', '632', '398', '320', '0'] +
                     [''] * 7 + ['R8'])
        self.assertEqual(page.state(), 'done')
        script = page.download('download-script', 'SCENE1.mml')
        folder = tempfile.mkdtemp(dir=OUT_DIR)
        with open(os.path.join(folder, 'SCENE1.mml'), 'wb') as f:
            f.write(script)
        checked = subprocess.run([os.path.join(NATIVE_DIR, 'korvex-preview'), '--check', 'SCENE1.mml'],
                                 cwd=folder, capture_output=True)
        self.assertEqual(checked.returncode, 1)
        # On the English page, korvex-preview's lines with "line N: " for
        # the script's name.
        wanted = [re.sub(r'^SCENE1\.mml(:(\d+))?: ', lambda m: f'line {m.group(2)}: ' if m.group(2) else '', line)
                  for line in checked.stdout.decode('cp932').splitlines()]
        self.assertTrue(any(': warning: ' in line for line in wanted))
        self.assertTrue(any('writes outside page 2' in line for line in wanted))
        self.assertTrue(any(line.startswith('line ') and 'restore' in line for line in wanted))
        wait_until(lambda: page.el('findings').text not in ('', 'Checking…'))
        self.assertEqual(page.el('findings').text.split('\n'), wanted)

        page.el('language-ja').click()
        try:
            items = [item.text for item in page.driver.find_elements(By.CSS_SELECTOR, '#findings li')]
            self.assertEqual(len(items), len(wanted))
            self.assertIn(page.el('findings').get_attribute('lang'), ('', 'ja'))  # as the page is
            for item in items:
                # What may stay as written: the image names, the script's
                # commands and P:R8;.
                rest = re.sub(r'背景\.MU|パーツ\.MU|G:[A-Za-z-]+|P:R8;|[CGPp]:', '', item)
                self.assertNotRegex(rest, '[A-Za-z]', item)
            problems = re.search(r'not clean, (\d+) problems$', wanted[-1]).group(1)
            self.assertTrue(items[-1].endswith(f'問題が {problems} 件あります'), items[-1])
            page.driver.execute_script("document.getElementById('findings').previousElementSibling.scrollIntoView()")
            page.driver.save_screenshot(os.path.join(OUT_DIR, 'page-check-ja.png'))
        finally:
            page.el('language-en').click()

    def test_enter_while_composing_sends_nothing(self):
        page = self.page
        page.reply('BACK.MU')
        driver = page.driver
        replays = len(page.replays())
        key = {'key': 'Enter', 'code': 'Enter', 'windowsVirtualKeyCode': 229, 'nativeVirtualKeyCode': 229}

        def compose_and_enter(field):
            field.click()
            driver.execute_cdp_cmd('Input.imeSetComposition', {'text': 'ぱーつ', 'selectionStart': 3, 'selectionEnd': 3})
            driver.execute_cdp_cmd('Input.dispatchKeyEvent', dict(key, type='rawKeyDown'))
            driver.execute_cdp_cmd('Input.dispatchKeyEvent', dict(key, type='keyUp'))
            time.sleep(0.3)

        compose_and_enter(page.el('reply'))
        self.assertEqual(len(page.replays()), replays, 'a replay ran')
        self.assertEqual(len(driver.find_elements(By.CSS_SELECTOR, '#answers > li')), 1)
        # The conversion chosen, Enter sends it.
        driver.execute_cdp_cmd('Input.insertText', {'text': 'パーツ.MU'})
        page.act(lambda: page.el('reply').send_keys(Keys.ENTER))
        self.assertEqual(len(driver.find_elements(By.CSS_SELECTOR, '#answers > li')), 2)
        # The same in an answer's field.
        n, field = page.answer_field('background')
        replays = len(page.replays())
        field.send_keys(Keys.END)
        compose_and_enter(field)
        self.assertEqual(len(page.replays()), replays, 'an answer was committed while composing')
        # The conversion given up: the field holds its answer as it was.
        driver.execute_cdp_cmd('Input.insertText', {'text': ''})

    def test_pasted_lines_are_replies(self):
        page = self.page
        replies = replies_of(os.path.join(DATA, 'default.replies'))
        driver = page.driver
        driver.execute_cdp_cmd('Browser.grantPermissions', {'permissions': ['clipboardReadWrite', 'clipboardSanitizedWrite']})
        # The test puts the text on the clipboard; the person pastes it.
        driver.execute_async_script(
            'navigator.clipboard.writeText(arguments[0]).then(arguments[1], arguments[1])',
            '\r\n'.join(replies) + '\r\n')
        page.act(lambda: page.el('reply').send_keys(Keys.CONTROL, 'v'), 'done')
        self.assertIn('17', page.el('reply-note').text)
        code, expected = native_run('SCENE1', replies)
        self.assertEqual(page.download('download-script', 'SCENE1.mml'), expected)

    def test_what_korvex_will_read_is_said_before_sending(self):
        page = self.page
        page.replies(['BACK.MU', 'PARTS.MU'])
        self.assertEqual(page.el('question-now').text, 'Source region: left X')
        self.assertIn('(0 to 632, a multiple of 8, empty: 0)', page.el('gloss').text)
        page.el('reply').send_keys('１６')
        self.assertIn('reads this reply as 0', page.el('reply-note').text)
        page.el('reply').send_keys(Keys.CONTROL + 'a' + Keys.NULL, '16')
        self.assertEqual(page.el('reply-note').text, '')
        page.el('reply').clear()
        page.replies(['', '', '', ''])
        page.el('reply').send_keys('いいえ')
        self.assertIn('takes this as a yes', page.el('reply-note').text)
        page.el('reply').send_keys(Keys.CONTROL + 'a' + Keys.NULL, 'N')
        self.assertEqual(page.el('reply-note').text, '')

    def test_ends_the_page_says_plainly(self):
        page = self.page
        name = page.el('name')
        page.act(lambda: name.send_keys(Keys.CONTROL + 'a' + Keys.NULL, '--help', Keys.TAB), 'answered')
        self.assertIn('usage: korvex', page.console())
        self.assertNotIn('complete', page.el('status').text)
        self.assertFalse(page.el('download-script').is_enabled())
        self.assertFalse(page.el('send').is_enabled())
        self.assertFalse(page.el('reply').is_enabled())
        # A name that is no one word: refused, the last good one back.
        name.send_keys(Keys.CONTROL + 'a' + Keys.NULL, 'A B', Keys.TAB)
        wait_until(lambda: page.state() == 'refused')
        self.assertEqual(name.get_attribute('value'), '--help')
        page.act(lambda: name.send_keys(Keys.CONTROL + 'a' + Keys.NULL, 'SCENE1', Keys.TAB), 'waiting')
        # Once the run has ended, nothing more is sent.
        page.replies(replies_of(os.path.join(DATA, 'default.replies')))
        self.assertFalse(page.el('send').is_enabled())
        self.assertFalse(page.el('reply').is_enabled())

    def test_every_name_korvex_takes_is_taken_and_downloaded(self):
        # The name goes to korvex as its one command-line word, whatever its
        # length; the browser saves a download by at most 244 bytes of UTF-8,
        # so a longer name (a Japanese one grows by half from cp932) is
        # saved by a shorter one, which the name row tells. The script is
        # korvex's for the long name all the same.
        page = self.page
        replies = replies_of(os.path.join(DATA, 'default.replies'))
        field = page.el('name')
        cases = [('A' * 240, 'A' * 240 + '.mml'), ('B' * 250, 'B' * 240 + '.mml'),
                 ('場' * 100, '場' * 80 + '.mml')]
        for name, saved in cases:
            page.act(lambda: field.send_keys(Keys.CONTROL + 'a' + Keys.NULL, name, Keys.TAB))
            if page.state() == 'waiting':
                page.replies(replies)
            self.assertEqual(page.state(), 'done', name)
            self.assertEqual(field.get_attribute('value'), name)
            # The names shown by their beginning and end.
            shown = saved if len(saved) <= 40 else saved[:19] + '…' + saved[-19:]
            note = page.el('name-note').text
            if saved == name + '.mml':
                self.assertEqual(note, '')
            else:
                self.assertIn(f'the script downloads as "{shown}"', note)
            self.assertEqual(page.el('download-script').text, f'Download {shown}')
            self.assertIn(name + '.mml', page.el('status').text)
            code, expected = native_run(name.encode('cp932'), replies)
            self.assertEqual(code, 0, native_run.errors)
            self.assertEqual(page.download('download-script', saved), expected, name)
        # The answers too are saved by a shorter name.
        answers = page.download('download-answers', '場' * 77 + '-answers.txt')
        self.assertEqual(answers, ''.join(r + '\n' for r in replies).encode('cp932'))
        page.el('language-ja').click()
        self.assertIn(f'「{"場" * 19}…{"場" * 15}.mml」としてダウンロード', page.el('name-note').text)
        page.el('language-en').click()

    def test_japanese_file_name_opens_as_on_a_japanese_machine(self):
        # Typed at the question, 経路 reaches korvex as its cp932 bytes and
        # opens the file added as 経路.zh, as on Japanese Windows.
        page = self.page
        folder = tempfile.mkdtemp(dir=OUT_DIR)
        japanese = os.path.join(folder, '経路.zh')
        shutil.copy(os.path.join(DATA, 'clipped.zh'), japanese)
        page.act(lambda: page.el('add-files').send_keys(japanese))
        replies = replies_of(os.path.join(DATA, 'clipped.replies'))
        replies[replies.index('clipped')] = '経路'
        page.replies(replies)
        self.assertEqual(page.state(), 'done')
        self.assertEqual(native_run('SCENE1', replies, [('経路.zh'.encode('cp932'), japanese)]),
                         (0, page.download('download-script', 'SCENE1.mml')))

    def test_renamed_file_opens_by_its_new_name(self):
        page = self.page
        folder = tempfile.mkdtemp(dir=OUT_DIR)
        dropped = os.path.join(folder, 'first.zh')
        shutil.copy(os.path.join(DATA, 'clipped.zh'), dropped)
        page.act(lambda: page.el('add-files').send_keys(dropped))
        page.file_button('Rename', 'first.zh').click()
        field = page.el('files').find_element(By.TAG_NAME, 'input')
        page.act(lambda: field.send_keys(Keys.CONTROL + 'a' + Keys.NULL, 'ROUTE.zh', Keys.ENTER))
        self.assertIn('ROUTE.zh', page.el('files').text)
        replies = replies_of(os.path.join(DATA, 'clipped.replies'))
        replies[replies.index('clipped')] = 'ROUTE'
        page.replies(replies)
        self.assertEqual(page.state(), 'done')
        self.assertEqual(native_run('SCENE1', replies, [(b'ROUTE.zh', dropped)]),
                         (0, page.download('download-script', 'SCENE1.mml')))

    def longest_task_and_heap(self, page, action):
        return page.longest_task_and_heap(action)

    def test_fifty_megabytes_leave_the_page_responsive(self):
        page = self.page
        replies = replies_of(os.path.join(DATA, 'default.replies'))
        folder = tempfile.mkdtemp(dir=OUT_DIR)
        big = os.path.join(folder, 'big-answers.txt')
        lines = 25 << 20
        with open(big, 'wb') as f:
            f.write(''.join(r + '\n' for r in replies).encode('cp932') + b'x\n' * lines)
        # The measure sees a task that blocks the page.
        blocked, _ = self.longest_task_and_heap(page, lambda: page.driver.execute_script(
            'const end = performance.now() + 150; while (performance.now() < end);'))
        self.assertGreater(blocked, 140)
        started = time.monotonic()
        longest, heap = self.longest_task_and_heap(
            page, lambda: page.act(lambda: page.el('load-answers').send_keys(big), 'done'))
        seconds = time.monotonic() - started
        self.assertLess(longest, 1000)
        self.assertLess(heap, 300)
        self.assertIn(f'{lines} more lines not taken', page.el('left-over').text)
        self.assertEqual(len(page.driver.find_elements(By.CSS_SELECTOR, '#answers > li')), len(replies))
        # The download keeps the file as it was.
        self.assertEqual(page.download('download-answers', 'SCENE1-answers.txt'), read_bytes(big))
        notes = [f'50 MB answers file: {seconds:.1f} s to the scene, longest task {longest:.0f} ms, '
                 f'JS heap {heap:.0f} MB']

        # A coordinate file of 50 MB: the replies stay quick while no answer
        # names it, and korvex reads it when one does.
        coordinates = os.path.join(folder, 'big.zh')
        with open(coordinates, 'wb') as f:
            f.write(b"8 16\r\n" * ((50 << 20) // 6))
        page.start_empty()
        longest, heap = self.longest_task_and_heap(
            page, lambda: page.act(lambda: page.el('add-files').send_keys(coordinates)))
        self.assertLess(longest, 1000)
        clipped = replies_of(os.path.join(DATA, 'clipped.replies'))
        at = clipped.index('clipped')
        clipped[at] = 'big'
        page.replies(clipped[:at])
        self.assertLess(max(r['script'] for r in page.replays()[-3:]), 100)
        longest, heap = self.longest_task_and_heap(page, lambda: page.reply('big'))
        self.assertLess(longest, 1000)
        self.assertLess(heap, 300)
        self.assertEqual(page.state(), 'ended')
        self.assertIn('exit code 4', page.el('status').text)  # too many pairs, as korvex says
        self.assertEqual(native_run('SCENE1', clipped[:at + 1], [coordinates])[0], 4)
        notes.append(f'50 MB coordinate file: longest task {longest:.0f} ms, JS heap {heap:.0f} MB')
        page.start_empty()
        with open(os.path.join(OUT_DIR, 'timings.txt'), 'a') as f:
            f.write(''.join(note + '\n' for note in notes))

    def test_a_huge_png_is_refused_from_its_header(self):
        page = self.page
        folder = tempfile.mkdtemp(dir=OUT_DIR)
        huge = os.path.join(folder, 'huge.png')
        # 10000 x 10000, one bit a pixel: a real PNG of a few kilobytes.
        Image.new('1', (10000, 10000)).save(huge)
        started = time.monotonic()
        longest, heap = self.longest_task_and_heap(page, lambda: (
            page.el('pieces-file').send_keys(huge), wait_until(lambda: page.el('picture-error').text)))
        self.assertLess(time.monotonic() - started, 2)
        self.assertIn('huge.png is 10000 x 10000 pixels; a page is 640 x 400', page.el('picture-error').text)
        self.assertLess(longest, 200)

    def test_a_reload_brings_the_scene_back(self):
        page = self.page
        folder = tempfile.mkdtemp(dir=OUT_DIR)
        background = os.path.join(folder, 'BACK.png')
        write_png(background, 640, 400, (30, 90, 160), (0, 0, 0))
        page.act(lambda: page.el('add-files').send_keys(os.path.join(DATA, 'clipped.zh')))
        page.el('background-file').send_keys(background)
        wait_until(lambda: page.el('background-name').text == 'BACK.png')
        replies = replies_of(os.path.join(DATA, 'clipped.replies'))
        page.replies(replies)
        before = page.download('download-script', 'SCENE1.mml')
        page.open()
        self.assertEqual(page.state(), 'done')
        self.assertIn('clipped.zh', page.el('files').text)
        self.assertEqual(page.el('background-name').text, 'BACK.png')
        self.assertEqual(page.download('download-script', 'SCENE1.mml'), before)
        self.assertEqual(page.download('download-answers', 'SCENE1-answers.txt'),
                         ''.join(r + '\n' for r in replies).encode('cp932'))
        # Start empty forgets it all, a reload too.
        page.start_empty()
        page.open()
        self.assertEqual(page.state(), 'waiting')
        self.assertEqual(page.el('files').text, '')
        self.assertEqual(page.el('background-name').text, 'placeholder')

    def test_no_serious_accessibility_violation_at_any_step(self):
        page = self.page
        replies = replies_of(os.path.join(DATA, 'default.replies'))
        found = []

        def check(where):
            found.extend(axe_violations(page, where))

        # A file whose replies korvex refuses at the left X, shown in its row.
        folder = tempfile.mkdtemp(dir=OUT_DIR)
        refusing = os.path.join(folder, 'refusing.txt')
        with open(refusing, 'wb') as f:
            f.write(b'BACK.MU\nPARTS.MU\n5\n12\n')
        for language in ('en', 'ja'):
            page.el(f'language-{language}').click()
            page.start_empty()
            for step in range(len(replies) + 1):
                check(f'{language}, step {step}')
                if step == 2:
                    # A reply korvex refuses, said beside its row.
                    row = page.waiting_row()
                    row.find_element(By.TAG_NAME, 'input').send_keys('5', Keys.ENTER)
                    wait_until(lambda: row.find_element(By.CLASS_NAME, 'error').text != '')
                    row.find_element(By.CSS_SELECTOR, '.prompt summary').click()
                    check(f'{language}, a refusal')
                if step < len(replies):
                    page.reply(replies[step])
            page.act(lambda: page.el('load-answers').send_keys(refusing), 'waiting')
            check(f'{language}, refused replies of a file')
        page.el('language-en').click()
        self.assertEqual(found, [])

    def test_a_phone_in_japanese_shows_the_animation_and_no_small_target(self):
        phone = Page(390, 844, phone=True, language='ja')
        try:
            phone.replies(replies_of(os.path.join(DATA, 'default.replies')))
            self.assertEqual(phone.state(), 'done')
            # The finished animation is brought into view.
            top = phone.driver.execute_script(
                "return document.getElementById('screen').getBoundingClientRect().top")
            self.assertTrue(0 <= top < 844, top)
            small = phone.driver.execute_script('''
                return [...document.querySelectorAll('button, .button, input:not([type=file])')]
                  .filter((e) => e.offsetParent !== null)
                  .map((e) => [e.id || e.textContent.trim(), e.getBoundingClientRect()])
                  .filter(([, r]) => r.width < 44 || r.height < 44).map(([n, r]) => `${n} ${r.width}x${r.height}`);''')
            self.assertEqual(small, [])
            phone.screenshot('page-phone-ja.png')
        finally:
            phone.quit()


if __name__ == '__main__':
    main()
