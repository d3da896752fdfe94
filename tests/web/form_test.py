#!/usr/bin/python3
"""The answers form, undo and redo, and the playback controls in a real
browser, used by pointer and by keyboard only: what the page downloads is
compared with what korvex itself writes for the same answers.

usage: form_test.py PAGE_DIR NATIVE_DIR OUT_DIR [unittest options]
(as every test file here: see browser.py)
"""

from browser import *  # noqa: F401,F403 (the page, the native runs, the readers)
from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.common.action_chains import ActionChains

DEFAULT = replies_of(os.path.join(DATA, 'default.replies'))


class FormTest(LaptopPageTest):
    def setUp(self):
        super().setUp()
        self.page.driver.execute_cdp_cmd('Emulation.setCPUThrottlingRate', {'rate': 1})

    # --- helpers: what a person sees and does ---------------------------------

    def keys(self, *keys):
        """Keys typed wherever the focus is."""
        ActionChains(self.page.driver).send_keys(*keys).perform()

    def chord(self, *modifiers_and_key):
        """A key pressed with modifiers held (Ctrl+Z: chord(Keys.CONTROL, 'z'))."""
        *modifiers, key = modifiers_and_key
        chain = ActionChains(self.page.driver)
        for modifier in modifiers:
            chain.key_down(modifier)
        chain.send_keys(key)
        for modifier in reversed(modifiers):
            chain.key_up(modifier)
        chain.perform()

    @staticmethod
    def attached(element):
        """Whether the element is still in the page."""
        try:
            element.tag_name
            return True
        except StaleElementReferenceException:
            return False

    def active(self):
        return self.page.driver.switch_to.active_element

    def next_row(self):
        return self.page.waiting_row()

    def kind_of(self, row):
        return 'yesno' if row.find_elements(By.CSS_SELECTOR, 'button.toggle') else 'field'

    def script(self):
        return self.page.download('download-script', 'SCENE1.mml')

    def answer_in_form(self, text, by):
        """Answers the question that waits in its own row: the text typed
        in its field, or 'Y' / 'N' by its toggle; by 'keyboard' (the focus
        is already there) or by 'pointer'."""
        page = self.page
        row = self.next_row()
        if self.kind_of(row) == 'yesno':
            toggle = row.find_element(By.CSS_SELECTOR, 'button.no' if text == 'N' else 'button.yes')
            if by == 'pointer':
                return page.act(lambda: ActionChains(page.driver).click(toggle).perform())
            self.assertEqual(self.active(), row.find_element(By.CSS_SELECTOR, 'button.yes'))
            return page.act(lambda: self.keys(*([Keys.TAB] if text == 'N' else []), Keys.SPACE))
        field = row.find_element(By.TAG_NAME, 'input')
        if by == 'pointer':
            ActionChains(page.driver).click(field).perform()
        self.assertEqual(self.active(), field)
        return page.act(lambda: self.keys(text, Keys.ENTER))

    # --- the tests ------------------------------------------------------------

    def test_the_form_alone_makes_the_default_scene(self):
        # Every number question answered with the default its field offers,
        # typed out: the offered default is what korvex takes for an empty
        # reply, so the script is that of the default scene.
        page = self.page
        for by in ('keyboard', 'pointer'):
            page.start_empty()
            typed = []
            if by == 'keyboard':
                # Into the form's first row; from there on each answer
                # brings the focus to the next question.
                first = self.next_row().find_element(By.TAG_NAME, 'input')
                page.act(lambda: first.send_keys(DEFAULT[0], Keys.ENTER))
                typed.append(DEFAULT[0])
            while page.state() == 'waiting':
                row = self.next_row()
                n = len(typed)
                if self.kind_of(row) == 'yesno':
                    text = 'Y'
                else:
                    field = row.find_element(By.TAG_NAME, 'input')
                    offered = field.get_attribute('placeholder')
                    text = DEFAULT[n] or (offered.split(' ')[0] if offered[0].isdigit() or offered[0] == '-' else '')
                typed.append(text)
                self.answer_in_form(text, by)
            self.assertEqual(page.state(), 'done')
            self.assertEqual(len(typed), len(DEFAULT))
            self.assertGreater(sum(t.isdigit() for t in typed), 8, typed)
            self.assertEqual(native_run('SCENE1', DEFAULT), (0, self.script()))
            self.assertEqual(native_run('SCENE1', typed), (0, self.script()))

    def test_toggles_send_no_and_yes(self):
        # A No to the region confirmation asks the region again; the No
        # toggle of the answer given stays pressed, and the download is
        # korvex's for the same replies.
        page = self.page
        page.replies(DEFAULT[:6])
        self.answer_in_form('N', 'pointer')
        row = page.driver.find_elements(By.CSS_SELECTOR, '#answers > li')[6]
        pressed = [b.text for b in row.find_elements(By.CSS_SELECTOR, 'button[aria-pressed="true"]')]
        self.assertEqual(pressed, ['No'])
        replies = DEFAULT[:6] + ['N'] + DEFAULT[2:]
        page.replies(DEFAULT[2:])
        self.assertEqual(page.state(), 'done')
        self.assertEqual(native_run('SCENE1', replies), (0, self.script()))
        # The pressed toggle changes nothing: the answers file keeps the N.
        n, toggle = page.answer_toggle('region-ok', 'No')
        replays = len(page.replays())
        toggle.send_keys(Keys.SPACE)
        time.sleep(0.3)
        self.assertEqual(len(page.replays()), replays)
        self.assertEqual(page.download('download-answers', 'SCENE1-answers.txt'),
                         ''.join(r + '\n' for r in replies).encode('cp932'))
        # The Yes toggle of that answer, by keyboard: a yes, and the dialogue
        # asks the region once.
        n, toggle = page.answer_toggle('region-ok', 'Yes')
        self.assertEqual(n, 6)
        page.act(lambda: toggle.send_keys(Keys.SPACE), 'done')
        self.assertEqual(native_run('SCENE1', DEFAULT), (0, self.script()))

    def test_typing_during_a_replay_is_kept(self):
        page = self.page
        page.replies(DEFAULT)
        n, field = page.answer_field('divisions')
        # A slow machine: the replay the Enter starts is still running while
        # the person goes on typing in the same field.
        page.driver.execute_cdp_cmd('Emulation.setCPUThrottlingRate', {'rate': 30})
        before = len(page.replays())
        field.send_keys(Keys.CONTROL + 'a' + Keys.NULL, '5', Keys.ENTER, '78')
        wait_until(lambda: len(page.replays()) > before, 30)
        page.driver.execute_cdp_cmd('Emulation.setCPUThrottlingRate', {'rate': 1})
        page.wait_state('done')
        self.assertEqual(field.get_attribute('value'), '578')
        self.assertEqual(self.active(), field)
        self.assertEqual(page.driver.execute_script('return arguments[0].selectionStart', field), 3)
        # What was committed ran (the download's button would take the focus).
        self.assertIn('へ5段階で移動します', page.console())
        # The typing goes on where it was, and Enter commits it.
        page.act(lambda: self.keys(Keys.BACKSPACE, Keys.ENTER))
        edited = list(DEFAULT)
        edited[n] = '57'
        self.assertEqual(native_run('SCENE1', edited), (0, self.script()))

    def test_an_edit_that_brings_a_question_puts_the_focus_in_it(self):
        page = self.page
        page.replies(DEFAULT)
        page.act(lambda: page.el('add-files').send_keys(os.path.join(DATA, 'clipped.zh')))
        # Two pieces instead of one, by keyboard: the second piece's place
        # is asked, its row takes the focus.
        n, field = page.answer_field('piece-count')
        page.act(lambda: field.send_keys(Keys.CONTROL + 'a' + Keys.NULL, '2', Keys.ENTER), 'waiting')
        row = self.next_row()
        self.assertEqual((row.get_attribute('data-question'), row.get_attribute('data-piece')), ('piece-x', '2'))
        self.assertIn('Piece 2: left X', row.find_element(By.CLASS_NAME, 'question').text)
        self.assertEqual(self.active(), row.find_element(By.TAG_NAME, 'input'))
        # Back to one piece by undo, then a No to the straight line by
        # pointer: the coordinate file's name is asked, with the focus.
        page.act(lambda: self.chord(Keys.CONTROL, 'z'), 'done')
        n, toggle = page.answer_toggle('straight', 'No')
        page.act(lambda: ActionChains(page.driver).click(toggle).perform(), 'waiting')
        row = self.next_row()
        self.assertEqual(row.get_attribute('data-question'), 'coord-file')
        self.assertIn('座標ファイル', page.console().split('\n')[-1])
        self.assertEqual(self.active(), row.find_element(By.TAG_NAME, 'input'))
        page.act(lambda: self.keys('clipped', Keys.ENTER), 'done')
        taken = DEFAULT[:n] + ['N', 'clipped', '']
        self.assertEqual(native_run('SCENE1', taken, [os.path.join(DATA, 'clipped.zh')]), (0, self.script()))

    def test_undo_and_redo_give_each_script_again(self):
        page = self.page
        page.replies(DEFAULT)
        first = self.script()
        n, field = page.answer_field('divisions')
        page.act(lambda: field.send_keys(Keys.CONTROL + 'a' + Keys.NULL, '5', Keys.ENTER))
        second = self.script()
        self.assertNotEqual(first, second)
        page.act(lambda: page.el('add-files').send_keys(os.path.join(DATA, 'clipped.zh')))
        # By keyboard: the focus is still in the committed field, whose
        # Ctrl+Z is the page's.
        page.act(lambda: self.chord(Keys.CONTROL, 'z'))
        self.assertEqual(page.el('files').text, '')
        page.act(lambda: self.chord(Keys.CONTROL, 'z'))
        self.assertEqual(self.script(), first)
        self.assertEqual(field.get_attribute('value'), '')
        page.act(lambda: self.chord(Keys.CONTROL, Keys.SHIFT, 'z'))
        self.assertEqual(self.script(), second)
        page.act(lambda: self.chord(Keys.CONTROL, 'z'))
        page.act(lambda: self.chord(Keys.CONTROL, 'y'))
        self.assertEqual(self.script(), second)
        # By pointer: the buttons.
        page.act(lambda: page.el('undo').click())
        self.assertEqual(self.script(), first)
        page.act(lambda: page.el('redo').click())
        self.assertEqual(self.script(), second)
        page.act(lambda: page.el('redo').click())
        self.assertIn('clipped.zh', page.el('files').text)
        self.assertFalse(page.el('redo').is_enabled())
        # Typing not yet committed: Ctrl+Z is the field's own, the answers
        # stay.
        replays = len(page.replays())
        field.send_keys(Keys.END, '9')
        self.chord(Keys.CONTROL, 'z')
        time.sleep(0.3)
        self.assertEqual(field.get_attribute('value'), '5')
        self.assertEqual(len(page.replays()), replays)
        self.assertEqual(self.script(), second)

    def test_start_again_and_the_name_are_undone(self):
        page = self.page
        page.replies(DEFAULT)
        first = self.script()
        name = page.el('name')
        page.act(lambda: name.send_keys(Keys.CONTROL + 'a' + Keys.NULL, 'OTHER', Keys.TAB))
        self.assertEqual(page.download('download-script', 'OTHER.mml'), native_run('OTHER', DEFAULT)[1])
        page.act(lambda: page.el('start-again').click(), 'waiting')
        self.assertEqual(page.driver.find_elements(By.CSS_SELECTOR, '#answers > li'), [])
        page.act(lambda: page.el('undo').click(), 'done')
        self.assertEqual(page.download('download-script', 'OTHER.mml'), native_run('OTHER', DEFAULT)[1])
        page.act(lambda: page.el('undo').click(), 'done')
        self.assertEqual(name.get_attribute('value'), 'SCENE1')
        self.assertEqual(self.script(), first)

    def test_the_last_complete_animation_stays(self):
        page = self.page
        page.replies(DEFAULT)
        frames = page.frame_count()
        page.go_to_frame(6)
        shown = page.canvas(8)
        self.assertEqual(page.el('animation-kept').text, '')
        # A larger piece count leaves the script incomplete: the animation
        # stays, and the page says whose it is.
        n, field = page.answer_field('piece-count')
        page.act(lambda: field.send_keys(Keys.CONTROL + 'a' + Keys.NULL, '2', Keys.ENTER), 'waiting')
        self.assertIn('last complete scene', page.el('animation-kept').text)
        self.assertEqual(page.frame_count(), frames)
        self.assertTrue(page.el('play').is_enabled())
        page.go_to_frame(6)
        self.assertEqual(page.canvas(8), shown)
        page.act(lambda: page.el('undo').click(), 'done')
        self.assertEqual(page.el('animation-kept').text, '')

    def test_a_late_edit_leaves_the_earlier_rows_and_console_alone(self):
        # What a replay does not change stays the same nodes: the earlier
        # rows and the console's spans before the edited answer.
        page = self.page
        page.replies(DEFAULT)
        rows = page.driver.find_elements(By.CSS_SELECTOR, '#answers > li')
        spans = page.el('console').find_elements(By.TAG_NAME, 'span')
        n, field = page.answer_field('divisions')
        page.act(lambda: field.send_keys(Keys.CONTROL + 'a' + Keys.NULL, '5', Keys.ENTER))
        self.assertIn('へ5段階で移動します', page.console())
        after = page.driver.find_elements(By.CSS_SELECTOR, '#answers > li')
        self.assertEqual(after[:n], rows[:n])
        kept = sum(self.attached(span) for span in spans)
        self.assertGreater(kept, len(spans) // 2)
        self.assertLess(kept, len(spans))  # the console after the edit is new
        # A reply adds to the console only.
        page.act(lambda: page.el('start-again').click(), 'waiting')
        page.reply('BACK.MU')
        spans = page.el('console').find_elements(By.TAG_NAME, 'span')
        page.reply('PARTS.MU')
        self.assertTrue(all(self.attached(span) for span in spans))

    def test_the_check_is_of_the_script_on_screen(self):
        # Two edits in quick succession: the check waits for the page to be
        # idle and then tells of the last script, in korvex-preview's words.
        page = self.page
        page.replies(DEFAULT)
        n, field = page.answer_field('divisions')
        page.act(lambda: field.send_keys(Keys.CONTROL + 'a' + Keys.NULL, '5', Keys.ENTER))
        page.act(lambda: field.send_keys(Keys.CONTROL + 'a' + Keys.NULL, '3', Keys.ENTER))
        wait_until(lambda: page.el('findings').text not in ('', 'Checking…'))
        edited = list(DEFAULT)
        edited[n] = '3'
        code, script = native_run('SCENE1', edited)
        self.assertEqual(self.script(), script)
        folder = tempfile.mkdtemp(dir=OUT_DIR)
        with open(os.path.join(folder, 'SCENE1.mml'), 'wb') as f:
            f.write(script)
        checked = subprocess.run([os.path.join(NATIVE_DIR, 'korvex-preview'), '--check', 'SCENE1.mml'],
                                 cwd=folder, capture_output=True, text=True)
        self.assertEqual(page.el('findings').text.split('\n'),
                         [line.removeprefix('SCENE1.mml: ') for line in checked.stdout.splitlines()])

    # --- refusals and the words of a row --------------------------------------

    def rows(self):
        return self.page.driver.find_elements(By.CSS_SELECTOR, '#answers > li, #answer-next > li')

    def test_a_refused_reply_is_said_beside_its_row(self):
        # 5 at the region's left X is not taken: the row that waits keeps it
        # with korvex's reason in the page's language, and no row asks the
        # question again.
        page = self.page
        page.replies(DEFAULT[:2])
        replays = len(page.replays())
        page.el('language-ja').click()
        row = self.next_row()
        self.assertEqual(row.get_attribute('data-question'), 'region-left-x')
        field = row.find_element(By.TAG_NAME, 'input')
        field.send_keys('5', Keys.ENTER)
        error = row.find_element(By.CLASS_NAME, 'error')
        wait_until(lambda: error.text != '')
        self.assertEqual((error.text, error.get_attribute('lang')), ('5 は 8 の倍数ではありません。', 'ja'))
        page.el('language-en').click()
        self.assertEqual((error.text, error.get_attribute('lang')), ('5 is not a multiple of 8.', 'en'))
        self.assertEqual(field.get_attribute('value'), '5')
        self.assertEqual(len(self.rows()), 3)
        self.assertEqual(self.next_row().get_attribute('data-question'), 'region-left-x')
        self.assertEqual(len(page.replays()), replays)
        self.assertNotIn('８の倍数になっていないよ', page.console())
        # Corrected, it is taken; the focus goes on to the next question.
        page.act(lambda: field.send_keys(Keys.CONTROL + 'a' + Keys.NULL, '8', Keys.ENTER))
        self.assertEqual(page.answer_text('region-left-x'), '8')
        self.assertEqual(self.next_row().get_attribute('data-question'), 'region-top-y')
        self.assertEqual(self.next_row().find_element(By.CLASS_NAME, 'error').text, '')
        self.assertEqual(self.active(), self.next_row().find_element(By.TAG_NAME, 'input'))
        # An edit korvex refuses leaves the answer as it was, its row
        # saying so; the reply line's refusal is said beside it.
        n, edited = page.answer_field('region-left-x')
        edited.send_keys(Keys.CONTROL + 'a' + Keys.NULL, '704', Keys.ENTER)
        row = page.answer_row('region-left-x')
        wait_until(lambda: row.find_element(By.CLASS_NAME, 'error').text != '')
        self.assertEqual(row.find_element(By.CLASS_NAME, 'error').text, '704 is outside 0 to 632. The answer stays 8.')
        page.el('reply').send_keys('-5', Keys.ENTER)
        wait_until(lambda: page.el('reply-error').text != '')
        self.assertEqual(page.el('reply-error').text, '-5 is outside 0 to 398.')
        self.assertEqual(page.el('reply').get_attribute('value'), '-5')
        page.el('reply').clear()
        page.replies(DEFAULT[3:])
        self.assertEqual(page.state(), 'done')
        replies = DEFAULT[:2] + ['8'] + DEFAULT[3:]
        self.assertEqual(page.download('download-answers', 'SCENE1-answers.txt'),
                         ''.join(r + '\n' for r in replies).encode('cp932'))
        self.assertEqual(native_run('SCENE1', replies), (0, self.script()))

    def test_a_refused_default_adds_no_answer(self):
        # Three pieces 320 wide: korvex proposes the third at X 320, beyond
        # the last place such a piece may start (312). Enter on the empty
        # field says so and adds nothing; a place typed there is taken.
        page = self.page
        page.replies(DEFAULT[:7] + ['3', '', ''])
        row = self.next_row()
        self.assertEqual((row.get_attribute('data-question'), row.get_attribute('data-piece')), ('piece-x', '3'))
        self.assertIn('0 to 312, a multiple of 8, empty: 320', row.find_element(By.CLASS_NAME, 'rule').text)
        field = row.find_element(By.TAG_NAME, 'input')
        replays = len(page.replays())
        for _ in range(2):
            field.send_keys(Keys.ENTER)
            wait_until(lambda: row.find_element(By.CLASS_NAME, 'error').text != '')
        self.assertEqual(row.find_element(By.CLASS_NAME, 'error').text,
                         'An empty reply (the default, 320) is outside 0 to 312.')
        self.assertEqual(len(page.replays()), replays)
        self.assertEqual(len(page.driver.find_elements(By.CSS_SELECTOR, '#answers > li')), 10)
        page.act(lambda: field.send_keys('312', Keys.ENTER))
        while page.state() == 'waiting':
            page.reply('')
        self.assertEqual(page.state(), 'done')
        answers = page.download('download-answers', 'SCENE1-answers.txt')
        self.assertEqual(answers.decode('cp932').split('\n')[:11], DEFAULT[:7] + ['3', '', '', '312'])
        self.assertEqual(native_run('SCENE1', answers), (0, self.script()))

    def test_a_loaded_files_refused_replies_stay_in_their_rows(self):
        # A file typed for the console, with two replies korvex refuses at
        # the left X: they stay among the answers, each with its reason in
        # the row of the left X, and the file downloads as it was.
        page = self.page
        replies = DEFAULT[:2] + ['5', '12', '16'] + DEFAULT[3:]
        folder = tempfile.mkdtemp(dir=OUT_DIR)
        path = os.path.join(folder, 'answers.txt')
        with open(path, 'wb') as f:
            f.write(''.join(r + '\r\n' for r in replies).encode('cp932'))
        page.act(lambda: page.el('load-answers').send_keys(path), 'done')
        row = page.answer_row('region-left-x')
        self.assertEqual(len(page.driver.find_elements(By.CSS_SELECTOR, '#answers > li[data-question="region-left-x"]')), 1)
        self.assertEqual(row.find_element(By.TAG_NAME, 'input').get_attribute('value'), '16')
        refused = [(item.find_element(By.TAG_NAME, 'code').text, item.find_element(By.CLASS_NAME, 'why').text)
                   for item in row.find_elements(By.CSS_SELECTOR, '.refused li')]
        self.assertEqual(refused, [('5', 'not taken: 5 is not a multiple of 8.'),
                                   ('12', 'not taken: 12 is not a multiple of 8.')])
        self.assertEqual(len(self.rows()), len(DEFAULT))
        self.assertEqual(page.download('download-answers', 'SCENE1-answers.txt'),
                         ''.join(r + '\n' for r in replies).encode('cp932'))
        self.assertEqual(native_run('SCENE1', replies), (0, self.script()))
        # One refused reply removed: the other stays.
        page.act(lambda: row.find_element(By.CSS_SELECTOR, '.refused li button').click())
        row = page.answer_row('region-left-x')
        self.assertEqual(len(row.find_elements(By.CSS_SELECTOR, '.refused li')), 1)
        self.assertEqual(native_run('SCENE1', DEFAULT[:2] + ['12', '16'] + DEFAULT[3:]), (0, self.script()))

    def test_every_question_has_its_line_in_both_languages(self):
        # Two dialogues that ask every question the page asks (all but the
        # script's name, which the page gives as the command-line word):
        # each row has its name and its explanation line in the page's
        # language, and korvex's own prompt a click away.
        page = self.page
        with open(os.path.join(ROOT, 'README.md'), encoding='utf-8') as f:
            table = re.findall(r'^\| \d+ \| `([a-z0-9-]+)` \|', f.read(), re.MULTILINE)
        self.assertEqual(len(table), 26)
        page.act(lambda: page.el('add-files').send_keys(os.path.join(DATA, 'clipped.zh')))
        dialogues = [DEFAULT, DEFAULT[:7] + ['2', '', '', '', 'N', '0', '200', '320', '200', 'N', 'clipped', '']]
        seen = set()
        for language, japanese in (('ja', True), ('en', False)):
            page.el(f'language-{language}').click()
            for replies in dialogues:
                page.start_again()
                page.replies(replies)
                self.assertEqual(page.state(), 'done')
                for row in page.driver.find_elements(By.CSS_SELECTOR, '#answers > li'):
                    id = row.get_attribute('data-question')
                    seen.add(id)
                    for part in ('question', 'rule', 'explain'):
                        element = row.find_element(By.CLASS_NAME, part)
                        self.assertEqual(element.get_attribute('lang'), language, (id, part))
                        words = element.text
                        self.assertNotEqual(words, '', (id, part))
                        self.assertEqual(bool(re.search('[\u3040-\u30ff\u4e00-\u9fff]', words)), japanese, (id, words))
        self.assertEqual(sorted(seen), sorted(set(table) - {'script-name'}))
        # korvex's prompt, folded under the row: its own words, as in the
        # console.
        row = page.answer_row('region-left-x')
        row.find_element(By.CSS_SELECTOR, '.prompt summary').click()
        prompt = row.find_element(By.CSS_SELECTOR, '.prompt pre').text
        self.assertTrue(prompt.startswith('★転送する領域の左上のＸ座標'), prompt)
        self.assertIn(prompt.replace('\n', ''), page.console().replace('\n', ''))
        self.assertNotIn('【', row.find_element(By.CLASS_NAME, 'question').text)
        page.act(lambda: page.file_button('Remove', 'clipped.zh').click())

    # --- playback -------------------------------------------------------------

    def frame_changes(self, seconds):
        """How many times the frame line changed within `seconds`."""
        driver = self.page.driver
        driver.execute_script('''
            window.testChanges = 0;
            window.testObserver = new MutationObserver(() => { ++testChanges; });
            testObserver.observe(document.getElementById('frame-info'), { childList: true, characterData: true, subtree: true });''')
        time.sleep(seconds)
        return driver.execute_script('testObserver.disconnect(); return testChanges;')

    def shown_frame(self):
        return int(self.page.el('frame-info').text.split(' ')[1])

    def test_the_frame_time_playing_once_and_less_motion_set_the_playback(self):
        page = self.page
        page.replies(DEFAULT)
        self.assertEqual(page.el('play').text, 'Pause')
        select = page.el('frame-ms')
        # The slowest by keyboard, the fastest by pointer.
        select.send_keys(Keys.END)
        self.assertEqual(select.get_attribute('value'), '1000')
        self.assertLessEqual(self.frame_changes(1.5), 2)
        select.click()
        select.find_element(By.CSS_SELECTOR, 'option[value="25"]').click()
        self.assertEqual(select.get_attribute('value'), '25')
        self.assertGreaterEqual(self.frame_changes(1.0), 15)
        # Once: the animation stops at its last frame; Play starts it again
        # from the first.
        loop = page.el('loop')
        loop.click()
        self.assertEqual(loop.get_attribute('aria-pressed'), 'false')
        wait_until(lambda: page.el('play').text == 'Play', 5)
        self.assertEqual(self.shown_frame(), page.frame_count())
        select.send_keys(Keys.END)  # slow enough to see where it starts
        page.el('play').send_keys(Keys.SPACE)
        self.assertEqual(page.el('play').text, 'Pause')
        self.assertEqual(self.shown_frame(), 1)
        select.send_keys(Keys.HOME)
        wait_until(lambda: page.el('play').text == 'Play', 5)
        self.assertEqual(self.shown_frame(), page.frame_count())
        loop.send_keys(Keys.SPACE)
        self.assertEqual(loop.get_attribute('aria-pressed'), 'true')
        # Less motion asked for: a new animation stands at its first frame.
        page.driver.execute_cdp_cmd('Emulation.setEmulatedMedia', {
            'features': [{'name': 'prefers-reduced-motion', 'value': 'reduce'}]})
        try:
            page.open()
            self.assertEqual(page.state(), 'done')
            self.assertEqual(page.el('play').text, 'Play')
            self.assertEqual(self.frame_changes(0.5), 0)
            self.assertEqual(self.shown_frame(), 1)
        finally:
            page.driver.execute_cdp_cmd('Emulation.setEmulatedMedia', {'features': []})

    def test_a_line_of_the_script_shows_its_frame(self):
        page = self.page
        page.replies(DEFAULT)
        lines = native_run('SCENE1', DEFAULT)[1].decode('cp932').split('\r\n')[:-1]
        displays = [n + 1 for n, line in enumerate(lines) if line.startswith('G:Display(')]
        page.el('script-details').find_element(By.TAG_NAME, 'summary').click()
        view = page.el('script')
        wait_until(lambda: view.find_elements(By.CSS_SELECTOR, '.line'))
        spans = view.find_elements(By.CSS_SELECTOR, '.line')
        self.assertEqual([s.text for s in spans], lines)

        def says():
            info = page.el('frame-info').text
            return int(info.split('line ')[1].split(':')[0]) if 'line ' in info else 0

        # By pointer: a Display line shows its own frame; a transfer before
        # it, the frame of that Display.
        for display in (displays[3], displays[7]):
            transfer = max(n for n in range(1, display) if lines[n - 1].startswith('G:Transfer('))
            for line in (display, transfer):
                spans[line - 1].location_once_scrolled_into_view
                ActionChains(page.driver).click(spans[line - 1]).perform()
                self.assertEqual(says(), display, line)
                self.assertEqual(page.el('play').text, 'Play')
                self.assertIn(f'line {display}: {lines[display - 1]}', page.el('frame-info').text)
        # By keyboard: the arrows go line by line from there, End to the
        # last line, whose frame is the last.
        view.send_keys(Keys.ARROW_DOWN)
        self.assertEqual(says(), next(d for d in displays if d >= transfer + 1))
        view.send_keys(Keys.END)
        self.assertEqual(self.shown_frame(), page.frame_count())
        view.send_keys(Keys.HOME)
        self.assertEqual(says(), displays[0])
        self.assertEqual(page.driver.switch_to.active_element, view)
        self.assertEqual(view.find_elements(By.CSS_SELECTOR, '.line.current')[0].text, lines[0])


if __name__ == '__main__':
    main()
