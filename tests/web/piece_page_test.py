#!/usr/bin/python3
"""The piece page (page 2) in a real browser: a region drawn with the pointer
(or a finger on a phone), save areas dragged, and the same by keyboard. Each
time the script the page downloads must be the one native korvex writes for
the answers the page gave: the default scene's replies with the region's or
the save areas' answers put in, as they would be typed.

usage: piece_page_test.py PAGE_DIR NATIVE_DIR OUT_DIR [unittest options]
(as every test file here: see browser.py)
"""

from browser import *  # noqa: F401,F403 (the page, the native runs, the readers)
from selenium.webdriver.common.action_chains import ActionChains

DEFAULT = replies_of(os.path.join(DATA, 'default.replies'))
REGION = slice(2, 6)   # the region's four answers among the default replies
SAVE_AUTO = 8          # the save areas' confirmation

class PiecePage:
    """Pointing on the piece page's canvas of a Page."""

    def __init__(self, page):
        self.page = page
        self.driver = page.driver

    def bring_into_view(self):
        # The view's heading at the top of the window (a phone's emulated
        # screen takes no wheel).
        self.driver.execute_script("document.getElementById('piece-page-title').scrollIntoView()")
        time.sleep(0.2)

    def client(self, x, y):
        """The client point in the middle of page pixel (x, y) of the canvas."""
        left, top, width, height = self.driver.execute_script(
            "const r = document.getElementById('piece-canvas').getBoundingClientRect();"
            "return [r.left, r.top, r.width, r.height];")
        return left + (x + 0.5) * width / 640, top + (y + 0.5) * height / 400

    def drag(self, a, b, steps=8, touch=False):
        """A press at page pixel a, moves to b, a release there: the mouse's
        left button, or one finger. As a person would, it first scrolls the
        canvas into the window where a reply has scrolled it away."""
        self.driver.execute_script(
            "const canvas = document.getElementById('piece-canvas');"
            "const r = canvas.getBoundingClientRect();"
            "if (r.top < 0 || r.bottom > innerHeight) canvas.scrollIntoView({ block: 'center' });")
        (ax, ay), (bx, by) = self.client(*a), self.client(*b)
        points = [(ax + (bx - ax) * i / steps, ay + (by - ay) * i / steps) for i in range(steps + 1)]
        send = lambda kind, x, y: self.driver.execute_cdp_cmd(  # noqa: E731
            'Input.dispatchTouchEvent' if touch else 'Input.dispatchMouseEvent',
            {'type': kind, 'touchPoints': [{'x': x, 'y': y}] if kind != 'touchEnd' else []} if touch else
            {'type': kind, 'x': x, 'y': y, 'button': 'left',
             'buttons': 0 if kind == 'mouseReleased' else 1, 'clickCount': 1})
        send('touchStart' if touch else 'mousePressed', *points[0])
        for x, y in points[1:]:
            send('touchMove' if touch else 'mouseMoved', x, y)
            time.sleep(0.01)
        send('touchEnd' if touch else 'mouseReleased', *points[-1])

    def answer(self, id):
        return self.page.answer_text(id)

    def answers(self, ids):
        return [self.answer(id) for id in ids]

    def settle(self, ids, wanted, timeout=20):
        """Waits until the answers to `ids` are `wanted`, every change the
        page was asked for has settled (a pointed change's later replays,
        and those of the moves a drag or the keys made meanwhile, included)
        and the run is done."""
        def settled():
            try:
                asked, settled = self.page.work()
                return (asked == settled and self.page.state() == 'done' and self.answers(ids) == wanted
                        and self.page.work() == (asked, settled))
            except Exception:  # a row replaced while it was read
                return False
        try:
            wait_until(settled, timeout)
        except AssertionError:
            raise AssertionError(f'answers {self.answers(ids)}, not {wanted}; the page is {self.page.state()}, '
                                 f'changes asked and settled {self.page.work()}')

    def handle(self, name_start):
        """The handle whose accessible name starts with `name_start`."""
        for element in self.driver.find_elements(By.CSS_SELECTOR, '#piece-layer .handle'):
            if (element.get_attribute('aria-label') or '').startswith(name_start):
                return element
        names = [e.get_attribute('aria-label') for e in self.driver.find_elements(By.CSS_SELECTOR, '#piece-layer .handle')]
        raise AssertionError(f'no handle named {name_start}...: {names}')

    def facts(self):
        return self.page.el('piece-facts').text


REGION_IDS = ['region-left-x', 'region-top-y', 'region-right-x', 'region-bottom-y']
SAVE_IDS = ['save-auto', 'save1-x', 'save1-y', 'save2-x', 'save2-y']


def with_region(values):
    replies = list(DEFAULT)
    replies[REGION] = values
    return replies


def with_saves(values):
    replies = list(DEFAULT)
    replies[SAVE_AUTO:SAVE_AUTO + 1] = values
    return replies


class PiecePageTest(LaptopPageTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.pieces = PiecePage(cls.page)

    def finish_default(self):
        self.page.replies(DEFAULT)
        self.assertEqual(self.page.state(), 'done')
        self.pieces.bring_into_view()

    def assert_script_is_korvexs(self, replies):
        code, expected = native_run('SCENE1', replies)
        self.assertEqual(code, 0)
        self.assertEqual(self.page.download('download-script', 'SCENE1.mml'), expected)

    def test_drawn_region_sets_the_region_answers(self):
        # [from, to (page pixels), the region korvex is then given]
        cases = [
            ((37, 20), (150, 90), ['40', '20', '151', '90']),
            ((150, 130), (37, 20), ['40', '20', '151', '130']),   # drawn the other way
            # Tall: korvex then proposes save area 2 above the page.
            ((300, 10), (630, 395), ['304', '10', '631', '395']),
        ]
        for a, b, wanted in cases:
            with self.subTest(a=a, b=b):
                self.page.start_empty()
                self.finish_default()
                self.pieces.drag(a, b)
                self.pieces.settle(REGION_IDS, wanted)
                self.assert_script_is_korvexs(with_region(wanted))
                left, top, right, bottom = wanted
                self.assertIn(f'({left},{top})-({right},{bottom})', self.pieces.facts())
                # The region's handles stand at its corners now.
                self.pieces.handle(f'Source region, top-left corner ({left}, {top})')
                self.pieces.handle(f'Source region, bottom-right corner ({right}, {bottom})')

    def test_region_drawn_before_its_questions_come_is_not_taken(self):
        page = self.page
        page.reply('')   # waiting at the pieces' file name
        self.pieces.bring_into_view()
        self.pieces.drag((40, 40), (200, 100))
        time.sleep(0.5)
        self.assertEqual(page.el('piece-note').text,
                         'Once the dialogue comes to the source region\'s questions, you can draw it here.')
        self.assertEqual(len(page.driver.find_elements(By.CSS_SELECTOR, '#answers > li')), 1)
        # At the region's first question a drawing answers all four.
        page.reply('')
        self.pieces.drag((64, 8), (127, 71))
        wait_until(lambda: len(page.driver.find_elements(By.CSS_SELECTOR, '#answers > li')) == 6)
        self.assertEqual(self.pieces.answers(REGION_IDS), ['64', '8', '127', '71'])
        self.assertIn('(64,8)-(127,71)', self.pieces.facts())
        self.assertIn('not confirmed yet', self.pieces.facts())

    def test_dragged_save_area_answers_no_and_types_both_places(self):
        self.finish_default()
        # Save area 1 of korvex's layout is (320,200)-(639,399); its handle
        # is in its middle. Moved up and left by (200, 150), to the left a
        # little more so that X comes to the nearest multiple of 8.
        handle = self.pieces.handle('Save area 1, top-left (320, 200)')
        self.assertEqual(handle.get_attribute('role'), 'button')
        self.pieces.drag((479, 299), (277, 149))
        wanted = ['N', '120', '50', '320', '0']
        self.pieces.settle(SAVE_IDS, wanted)
        self.assert_script_is_korvexs(with_saves(wanted))
        self.assertIn('1 at (120,50), 2 at (320,0)', self.pieces.facts())
        self.pieces.handle('Save area 1, top-left (120, 50)')

    def test_keyboard_moves_the_region_and_the_save_areas(self):
        K = Keys
        # [handle, keys, the answers it changes, their values]
        cases = [
            ('Save area 2, top-left (320, 0)', [K.ARROW_RIGHT, K.ARROW_RIGHT, K.SHIFT + K.ARROW_DOWN + K.SHIFT],
             SAVE_IDS, ['N', '320', '200', '336', '10']),
            ('Save area 1, top-left (320, 200)', [K.ARROW_LEFT, K.ARROW_UP, K.SHIFT + K.ARROW_LEFT + K.SHIFT],
             SAVE_IDS, ['N', '248', '199', '320', '0']),
            ('Source region, bottom-right corner (319, 199)', [K.ARROW_LEFT] * 8 + [K.ARROW_UP],
             REGION_IDS, ['0', '0', '255', '198']),
            ('Source region, top-left corner (0, 0)', [K.ARROW_RIGHT, K.ARROW_DOWN, K.ARROW_DOWN],
             REGION_IDS, ['8', '2', '319', '199']),
            ('Source region (0,0)-(319,199), move it', [K.ARROW_RIGHT, K.SHIFT + K.ARROW_DOWN + K.SHIFT],
             REGION_IDS, ['8', '10', '327', '209']),
        ]
        for name, keys, ids, wanted in cases:
            with self.subTest(handle=name):
                self.page.start_empty()
                self.finish_default()
                handle = self.pieces.handle(name)
                for key in keys:
                    handle.send_keys(key)
                self.pieces.settle(ids, wanted)
                # The handle keeps the focus through the replays.
                self.assertEqual(self.page.driver.switch_to.active_element, handle)
                replies = with_saves(wanted) if ids is SAVE_IDS else with_region(wanted)
                self.assert_script_is_korvexs(replies)

    def test_keyboard_only_from_the_heading(self):
        # Tab from the piece page's heading reaches its handles in order:
        # the region's three, then the save areas.
        page = self.page
        self.finish_default()
        names = []
        ActionChains(page.driver).click(page.el('piece-page-title')).perform()   # a place before the handles
        for _ in range(20):
            ActionChains(page.driver).send_keys(Keys.TAB).perform()
            active = page.driver.switch_to.active_element
            if 'handle' in (active.get_attribute('class') or ''):
                names.append(active.get_attribute('aria-label'))
                if len(names) == 5:
                    break
        self.assertEqual(names, ['Source region, top-left corner (0, 0)',
                                 'Source region, bottom-right corner (319, 199)',
                                 'Source region (0,0)-(319,199), move it',
                                 'Save area 1, top-left (320, 200)',
                                 'Save area 2, top-left (320, 0)'])
        # The last one focused, moved by keys alone.
        ActionChains(page.driver).send_keys(Keys.ARROW_DOWN, Keys.ARROW_DOWN).perform()
        wanted = ['N', '320', '200', '320', '2']
        self.pieces.settle(SAVE_IDS, wanted)
        self.assert_script_is_korvexs(with_saves(wanted))

    def test_japanese_names_the_piece_page_and_its_handles(self):
        self.finish_default()
        self.page.driver.save_screenshot(os.path.join(OUT_DIR, 'piece-page-laptop-en.png'))
        self.page.el('language-ja').click()
        try:
            self.assertEqual(self.page.el('piece-page-title').text, 'パーツのページ（ページ2）')
            self.pieces.handle('第1の退避所の左上 (320, 200)')
            self.pieces.bring_into_view()
            self.page.driver.save_screenshot(os.path.join(OUT_DIR, 'piece-page-laptop-ja.png'))
        finally:
            self.page.el('language-en').click()


class PiecePagePhoneTest(unittest.TestCase):
    """A phone's width in Japanese: a finger draws the region."""

    @classmethod
    def setUpClass(cls):
        cls.page = Page(390, 844, phone=True, language='ja')
        cls.pieces = PiecePage(cls.page)

    @classmethod
    def tearDownClass(cls):
        cls.page.quit()

    def test_finger_draws_the_region(self):
        page = self.page
        page.start_empty()
        page.replies(DEFAULT)
        self.pieces.bring_into_view()
        page.driver.save_screenshot(os.path.join(OUT_DIR, 'piece-page-phone-ja.png'))
        # (From clear of the region's corner handle, which a finger's
        # target of 44 px reaches 44 page pixels around here.)
        self.pieces.drag((61, 45), (150, 90), touch=True)
        # A CSS pixel is about two page pixels here: the edges are whole
        # bytes wide, near the finger, and korvex writes the same script for
        # them typed.
        wait_until(lambda: page.state() == 'done' and self.pieces.answer('region-left-x') != '', 20)
        page.settled()
        page.wait_state('done')
        left, top, right, bottom = (int(v) for v in self.pieces.answers(REGION_IDS))
        self.assertEqual((left % 8, (right + 1) % 8), (0, 0))
        self.assertTrue(abs(left - 61) <= 4 and abs(right - 150) <= 4, (left, right))
        self.assertTrue(abs(top - 45) <= 2 and abs(bottom - 90) <= 2, (top, bottom))
        code, expected = native_run('SCENE1', with_region([str(left), str(top), str(right), str(bottom)]))
        self.assertEqual(page.download('download-script', 'SCENE1.mml'), expected)
        # The handles a finger can take: 44 px at least.
        for element in page.driver.find_elements(By.CSS_SELECTOR, '#piece-layer .handle'):
            self.assertGreaterEqual(min(element.size['width'], element.size['height']), 44)
        self.pieces.bring_into_view()
        page.driver.save_screenshot(os.path.join(OUT_DIR, 'piece-page-phone-ja-drawn.png'))

    def test_english_names_the_piece_page_and_its_handles_in_english(self):
        page = self.page
        page.start_empty()
        page.el('language-en').click()
        try:
            page.replies(DEFAULT)
            self.assertEqual(page.el('piece-page-title').text, 'Piece page (page 2)')
            for name in ('Source region (0,0)-(319,199)', 'Save area 1, top-left (320, 200)',
                         'Save area 2, top-left (320, 0)'):
                self.assertGreaterEqual(min(self.pieces.handle(name).size.values()), 44, name)
            self.pieces.bring_into_view()
            page.driver.save_screenshot(os.path.join(OUT_DIR, 'piece-page-phone-en.png'))
        finally:
            page.el('language-ja').click()


if __name__ == '__main__':
    main()
