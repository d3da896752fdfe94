#!/usr/bin/python3
"""The timeline in a real browser: the frame strip and the script's line of
the frame on screen following the animation, Space, "," and "." anywhere
but in a field, a click on a frame's picture, the strip's keys, and the
onion skin, with the pointer and the keyboard; what they show held to
korvex-preview's GIF of the script the page downloads; axe-core over the
new controls in Japanese and English, and screenshots at a laptop's and a
phone's size.

usage: timeline_test.py PAGE_DIR NATIVE_DIR OUT_DIR [unittest options]
(as every test file here: see browser.py)
"""

from browser import *  # noqa: F401,F403 (the page, the native runs, the readers)
from selenium.webdriver.common.action_chains import ActionChains

DEFAULT = replies_of(os.path.join(DATA, 'default.replies'))


def preview_frames(script):
    """korvex-preview's GIF of `script` (its bytes), every frame as RGB."""
    folder = tempfile.mkdtemp(dir=OUT_DIR)
    with open(os.path.join(folder, 'SCENE1.mml'), 'wb') as f:
        f.write(script)
    subprocess.run([os.path.join(NATIVE_DIR, 'korvex-preview'), 'SCENE1.mml'],
                   cwd=folder, check=True, capture_output=True)
    return gif_frames(os.path.join(folder, 'SCENE1.gif'))


def landing(script, frame):
    """Where the piece lands in frame `frame` (0 the screen before the first
    line): the rectangle the see-through draw from page 2 before that
    frame's G:Display puts it in, (left, top, right, bottom)."""
    lines = script.decode('cp932').split('\r\n')
    displays = [n for n, line in enumerate(lines) if line.startswith('G:Display(')]
    before = lines[displays[frame - 2] + 1 if frame >= 2 else 0:displays[frame - 1]]
    draw = [l for l in before if l.startswith('G:Transfer(2,') and l.endswith(',64);')][-1]
    _, x1, y1, x2, y2, _, x, y, _ = (int(v) for v in draw[len('G:Transfer('):-len(');')].split(','))
    return x, y, x + x2 - x1, y + y2 - y1


class TimelineTest(LaptopPageTest):
    def setUp(self):
        super().setUp()
        self.page.act(lambda: self.page.el('load-answers').send_keys(self.answers_file()))

    def answers_file(self):
        path = os.path.join(OUT_DIR, 'timeline.replies')
        with open(path, 'w', encoding='utf-8') as f:
            f.write(''.join(reply + '\n' for reply in DEFAULT))
        return path

    def key(self, key):
        ActionChains(self.page.driver).send_keys(key).perform()

    def away_from_fields(self):
        """The focus on no field: a click on the frame line's text."""
        self.page.el('frame-info').click()

    def shown(self):
        """The frame on screen as the frame line says it (1 for the first),
        with what the slider, the strip and the script's marked line say,
        all read at one moment."""
        info, slider, strip, marked, seen = self.page.driver.execute_script('''
            const spans = [...document.querySelectorAll('#script .line')];
            const view = document.getElementById('script').getBoundingClientRect();
            const shown = document.querySelector('#script .line.shown');
            const box = shown && shown.getBoundingClientRect();
            return [document.getElementById('frame-info').textContent,
                    document.getElementById('frame-slider').value,
                    [...document.querySelectorAll('#frame-strip [aria-selected="true"]')]
                      .map((cell) => cell.getAttribute('aria-posinset')),
                    spans.flatMap((span, n) => (span.classList.contains('shown') ? [n + 1] : [])),
                    box !== null && box.top >= view.top - 1 && box.bottom <= view.bottom + 1];''')
        return {
            'frame': int(info.split(' ')[1]),
            'slider': int(slider),
            'strip': [int(n) for n in strip],
            'line': int(info.split('line ')[1].split(':')[0]) if 'line ' in info else 0,
            'marked': marked,
            'in view': seen,  # the marked line within the script's own box
        }

    def pick(self, frame):
        """A click on the picture of frame `frame` (1 for the first) in the
        strip, after |◀ has brought the strip back to its start."""
        page = self.page
        page.el('first').click()
        cell = page.driver.find_element(By.CSS_SELECTOR, f'#frame-strip [aria-posinset="{frame}"]')
        cell.click()
        return cell

    def agrees(self, seen, script_open=True):
        self.assertEqual(seen['slider'], seen['frame'], seen)
        self.assertEqual(seen['strip'], [seen['frame']], seen)
        if script_open:
            self.assertEqual(seen['marked'], [seen['line']] if seen['line'] > 0 else [], seen)

    def open_script(self):
        page = self.page
        page.el('script-details').find_element(By.TAG_NAME, 'summary').click()
        wait_until(lambda: page.driver.find_elements(By.CSS_SELECTOR, '#script .line'))

    def cell_in_view(self, frame):
        """Whether the strip's cell of `frame` (1 for the first) lies within
        the strip's box."""
        return self.page.driver.execute_script('''
            const strip = document.getElementById('frame-strip').getBoundingClientRect();
            const cell = document.querySelector(`#frame-strip [aria-posinset="${arguments[0]}"]`);
            if (!cell) return false;
            const box = cell.getBoundingClientRect();
            return box.left >= strip.left - 1 && box.right <= strip.right + 1;''', frame)

    def test_the_strip_and_the_scripts_line_follow_the_animation_and_its_keys(self):
        page = self.page
        self.open_script()
        lines = native_run('SCENE1', DEFAULT)[1].decode('cp932').split('\r\n')[:-1]
        self.assertEqual(page.el('play').text, 'Pause')
        # Playing: every frame seen says the same in the frame line, the
        # slider, the strip and the script, whose marked line is the frame's.
        seen = set()
        end = time.monotonic() + 4
        while time.monotonic() < end and len(seen) < 8:
            now = self.shown()
            if now['frame'] in seen:
                time.sleep(0.01)
                continue
            seen.add(now['frame'])
            self.agrees(now)
            if now['line'] > 0:
                self.assertTrue(lines[now['line'] - 1].startswith('G:Display('), now)
                self.assertTrue(now['in view'], now)
        self.assertGreaterEqual(len(seen), 8)
        # Space pauses, wherever the focus is but in a field.
        self.away_from_fields()
        self.key(Keys.SPACE)
        self.assertEqual(page.el('play').text, 'Play')
        paused = self.shown()
        time.sleep(0.4)
        self.assertEqual(self.shown(), paused)
        self.agrees(paused)
        # "." and "," step; the strip keeps the frame in view.
        page.el('frame-strip').click()
        self.key(Keys.END)
        self.assertEqual(self.shown()['frame'], 14)
        self.key(',')
        self.key(',')
        self.assertEqual(self.shown()['frame'], 12)
        self.key('.')
        now = self.shown()
        self.assertEqual(now['frame'], 13)
        self.agrees(now)
        wait_until(lambda: self.cell_in_view(13), 2)  # the strip follows at the next frame
        self.key(Keys.HOME)
        self.assertEqual(self.shown()['frame'], 1)
        wait_until(lambda: self.cell_in_view(1), 2)  # the strip follows at the next frame
        self.key(Keys.ARROW_RIGHT * 3)
        now = self.shown()
        self.assertEqual(now['frame'], 4)
        self.agrees(now)
        # Typed in a field, the keys are the field's.
        field = page.answer_field('divisions')[1]
        field.click()
        self.key(Keys.END + ' .,')
        self.assertEqual(field.get_attribute('value')[-3:], ' .,')
        self.assertEqual(self.shown()['frame'], 4)
        self.assertEqual(page.el('play').text, 'Play')
        field.send_keys(Keys.BACKSPACE * 3)
        # On a button, Space presses the button, not Play.
        page.el('loop').send_keys(Keys.SPACE)
        self.assertEqual(page.el('loop').get_attribute('aria-pressed'), 'false')
        self.assertEqual(page.el('play').text, 'Play')
        page.el('loop').send_keys(Keys.SPACE)
        self.assertEqual(page.el('loop').get_attribute('aria-pressed'), 'true')
        # And Space plays again.
        self.away_from_fields()
        self.key(Keys.SPACE)
        self.assertEqual(page.el('play').text, 'Pause')
        wait_until(lambda: self.shown()['frame'] != 4, 3)

    def test_a_click_on_a_frames_picture_shows_that_frame_as_korvex_preview_films_it(self):
        page = self.page
        script = page.download('download-script', 'SCENE1.mml')
        frames = preview_frames(script)
        self.assertEqual(page.frame_count(), len(frames))
        for frame in (9, 3):
            cell = self.pick(frame + 1)
            self.assertEqual(page.el('play').text, 'Play')
            now = self.shown()
            self.assertEqual(now['frame'], frame + 1)
            self.agrees(now, script_open=False)
            step = 4
            wanted = [frames[frame][y * 640 + x] for y in range(0, 400, step) for x in range(0, 640, step)]
            self.assertEqual(page.canvas(step), wanted, f'frame {frame}')
            # The cell's own picture: korvex-preview's frame made 8 times
            # smaller, each pixel the mean of its 8 x 8, once it is drawn.
            wait_until(lambda: 'stale' not in cell.get_attribute('class') and page.driver.execute_script(
                'return arguments[0].querySelector("canvas").getContext("2d").getImageData(0, 0, 80, 50)'
                '.data.some((v, i) => i % 4 !== 3 && v !== 0)', cell), 5)
            picture = page.driver.execute_script(
                'return Array.from(arguments[0].querySelector("canvas").getContext("2d")'
                '.getImageData(0, 0, 80, 50).data)', cell)
            mean = []
            for y in range(50):
                for x in range(80):
                    block = [frames[frame][(8 * y + dy) * 640 + 8 * x + dx] for dy in range(8) for dx in range(8)]
                    mean.append(tuple(sum(p[c] for p in block) // 64 for c in range(3)))
            self.assertEqual([tuple(picture[i:i + 3]) for i in range(0, len(picture), 4)], mean, f'frame {frame}')

    def onion_pixels(self, points):
        """The onion skin's pixels (RGBA) at page pixels `points`."""
        return self.page.driver.execute_script('''
            const data = document.getElementById('onion').getContext('2d').getImageData(0, 0, 640, 400).data;
            return arguments[0].map(([x, y]) => Array.from(data.slice(4 * (y * 640 + x), 4 * (y * 640 + x) + 4)));''',
                                               points)

    def test_the_onion_skin_shows_the_piece_before_and_after_and_is_kept(self):
        page = self.page
        script = page.download('download-script', 'SCENE1.mml')
        button = page.el('onion-skin')
        self.assertEqual(button.get_attribute('aria-pressed'), 'false')
        self.assertFalse(page.el('onion').is_displayed())
        self.pick(7)
        shown = self.shown()['frame'] - 1
        before, after = landing(script, shown - 1), landing(script, shown + 1)
        # Inside the frame before's piece but not the next one's, and the
        # other way round; and off both.
        only_before = (before[0] + 2, before[1] + 2)
        only_after = (after[2] - 2, after[3] - 2)
        self.assertFalse(after[0] <= only_before[0] <= after[2] and after[1] <= only_before[1] <= after[3])
        self.assertFalse(before[0] <= only_after[0] <= before[2] and before[1] <= only_after[1] <= before[3])
        inside = lambda box, p: box[0] <= p[0] <= box[2] and box[1] <= p[1] <= box[3]
        off = next(p for p in ((5, 395), (635, 5), (5, 5), (635, 395))
                   if not inside(before, p) and not inside(after, p))
        button.click()
        self.assertEqual(button.get_attribute('aria-pressed'), 'true')
        wait_until(lambda: page.el('onion').is_displayed())
        wait_until(lambda: self.onion_pixels([only_before])[0][3] > 0)
        red, blue, none = self.onion_pixels([only_before, only_after, off])
        self.assertGreater(red[0], red[2], red)
        self.assertGreater(blue[2], blue[0], blue)
        self.assertEqual(none[3], 0, none)
        # The step on moves it along: the piece of this frame is now before.
        self.away_from_fields()
        self.key('.')
        mid = landing(script, shown)
        centre = ((mid[0] + mid[2]) // 2, (mid[1] + mid[3]) // 2)
        wait_until(lambda: self.onion_pixels([centre])[0][3] > 0)
        # Kept with the editor's settings: there after a reload, and off
        # again by its key.
        page.open()
        button = page.el('onion-skin')
        self.assertEqual(button.get_attribute('aria-pressed'), 'true')
        button.send_keys(Keys.SPACE)
        self.assertEqual(button.get_attribute('aria-pressed'), 'false')
        self.assertFalse(page.el('onion').is_displayed())

    def test_the_new_controls_in_both_languages_on_a_laptop_and_a_phone(self):
        page = self.page
        self.open_script()
        page.el('onion-skin').click()
        problems = []
        for language in ('ja', 'en'):
            page.el(f'language-{language}').click()
            self.pick(7)
            label = page.driver.find_element(By.CSS_SELECTOR, '#frame-strip [aria-posinset="7"]').get_attribute(
                'aria-label')
            self.assertEqual(label, {'ja': 'フレーム 7', 'en': 'Frame 7'}[language])
            self.assertEqual(page.el('frame-slider').get_attribute('aria-valuetext'),
                             {'ja': 'フレーム 7 / 14', 'en': 'Frame 7 of 14'}[language])
            problems += axe_violations(page, f'{language}, the strip chosen, the onion skin on')
            self.shoot(page, f'timeline-laptop-{language}.png')
        page.el('onion-skin').click()
        for language in ('ja', 'en'):
            phone = Page(390, 844, phone=True, language=language)
            try:
                phone.act(lambda: phone.el('load-answers').send_keys(self.answers_file()))
                phone.el('onion-skin').click()
                phone.el('first').click()
                phone.driver.find_element(By.CSS_SELECTOR, '#frame-strip [aria-posinset="5"]').click()
                self.assertEqual(phone.el('frame-info').text.split(' ')[1], '5')
                problems += axe_violations(phone, f'{language}, phone')
                self.shoot(phone, f'timeline-phone-{language}.png')
            finally:
                phone.quit()
        self.assertEqual(problems, [])

    def shoot(self, page, name):
        """The screen, the controls and the frame strip in view."""
        page.driver.execute_script("document.getElementById('frame-strip').scrollIntoView({block: 'center'})")
        page.driver.save_screenshot(os.path.join(OUT_DIR, name))


if __name__ == '__main__':
    main()
