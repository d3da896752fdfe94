#!/usr/bin/python3
"""The way the piece goes, pointed at on the animation, in a real browser:
the line's ends dragged and moved by keys, its division count by the wheel
and the slider, a path of points clicked or keyed in. Each time the answers
must hold what the dialogue takes (X a multiple of 8, the ranges), and the
script (and the coordinate file) the page downloads must be what native
korvex writes for the page's answers and that file.

Pointer actions go through the DevTools protocol's Input events (fractions
of a pixel, so that a click lands on the page pixel meant), keys through
send_keys.

usage: path_test.py PAGE_DIR NATIVE_DIR OUT_DIR [unittest options]
(as every test file here: see browser.py)
"""

from selenium.webdriver.common.action_chains import ActionChains

from browser import *  # noqa: F401,F403 (the page, the native runs, the readers)

DEFAULT = replies_of(os.path.join(DATA, 'default.replies'))
# The default replies up to the straight line's question, which waits.
UP_TO_STRAIGHT = DEFAULT[:9]


class Pointer:
    """A mouse driven through DevTools, at page pixels of the canvas."""

    def __init__(self, page):
        self.page = page
        self.driver = page.driver

    def client(self, x, y):
        # Input events go to the viewport: the canvas is brought into it.
        # The screen's canvas shows the page pixels at the zoom shown.
        box = self.driver.execute_script(
            "const stage = document.getElementById('stage'), r0 = stage.getBoundingClientRect();"
            "if (r0.top < 0 || r0.bottom > innerHeight) stage.scrollIntoView({ block: 'center' });"
            "const r = document.getElementById('screen').getBoundingClientRect();"
            "const v = document.getElementById('stage').getBoundingClientRect();"
            "return [r.left, r.top, r.width, r.height, v.left, v.top, v.right, v.bottom];")
        cx, cy = box[0] + (x + 0.5) * box[2] / 640, box[1] + (y + 0.5) * box[3] / 400
        assert box[4] <= cx <= box[6] and box[5] <= cy <= box[7], f'({x}, {y}) is not in the view'
        return cx, cy

    def event(self, kind, x, y, shift=False, **extra):
        cx, cy = self.client(x, y)
        self.driver.execute_cdp_cmd('Input.dispatchMouseEvent', dict(
            type=kind, x=cx, y=cy, modifiers=8 if shift else 0, **extra))

    def drag(self, frm, to, steps=8, shift=False):
        self.event('mouseMoved', *frm, button='none')
        self.event('mousePressed', *frm, button='left', clickCount=1, buttons=1, shift=shift)
        for i in range(1, steps + 1):
            x = frm[0] + (to[0] - frm[0]) * i / steps
            y = frm[1] + (to[1] - frm[1]) * i / steps
            self.event('mouseMoved', x, y, button='left', buttons=1, shift=shift)
        self.event('mouseReleased', *to, button='left', clickCount=1, shift=shift)

    def click(self, at, shift=False):
        self.drag(at, at, steps=0, shift=shift)

    def wheel(self, at, up=True, alt=False):
        cx, cy = self.client(*at)
        self.driver.execute_cdp_cmd('Input.dispatchMouseEvent', dict(
            type='mouseWheel', x=cx, y=cy, deltaX=0, deltaY=-100 if up else 100, modifiers=1 if alt else 0))


def handle(page, css):
    return page.driver.find_element(By.CSS_SELECTOR, f'#way-handles .handle.{css}')


class PathTest(LaptopPageTest):
    def setUp(self):
        super().setUp()
        self.pointer = Pointer(self.page)

    def answer(self, question):
        return self.page.answer_field(question)[1].get_attribute('value')

    def line_answers(self):
        return [self.answer(q) for q in ('start-x', 'start-y', 'end-x', 'end-y', 'divisions')]

    def assert_script_is_korvexs(self, files=()):
        page = self.page
        self.assertEqual(page.state(), 'done')
        answers = page.download('download-answers', 'SCENE1-answers.txt')
        code, expected = native_run('SCENE1', answers, files)
        self.assertEqual(code, 0, native_run.errors)
        self.assertEqual(page.download('download-script', 'SCENE1.mml'), expected)


    def test_no_line_handles_before_the_line(self):
        page = self.page
        page.replies(UP_TO_STRAIGHT)
        self.assertFalse(handle(page, 'line-start').is_displayed())
        self.assertIn('not come to', page.el('way-note').text)
        page.reply('')  # Yes: a straight line; its questions begin
        self.assertFalse(handle(page, 'line-end').is_displayed())
        self.assertIn("line's confirmation", page.el('way-note').text)

    def test_dragged_ends_are_answers_snapped_and_in_range(self):
        page = self.page
        page.replies(DEFAULT)
        # [handle, from, to, the answers that must follow]: X to the nearest
        # multiple of 8 (ties up), Y as pointed; a drag past the screen's
        # edge holds at the screen's last pixel (the pointer's place).
        cases = [
            ('line-end', (632, 399), (301, 150.2), ['0', '0', '304', '150', '10']),
            ('line-start', (0, 0), (43, 77), ['40', '77', '304', '150', '10']),
            ('line-start', (40, 77), (3, 390), ['0', '390', '304', '150', '10']),
        ]
        for css, frm, to, want in cases:
            with self.subTest(css=css, to=to):
                self.pointer.drag(frm, to)
                settle(page)
                self.assertEqual(self.line_answers(), want)
                x, y = (want[0], want[1]) if css == 'line-start' else (want[2], want[3])
                name = 'Start' if css == 'line-start' else 'End'
                self.assertEqual(handle(page, css).get_attribute('aria-label'), f'{name} ({x}, {y})')
        self.assert_script_is_korvexs()

    def test_the_wheel_and_the_slider_set_the_division_count(self):
        page = self.page
        page.replies(DEFAULT)
        self.pointer.wheel((316, 199), alt=True)    # Alt on the line: one more
        settle(page)
        self.assertEqual(self.answer('divisions'), '11')
        self.pointer.wheel((316, 20), alt=True)     # off the line: nothing
        time.sleep(0.3)
        self.assertEqual(self.answer('divisions'), '11')
        self.pointer.wheel((316, 199))              # without Alt the wheel scrolls the view
        time.sleep(0.3)
        self.assertEqual(self.answer('divisions'), '11')
        page.el('divisions').send_keys(Keys.ARROW_LEFT * 3)
        settle(page)
        self.assertEqual(self.answer('divisions'), '8')
        self.assert_script_is_korvexs()

    def test_keyed_ends_move_by_8_in_x_and_1_in_y(self):
        page = self.page
        page.replies(DEFAULT)
        # X by 8 (it snaps), Shift by 80; Y by 1, Shift by 10.
        handle(page, 'line-end').send_keys(Keys.ARROW_LEFT * 3 + Keys.SHIFT + Keys.ARROW_UP * 2 + Keys.NULL)
        settle(page)
        handle(page, 'line-start').send_keys(Keys.SHIFT + Keys.ARROW_RIGHT + Keys.NULL + Keys.ARROW_DOWN * 5)
        settle(page)
        self.assertEqual(self.line_answers(), ['80', '5', '608', '379', '10'])
        self.assertEqual(handle(page, 'line-end').get_attribute('aria-label'), 'End (608, 379)')
        # Off the screen to the left, as far as the dialogue goes.
        handle(page, 'line-start').send_keys(Keys.SHIFT + Keys.ARROW_LEFT * 12 + Keys.NULL)
        settle(page)
        self.assertEqual(self.answer('start-x'), '-640')
        self.assert_script_is_korvexs()

    def clicked_path(self, points, shift_insert=None):
        page = self.page
        page.replies(UP_TO_STRAIGHT)
        page.el('way-path').click()
        for point in points:
            self.pointer.click(point)
        settle(page)
        self.assertEqual(page.state(), 'waiting')   # the step command's question now
        page.reply('')
        settle(page)

    def test_five_clicked_points_are_the_coordinate_file(self):
        page = self.page
        # Each X goes to the nearest multiple of 8 (ties up), where korvex
        # lands it; Y as clicked.
        points = [(10, 20), (200, 30), (400, 300), (600, 100), (320, 390)]
        self.clicked_path(points)
        self.assertEqual(page.el('way-note').text, '5 points (3 to 500).')
        target = self.page.download_file('ROUTE.zh')
        self.assertEqual(read_bytes(target), b'8 20\r\n200 30\r\n400 300\r\n600 100\r\n320 390\r\n')
        self.assertEqual(self.answer('coord-file'), 'ROUTE.zh')
        self.assert_script_is_korvexs([(b'ROUTE.zh', target)])

        # A drag moves one, a click on a segment inserts one there, Delete
        # removes the chosen one (the one just inserted).
        self.pointer.drag((400, 300), (410, 250))
        settle(page)
        self.pointer.click((300, 140))   # on the segment from (200, 30) to (408, 250)
        settle(page)
        want = [(8, 20), (200, 30), (304, 140), (408, 250), (600, 100), (320, 390)]
        self.assertEqual(read_bytes(self.page.download_file('ROUTE.zh')),
                         ''.join(f'{x} {y}\r\n' for x, y in want).encode())
        handle(page, 'point').send_keys(Keys.DELETE)
        settle(page)
        del want[2]
        target = self.page.download_file('ROUTE.zh')
        self.assertEqual(read_bytes(target), ''.join(f'{x} {y}\r\n' for x, y in want).encode())
        self.assert_script_is_korvexs([(b'ROUTE.zh', target)])

    def test_keyed_path_and_its_limits(self):
        page = self.page
        page.replies(UP_TO_STRAIGHT)
        page.el('way-path').send_keys(Keys.ENTER)
        page.el('way-add').send_keys(Keys.ENTER)    # the first point, amid the screen; focus goes to it
        point = handle(page, 'point')
        self.assertEqual(page.driver.switch_to.active_element, point)
        point.send_keys(Keys.ARROW_RIGHT * 4 + Keys.INSERT + Keys.SHIFT + Keys.ARROW_DOWN + Keys.NULL +
                        Keys.INSERT + Keys.INSERT)
        settle(page)
        self.assertEqual(page.state(), 'waiting')
        page.reply('')
        settle(page)
        # An arrow moves X to the next multiple of 8; each Insert puts the
        # next point 16 right and 16 down of the chosen one.
        want = [(352, 200), (368, 226), (384, 242), (400, 258)]
        self.assertEqual(read_bytes(self.page.download_file('ROUTE.zh')),
                         ''.join(f'{x} {y}\r\n' for x, y in want).encode())
        # Page Up chooses the one before; its name says which and where.
        point.send_keys(Keys.PAGE_UP + Keys.PAGE_UP)
        self.assertEqual(point.get_attribute('aria-label'), 'Point 2 (368, 226)')
        # Down to three, and no further.
        point.send_keys(Keys.DELETE + Keys.DELETE)
        settle(page)
        self.assertIn('3 points at least', page.el('way-note').text)
        want = [(352, 200), (384, 242), (400, 258)]
        target = self.page.download_file('ROUTE.zh')
        self.assertEqual(read_bytes(target), ''.join(f'{x} {y}\r\n' for x, y in want).encode())
        self.assert_script_is_korvexs([(b'ROUTE.zh', target)])

    def test_a_named_file_is_shown_and_edited(self):
        page = self.page
        # The clipped scene names tests/data/clipped.zh (its points off the
        # screen too): the path shows its four pairs as korvex reads them.
        page.el('add-files').send_keys(os.path.join(DATA, 'clipped.zh'))
        wait_until(lambda: 'clipped.zh' in page.el('files').text)
        page.replies(replies_of(os.path.join(DATA, 'clipped.replies')))
        settle(page)
        self.assertEqual(page.el('way-path').get_attribute('aria-pressed'), 'true')
        self.assertEqual(page.el('way-note').text, '4 points (3 to 500).')
        point = handle(page, 'point')
        self.assertEqual(point.get_attribute('aria-label'), 'Point 1 (-100, -50)')
        # Moved by a key, the first pair changes and the rest stay.
        point.send_keys(Keys.ARROW_DOWN)
        settle(page)
        target = self.page.download_file('clipped.zh')
        self.assertEqual(read_bytes(target), b'-100 -49\r\n300 350\r\n620 390\r\n700 100\r\n')
        self.assert_script_is_korvexs([(b'clipped.zh', target)])

    def test_a_dialogue_begun_empty_after_a_named_file_shows_the_line_and_its_own_file_again(self):
        page = self.page
        page.el('add-files').send_keys(os.path.join(DATA, 'clipped.zh'))
        wait_until(lambda: 'clipped.zh' in page.el('files').text)
        page.replies(replies_of(os.path.join(DATA, 'clipped.replies')))
        settle(page)
        self.assertEqual(page.el('way-path').get_attribute('aria-pressed'), 'true')
        page.start_empty()
        page.replies(UP_TO_STRAIGHT)
        self.assertEqual(page.el('way-line').get_attribute('aria-pressed'), 'true')
        self.assertIn('not come to', page.el('way-note').text)
        self.assertEqual(page.el('way-file').get_attribute('value'), 'ROUTE.zh')

    def test_a_drag_is_one_step_of_undo(self):
        page = self.page
        page.replies(DEFAULT)
        before = page.download('download-script', 'SCENE1.mml')
        # A drag of many moves, then a click that adds nothing: the line end
        # dragged in 8 moves is one change, undone and redone at once.
        self.pointer.drag((632, 399), (400, 200), steps=12)
        settle(page)
        self.assertEqual(self.line_answers(), ['0', '0', '400', '200', '10'])
        dragged = page.download('download-script', 'SCENE1.mml')
        self.assert_script_is_korvexs()
        keys = lambda *k: ActionChains(page.driver).key_down(Keys.CONTROL).send_keys(*k).key_up(Keys.CONTROL).perform()  # noqa: E731
        page.act(lambda: keys('z'))
        self.assertEqual(self.line_answers(), ['', '', '', '', ''])
        self.assertEqual(page.download('download-script', 'SCENE1.mml'), before)
        page.act(lambda: ActionChains(page.driver).key_down(Keys.CONTROL).key_down(Keys.SHIFT)
                 .send_keys('z').key_up(Keys.SHIFT).key_up(Keys.CONTROL).perform())
        self.assertEqual(self.line_answers(), ['0', '0', '400', '200', '10'])
        self.assertEqual(page.download('download-script', 'SCENE1.mml'), dragged)

    def test_the_lines_end_is_keyed_at_every_size_and_in_both_languages(self):
        # Each layout's screenshot goes to OUT_DIR, to be looked at.
        shots = [(1366, 900, False, 'en-US', 'path-laptop-en.png'), (1366, 900, False, 'ja', 'path-laptop-ja.png'),
                 (390, 844, True, 'en-US', 'path-phone-en.png'), (390, 844, True, 'ja', 'path-phone-ja.png')]
        for width, height, phone, language, name in shots:
            with self.subTest(name):
                page = Page(width, height, phone=phone, language=language)
                try:
                    page.replies(DEFAULT)
                    if page.el('play').text in ('Pause', '一時停止'):
                        page.el('play').click()
                    handle(page, 'line-end').send_keys(Keys.ARROW_LEFT)
                    settle(page)
                    # From the default end (632, 399), 8 to the left: an answer
                    # korvex takes, and its script.
                    self.assertEqual(page.state(), 'done')
                    answers = page.download('download-answers', 'SCENE1-answers.txt')
                    self.assertIn('624', answers.decode('cp932').split('\n'))
                    self.assertEqual(page.download('download-script', 'SCENE1.mml'), native_run('SCENE1', answers)[1])
                    page.go_to_frame(6)
                    page.driver.execute_script("document.getElementById('stage').scrollIntoView()")
                    page.driver.save_screenshot(os.path.join(OUT_DIR, name))
                finally:
                    page.quit()


if __name__ == '__main__':
    main()
