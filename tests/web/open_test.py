#!/usr/bin/python3
"""A script opened in a real browser, dropped on the page through the DevTools
protocol's drag input or chosen with Open a script…: the scripts native korvex
writes for the examples come back as their answers, and the page downloads
them byte for byte; a script changed by hand plays, is checked and is named at
the line where it departs, as native korvex-preview names it; what is no
script, or asks for too much, is refused without holding the page up.

usage: open_test.py PAGE_DIR NATIVE_DIR OUT_DIR [unittest options]
(as every test file here: see browser.py)
"""

import zipfile

from browser import *  # noqa: F401,F403 (the page, the native runs, the readers)

EXAMPLES = os.path.join(ROOT, 'examples')


def example_script(name):
    """The path of the script native korvex writes for examples/NAME.replies
    (as NAME.mml, in a folder of its own), and its bytes."""
    folder = tempfile.mkdtemp(dir=OUT_DIR)
    zh = os.path.join(EXAMPLES, f'{name}.zh')
    if os.path.exists(zh):
        shutil.copy(zh, folder)
    with open(os.path.join(EXAMPLES, f'{name}.replies'), 'rb') as replies:
        subprocess.run([os.path.join(NATIVE_DIR, 'korvex'), name], stdin=replies, cwd=folder,
                       check=True, capture_output=True)
    path = os.path.join(folder, f'{name}.mml')
    return path, read_bytes(path)


def written(name, data):
    """`data` as the file NAME in a folder of its own: its path."""
    path = os.path.join(tempfile.mkdtemp(dir=OUT_DIR), name)
    with open(path, 'wb') as f:
        f.write(data)
    return path


def preview(args, path):
    """korvex-preview with `args` on the script at `path`, in its folder:
    its exit code and its standard output and error, as text."""
    run = subprocess.run([os.path.join(NATIVE_DIR, 'korvex-preview'), *args, os.path.basename(path)],
                         cwd=os.path.dirname(path), capture_output=True)
    return run.returncode, (run.stdout + run.stderr).decode('utf-8', 'replace')


def frames_of(path):
    """korvex-preview's frames of the script at `path` (its GIF, read back)."""
    subprocess.run([os.path.join(NATIVE_DIR, 'korvex-preview'), os.path.basename(path), '-o', 'frames.gif'],
                   cwd=os.path.dirname(path), check=True, capture_output=True)
    return gif_frames(os.path.join(os.path.dirname(path), 'frames.gif'))


def differences(a, b):
    """The frames in which two films differ, and the rows where they do."""
    frames = [f for f in range(min(len(a), len(b))) if a[f] != b[f]]
    rows = sorted({n // 640 for f in frames for n in range(640 * 400) if a[f][n] != b[f][n]})
    return frames, rows


def edited_default():
    """The default scene's script with the draw of step 2 a row lower: its
    path (edited.mml), its bytes, and where native korvex-preview --replies
    says it departs: the line, what korvex writes there, what it has."""
    _, script = example_script('default')
    edited = script.replace(b'G:Transfer(2,0,0,319,199,1,128,79,64);', b'G:Transfer(2,0,0,319,199,1,128,80,64);')
    assert edited != script
    path = written('edited.mml', edited)
    code, said = preview(['--replies'], path)
    assert code == 1, said
    line, expected, found = re.match(r"edited\.mml:(\d+): korvex writes '([^']*)' here, not '([^']*)'", said).groups()
    return path, edited, int(line), expected, found


class OpenTest(LaptopPageTest):
    # --- helpers: what a person does ------------------------------------------

    def drop(self, *paths, on='console'):
        """The files dragged from a file manager and dropped on the element
        `on` (its middle), through the DevTools protocol's drag input."""
        driver = self.page.driver
        x, y = driver.execute_script('''
            const box = document.getElementById(arguments[0]);
            box.scrollIntoView({ block: 'center' });
            const r = box.getBoundingClientRect();
            return [r.left + r.width / 2, r.top + r.height / 2];''', on)
        data = {'items': [], 'files': list(paths), 'dragOperationsMask': 1}
        for kind in ('dragEnter', 'dragOver', 'drop'):
            driver.execute_cdp_cmd('Input.dispatchDragEvent', {'type': kind, 'x': x, 'y': y, 'data': data})

    def open_script(self, path, how='drop'):
        if how == 'drop':
            self.drop(path)
        else:
            self.page.el('open-script').send_keys(path)

    def rows(self, rows):
        """The canvas's rows `rows`, every pixel, as RGB tuples."""
        values = self.page.driver.execute_script('''
            const context = document.getElementById('screen').getContext('2d');
            return arguments[0].flatMap((y) => [...context.getImageData(0, y, 640, 1).data]
              .filter((v, n) => n % 4 !== 3));''', rows)
        return [tuple(values[i:i + 3]) for i in range(0, len(values), 3)]

    def shows(self, frames, frame, rows):
        """Whether the canvas, at `frame`, shows that frame of `frames` at
        `rows` and at every eighth pixel of every eighth row."""
        page = self.page
        page.go_to_frame(frame)
        wanted = frames[frame]
        return (page.canvas(8) == [wanted[y * 640 + x] for y in range(0, 400, 8) for x in range(0, 640, 8)] and
                self.rows(rows) == [wanted[y * 640 + x] for y in rows for x in range(640)])

    def said(self):
        return self.page.el('open-said').text

    def wait_said(self, words, timeout=20):
        wait_until(lambda: words in self.said(), timeout)


    def language(self, code):
        self.page.el(f'language-{code}').click()

    def tearDown(self):
        self.language('en')

    # --- the tests ------------------------------------------------------------

    def test_a_korvex_script_opened_fills_the_form_and_the_path_and_downloads_as_it_came(self):
        page = self.page
        for name, how in (('default', 'drop'), ('clipped', 'button'), ('curve', 'drop')):
            with self.subTest(name):
                page.start_empty()
                path, script = example_script(name)
                page.act(lambda: self.open_script(path, how), 'done')
                self.wait_said(f'{name}.mml is open')
                self.assertEqual(page.el('name').get_attribute('value'), name)
                self.assertEqual(page.download('download-script', f'{name}.mml'), script)
                # The form holds korvex's answers for it, one a row; with
                # the coordinate file the page's folder holds, native korvex
                # writes the same script for them.
                answers = page.download('download-answers', f'{name}-answers.txt')
                self.assertEqual(len(page.driver.find_elements(By.CSS_SELECTOR, '#answers > li')),
                                 answers.count(b'\n'))
                files = []
                if name == 'default':
                    self.assertEqual(page.el('files').text, '')
                    self.assertEqual(page.el('way-line').get_attribute('aria-pressed'), 'true')
                    self.assertEqual(page.el('divisions').get_attribute('value'), '10')
                    self.assertIn('(0,0)-(319,199)', page.el('piece-facts').text)
                else:
                    # The path: its points in the folder under the name the
                    # replies give, and on the animation.
                    self.assertIn(f'{name}.zh', page.el('files').text)
                    files = [(f'{name}.zh'.encode(), written(f'{name}.zh', read_bytes(self.page.download_file(f'{name}.zh'))))]
                    self.assertEqual(page.el('way-path').get_attribute('aria-pressed'), 'true')
                    self.assertEqual(page.el('way-file').get_attribute('value'), name)
                    with open(os.path.join(EXAMPLES, f'{name}.zh'), encoding='ascii') as f:
                        points = len([line for line in f if line.strip()])
                    self.assertIn(f'{points} points', page.el('way-note').text)
                self.assertEqual(native_run('AGAIN', answers, files), (0, script))

    def test_undo_after_opening_goes_back_to_the_scene_before(self):
        page = self.page
        name = page.el('name')
        page.act(lambda: name.send_keys(Keys.CONTROL + 'a' + Keys.NULL, 'MINE', Keys.TAB))
        typed = replies_of(os.path.join(DATA, 'default.replies'))[:6]
        page.replies(typed)
        before = page.download('download-answers', 'MINE-answers.txt')
        path, script = example_script('curve')
        page.act(lambda: self.open_script(path), 'done')
        self.wait_said('curve.mml is open')
        self.assertIn('curve.zh', page.el('files').text)
        # One step of undo takes the whole opening back.
        page.act(lambda: page.el('undo').click(), 'waiting')
        self.assertEqual(name.get_attribute('value'), 'MINE')
        self.assertEqual(page.el('files').text, '')
        self.assertEqual(page.download('download-answers', 'MINE-answers.txt'), before)
        page.act(lambda: page.el('redo').click(), 'done')
        self.assertEqual(page.download('download-script', 'curve.mml'), script)

    def test_a_script_edited_by_hand_plays_is_checked_and_is_named_at_its_line(self):
        page = self.page
        path, edited, line, expected, found = edited_default()
        self.open_script(path)
        self.wait_said(f'At line {line} it departs')
        self.assertIn(f'korvex writes “{expected}” there, the script has “{found}”', self.said())
        self.assertIn('edited.mml, the script you opened', page.el('animation-opened').text)
        # It plays: korvex-preview's frames of it, where the edited step
        # differs from the default scene too.
        frames = frames_of(path)
        wait_until(lambda: page.el('frame-info').text.startswith('Frame'))
        self.assertEqual(page.frame_count(), len(frames))
        page.el('play').click()
        differ, rows = differences(frames, frames_of(example_script('default')[0]))
        self.assertTrue(differ)
        for frame in range(len(frames)):
            self.assertTrue(self.shows(frames, frame, rows if frame in differ else []), f'frame {frame}')
        # The check speaks, in korvex-preview's words.
        code, checked = preview(['--check'], path)
        self.assertEqual(code, 1)
        wait_until(lambda: 'Checking' not in page.el('findings').text)
        findings = page.el('findings').text.split('\n')
        for said in checked.splitlines():
            where, _, words = said.partition(': ')
            number = where.split(':')[1] if ':' in where else None
            self.assertIn(f'line {number}: {words}' if number else words, findings)
        # In Japanese, the line and both lines quoted.
        self.language('ja')
        self.assertIn(f'{line} 行目で korvex の書くスクリプトから外れます', self.said())
        self.assertIn(f'「{expected}」', self.said())
        self.assertIn(f'「{found}」', self.said())
        self.assertIn('開いたスクリプト edited.mml', page.el('animation-opened').text)
        self.language('en')
        # The nearest scene, taken: another script, korvex's up to the line.
        self.assertIn(f'from line {line} on', page.el('open-nearest').text)
        page.act(lambda: page.el('open-nearest').click(), 'done')
        self.wait_said('The scene nearest to edited.mml is in the form')
        self.assertEqual(page.el('animation-opened').text, '')
        taken = page.download('download-script', 'edited.mml')
        self.assertEqual(taken.split(b'\r\n')[:line - 1], edited.split(b'\r\n')[:line - 1])
        self.assertNotEqual(taken, edited)
        self.assertEqual(native_run('AGAIN', page.download('download-answers', 'edited-answers.txt')),
                         (0, taken))
        # And undone: the page as it was before.
        page.act(lambda: page.el('undo').click(), 'waiting')
        self.assertEqual(page.el('name').get_attribute('value'), 'SCENE1')

    def test_back_to_the_answers_and_any_change_play_the_answers_again(self):
        page = self.page
        page.replies(replies_of(os.path.join(DATA, 'default.replies')))
        mine = page.download('download-script', 'SCENE1.mml')
        path, *_ = edited_default()
        theirs = frames_of(written('SCENE1.mml', mine))
        differ, rows = differences(theirs, frames_of(path))
        for leave in ('button', 'an edit'):
            self.open_script(path)
            wait_until(lambda: page.el('animation-opened').text != '')
            self.assertIsNone(page.el('open-stop').get_attribute('hidden'))
            self.assertFalse(self.shows(theirs, differ[0], rows))
            if leave == 'button':
                page.el('open-stop').click()
            else:
                # The division count typed as korvex's default: the same
                # script, replayed.
                _, field = page.answer_field('divisions')
                page.act(lambda: (field.clear(), field.send_keys('10', Keys.ENTER)))
            wait_until(lambda: page.el('animation-opened').text == '')
            self.assertEqual(page.el('open-stop').get_attribute('hidden'), 'true')
            page.el('play').click()
            self.assertTrue(self.shows(theirs, differ[0], rows), leave)
        self.assertEqual(page.download('download-script', 'SCENE1.mml'), mine)

    def test_what_is_no_script_is_refused_and_a_hostile_one_holds_nothing_up(self):
        page = self.page
        folder = tempfile.mkdtemp(dir=OUT_DIR)
        png = os.path.join(folder, 'BACK.png')
        write_png(png, 640, 400, (30, 90, 160), (0, 0, 0))
        self.drop(png)
        self.wait_said('BACK.png is not a script: it holds NUL bytes')
        self.assertIn('PNG pictures in the box of their picture', self.said())
        self.drop(written('notes.txt', b'C:no graphics here;\r\n'))
        self.wait_said('notes.txt is not a script: it has no graphics line')
        self.drop(png, png)
        self.wait_said('One script at a time, please (2 files were dropped)')
        self.assertEqual(page.el('project-error').text, '')
        # A ZIP is a project file's, whatever it holds.
        zipped = os.path.join(folder, 'other.zip')
        with zipfile.ZipFile(zipped, 'w') as archive:
            archive.writestr('edited.mml', 'G:Display(0);\r\n')
        self.drop(zipped)
        wait_until(lambda: 'other.zip' in page.el('project-error').text)
        self.assertIn('2 files were dropped', self.said())
        # On the folder's box, a script joins the folder, as any file does.
        path, *_ = edited_default()
        page.act(lambda: self.drop(path, on='file-drop'))
        self.assertIn('edited.mml', page.el('files').text)
        self.assertEqual(page.el('animation-opened').text, '')
        # 32 MiB of whole-page copies: read in the worker while the page
        # stays responsive, and neither played nor checked, as
        # korvex-preview stops at the line it names.
        copies = written('copies.mml', b'G:Transfer(1,0,0,639,399,0,0,0);\r\n' * 958000)
        self.assertTrue(30 << 20 < os.path.getsize(copies) <= 32 << 20)
        code, checked = preview(['--check'], copies)
        self.assertEqual(code, 2)
        stopped = re.search(r'by line (\d+) the script asks for more than', checked).group(1)
        longest, _ = page.longest_task_and_heap(lambda: (
            self.drop(copies), self.wait_said('copies.mml is neither played nor checked', timeout=60)))
        self.assertIn(f'by line {stopped} the script asks for more than 16384 whole pages', self.said())
        self.assertLess(longest, 200)
        # 32 MiB of empty lines: more than the player takes in, said
        # without holding the page up.
        lines = written('lines.mml', b'G:Display(0);\r\n' + b'\n' * ((32 << 20) - 15))
        longest, _ = page.longest_task_and_heap(lambda: (
            self.drop(lines), self.wait_said('lines.mml is neither played nor checked', timeout=60)))
        self.assertIn(f'it has {(32 << 20) - 14} lines, more than the {1 << 20}', self.said())
        self.assertLess(longest, 200)
        # Past the 32 MiB a script may have, nothing is read.
        self.open_script(written('huge.mml', b'G:Display(0);\r\n' + b'C:;\r\n' * (8 << 20)), 'button')
        self.wait_said('huge.mml is not a script: it is larger than 32 MiB')

    def test_no_serious_accessibility_violation_when_a_script_is_opened(self):
        page = self.page
        found = []

        def check(where):
            found.extend(axe_violations(page, where))

        curve, _ = example_script('curve')
        edited, *_ = edited_default()
        for language in ('en', 'ja'):
            page.start_empty()
            self.language(language)
            page.act(lambda: self.open_script(curve), 'done')
            wait_until(lambda: 'curve.mml' in self.said())
            check(f'{language}, a scene opened')
            self.open_script(edited)
            wait_until(lambda: not page.el('open-nearest').get_attribute('hidden'))
            check(f'{language}, a script that departs')
            self.drop(written('notes.txt', b'nothing\r\n'))
            wait_until(lambda: 'notes.txt' in self.said())
            check(f'{language}, a refusal')
        self.assertEqual(found, [])

    def test_screenshots_of_a_scene_opened_and_of_a_script_that_departs(self):
        curve, _ = example_script('curve')
        edited, *_ = edited_default()
        for width, height, phone in ((1366, 900, False), (390, 844, True)):
            for language in ('en', 'ja'):
                page = Page(width, height, phone=phone, language=language)
                size = 'phone' if phone else 'laptop'
                try:
                    page.act(lambda: page.el('open-script').send_keys(curve), 'done')
                    wait_until(lambda: 'curve.mml' in page.el('open-said').text)
                    page.screenshot(f'open-scene-{size}-{language}.png')
                    page.el('open-script').send_keys(edited)
                    wait_until(lambda: not page.el('open-nearest').get_attribute('hidden'))
                    wait_until(lambda: page.el('findings').text and 'チェック中' not in page.el('findings').text
                               and 'Checking' not in page.el('findings').text)
                    if phone:
                        # Nothing wider than the phone's screen.
                        self.assertLessEqual(page.driver.execute_script(
                            'return document.documentElement.scrollWidth'), width)
                    page.screenshot(f'open-departs-{size}-{language}.png')
                finally:
                    page.quit()


if __name__ == '__main__':
    main()
