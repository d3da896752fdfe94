#!/usr/bin/python3
"""The page as an editor, in a real browser: the screen and page 2 zoomed
and panned (wheel, buttons, keys, the middle button, two fingers), points
off the screen placed and seen, the path edited as in a drawing program (a
click on a segment, a double-click, the menu of the right button and of a
long press, a box, Shift), the line and the path each given back as it was
after a switch, the screen in view beside the form, the inspector's X and
Y, page 2's handles of a small region and its names of 255 pieces kept
apart, a save area pushed off page 2 marked there. Every script the page
downloads is native korvex's on the answers and files it downloads;
axe-core finds nothing at the new states, in Japanese and English.

Pointer and touch input go through the DevTools protocol's Input events,
at page pixels measured on the canvas that shows the page (so at any zoom
and scroll), keys through send_keys.

usage: editor_test.py PAGE_DIR NATIVE_DIR OUT_DIR [unittest options]
(as every test file here: see browser.py)
"""

import io
import itertools

from PIL import Image
from selenium.webdriver.common.action_chains import ActionChains

from browser import *  # noqa: F401,F403 (the page, the native runs, the readers)

DEFAULT = replies_of(os.path.join(DATA, 'default.replies'))
UP_TO_STRAIGHT = DEFAULT[:9]     # the default replies up to the straight line's question
CLIPPED = replies_of(os.path.join(DATA, 'clipped.replies'))
CLIPPED_ZH = os.path.join(DATA, 'clipped.zh')
LEFT, MIDDLE = 'left', 'middle'
CTRL, SHIFT, ALT = 2, 8, 1       # the protocol's modifier bits


def overlaps(a, b):
    return a['left'] < b['right'] and b['left'] < a['right'] and a['top'] < b['bottom'] and b['top'] < a['bottom']


class View:
    """Pointing at a page shown in one of the page's views: the screen
    (#stage showing #screen) or page 2 (#piece-view showing
    #piece-canvas)."""

    def __init__(self, page, box='stage', canvas='screen', zoom='stage-zoom'):
        self.page = page
        self.driver = page.driver
        self.box, self.canvas, self.zoom_part = box, canvas, zoom

    def rects(self):
        """The canvas's and the view's boxes in the window (brought into it
        first, as a person would scroll to them)."""
        return self.driver.execute_script('''
            const [box, canvas] = [document.getElementById(arguments[0]), document.getElementById(arguments[1])];
            let v = box.getBoundingClientRect();
            if (v.top < 0 || v.bottom > innerHeight) { box.scrollIntoView({ block: 'center' }); v = box.getBoundingClientRect(); }
            const r = canvas.getBoundingClientRect();
            const keep = (q) => ({ left: q.left, top: q.top, right: q.right, bottom: q.bottom, width: q.width, height: q.height });
            return [keep(r), { ...keep(v), right: v.left + box.clientWidth, bottom: v.top + box.clientHeight }];''',
            self.box, self.canvas)

    def scale(self):
        return self.rects()[0]['width'] / 640

    def client(self, x, y, inside=True):
        """The client point in the middle of page pixel (x, y)."""
        r, v = self.rects()
        cx, cy = r['left'] + (x + 0.5) * r['width'] / 640, r['top'] + (y + 0.5) * r['height'] / 400
        if inside:
            assert v['left'] <= cx < v['right'] and v['top'] <= cy < v['bottom'], f'({x}, {y}) is not in the view'
        return cx, cy

    def page_at(self, cx, cy):
        r, _ = self.rects()
        return (cx - r['left']) * 640 / r['width'] - 0.5, (cy - r['top']) * 400 / r['height'] - 0.5

    # --- the mouse ---

    def mouse(self, kind, cx, cy, button=LEFT, modifiers=0, count=1, buttons=None):
        if buttons is None:
            buttons = 0 if kind == 'mouseReleased' else {LEFT: 1, MIDDLE: 4, 'right': 2, 'none': 0}[button]
        self.driver.execute_cdp_cmd('Input.dispatchMouseEvent', dict(
            type=kind, x=cx, y=cy, button=button, buttons=buttons, clickCount=count, modifiers=modifiers))

    def drag_client(self, a, b, button=LEFT, modifiers=0, steps=8):
        self.mouse('mouseMoved', *a, button='none')
        self.mouse('mousePressed', *a, button=button, modifiers=modifiers)
        for i in range(1, steps + 1):
            self.mouse('mouseMoved', a[0] + (b[0] - a[0]) * i / steps, a[1] + (b[1] - a[1]) * i / steps,
                       button=button, modifiers=modifiers)
            time.sleep(0.01)
        self.mouse('mouseReleased', *b, button=button, modifiers=modifiers)

    def drag(self, a, b, **options):
        self.drag_client(self.client(*a), self.client(*b), **options)

    def click(self, at, button=LEFT, modifiers=0):
        cx, cy = self.client(*at)
        self.mouse('mouseMoved', cx, cy, button='none')
        self.mouse('mousePressed', cx, cy, button=button, modifiers=modifiers)
        self.mouse('mouseReleased', cx, cy, button=button, modifiers=modifiers)

    def double_click(self, at):
        cx, cy = self.client(*at)
        self.mouse('mouseMoved', cx, cy, button='none')
        for count in (1, 2):
            self.mouse('mousePressed', cx, cy, count=count)
            self.mouse('mouseReleased', cx, cy, count=count)

    def wheel(self, at, delta, modifiers=0):
        cx, cy = self.client(*at)
        self.driver.execute_cdp_cmd('Input.dispatchMouseEvent', dict(
            type='mouseWheel', x=cx, y=cy, deltaX=0, deltaY=delta, modifiers=modifiers))
        time.sleep(0.15)

    # --- fingers ---

    def touch(self, kind, points):
        self.driver.execute_cdp_cmd('Input.dispatchTouchEvent', {
            'type': kind, 'touchPoints': [{'x': x, 'y': y, 'id': n} for n, (x, y) in enumerate(points)]})

    def tap(self, at):
        cx, cy = self.client(*at)
        self.touch('touchStart', [(cx, cy)])
        self.touch('touchEnd', [])

    def long_press(self, at):
        cx, cy = self.client(*at)
        self.touch('touchStart', [(cx, cy)])
        time.sleep(0.9)
        self.touch('touchEnd', [])

    def pinch(self, centre, apart_from, apart_to, shift=(0, 0), steps=8):
        """Two fingers about a client point, from `apart_from` to `apart_to`
        CSS pixels apart, their middle moved by `shift`."""
        cx, cy = centre

        def fingers(i):
            d = (apart_from + (apart_to - apart_from) * i / steps) / 2
            mx, my = cx + shift[0] * i / steps, cy + shift[1] * i / steps
            return [(mx - d, my), (mx + d, my)]
        first = fingers(0)
        self.touch('touchStart', first[:1])
        self.touch('touchStart', first)
        for i in range(1, steps + 1):
            self.touch('touchMove', fingers(i))
            time.sleep(0.02)
        self.touch('touchEnd', [])

    # --- the zoom buttons ---

    def zoom(self, which):
        self.driver.find_element(By.CSS_SELECTOR, f'#{self.zoom_part} button[data-zoom="{which}"]').click()
        time.sleep(0.2)

    def readout(self):
        return self.driver.find_element(By.CSS_SELECTOR, f'#{self.zoom_part} output').text

    def colour_at(self, x, y):
        """The colour on screen in the middle of page pixel (x, y), from a
        screenshot of the window."""
        cx, cy = self.client(x, y)
        ratio = self.driver.execute_script('return devicePixelRatio')
        shot = Image.open(io.BytesIO(self.driver.get_screenshot_as_png())).convert('RGB')
        return shot.getpixel((int(cx * ratio), int(cy * ratio)))


def pairs(points):
    return ''.join(f'{x} {y}\r\n' for x, y in points).encode()


class Editing:
    """What the cases of both widths share."""

    def handle(self, css):
        return self.page.driver.find_element(By.CSS_SELECTOR, f'#way-handles .handle.{css}')

    def handle_centre(self, element):
        """A handle's middle in the window."""
        return tuple(self.page.driver.execute_script(
            'const r = arguments[0].getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];',
            element))

    def folder_file(self, name):
        target = os.path.join(DOWNLOADS, name)
        if os.path.exists(target):
            os.remove(target)
        self.page.file_button('Download' if self.page.el('language-en').get_attribute('aria-pressed') == 'true'
                              else 'ダウンロード', name).click()
        wait_until(lambda: os.path.exists(target) and not os.path.exists(target + '.crdownload'))
        time.sleep(0.1)
        return target

    def assert_script_is_korvexs(self, files=()):
        """The script the page downloads is native korvex's on the answers
        the page downloads and the files named."""
        page = self.page
        self.assertEqual(page.state(), 'done')
        answers = page.download('download-answers', 'SCENE1-answers.txt')
        code, expected = native_run('SCENE1', answers, files)
        self.assertEqual(code, 0, native_run.errors)
        script = page.download('download-script', 'SCENE1.mml')
        self.assertEqual(script, expected)
        return script

    def path_mode(self, replies=UP_TO_STRAIGHT):
        page = self.page
        page.replies(replies)
        page.act(lambda: page.el('way-path').click(), 'waiting')

    def menu_items(self):
        return [e.text for e in self.page.driver.find_elements(By.CSS_SELECTOR, '.way-menu [role=menuitem]')]

    def choose_menu(self, text):
        item = next(e for e in self.page.driver.find_elements(By.CSS_SELECTOR, '.way-menu [role=menuitem]')
                    if e.text == text)
        item.click()


class EditorTest(Editing, LaptopPageTest):
    def setUp(self):
        super().setUp()
        self.screen = View(self.page)
        self.pieces = View(self.page, 'piece-view', 'piece-canvas', 'piece-zoom')

    def test_zoom_and_pan_the_screen(self):
        page, view = self.page, self.screen
        page.replies(DEFAULT)
        script = self.assert_script_is_korvexs()
        fit = view.scale()
        self.assertEqual(view.readout(), f'{round(fit * 100)} %')
        # Ctrl+wheel zooms about the pointer: the page pixel under it stays.
        at = view.client(316, 199)
        view.wheel((316, 199), -300, CTRL)
        self.assertGreater(view.scale(), fit * 1.5)
        x, y = view.page_at(*at)
        self.assertLess(abs(x - 316) + abs(y - 199), 1.5, (x, y))
        view.wheel((316, 199), 300, CTRL)
        self.assertAlmostEqual(view.scale(), fit, delta=0.01)
        # The buttons: 100 % is one CSS pixel a page pixel.
        for button, scale in (('1', 1), ('2', 2), ('4', 4)):
            view.zoom(button)
            self.assertAlmostEqual(view.scale(), scale, delta=0.001)
            self.assertEqual(view.readout(), f'{scale * 100} %')
        view.zoom('out')
        self.assertEqual(view.readout(), '300 %')
        # The middle button drags the world; the page moves with it.
        before = view.rects()[0]
        start = view.client(320, 200)
        view.drag_client(start, (start[0] - 120, start[1] - 70), button=MIDDLE)
        after = view.rects()[0]
        self.assertAlmostEqual(after['left'] - before['left'], -120, delta=1.5)
        self.assertAlmostEqual(after['top'] - before['top'], -70, delta=1.5)
        # The wheel scrolls it, down and (with Shift) sideways.
        before = after
        view.wheel((320, 200), 100)
        after = view.rects()[0]
        self.assertLess(after['top'], before['top'] - 20)
        # On a straight line a drag on empty space pans too.
        before = after
        box = view.rects()[1]
        start = (box['left'] + 100, box['top'] + 100)
        view.drag_client(start, (start[0] + 60, start[1] + 40))
        after = view.rects()[0]
        self.assertAlmostEqual(after['left'] - before['left'], 60, delta=1.5)
        self.assertAlmostEqual(after['top'] - before['top'], 40, delta=1.5)
        # Ctrl+0 in the view fits again, Ctrl++ zooms in.
        page.el('stage').send_keys(Keys.CONTROL, '0')
        time.sleep(0.2)
        self.assertAlmostEqual(view.scale(), fit, delta=0.01)
        page.el('stage').send_keys(Keys.CONTROL, '=')
        time.sleep(0.2)
        self.assertGreater(view.scale(), fit)
        view.zoom('fit')
        self.assertEqual(view.driver.find_element(By.CSS_SELECTOR, '#stage-zoom [data-zoom=fit]')
                         .get_attribute('aria-pressed'), 'true')
        # The view changes nothing korvex is told.
        settle(page)
        self.assertEqual(self.assert_script_is_korvexs(), script)

    def test_a_point_off_the_screen_placed_typed_and_seen(self):
        page, view = self.page, self.screen
        self.path_mode()
        view.zoom('out')
        view.zoom('out')
        # Off the screen, above its top-left corner, and on it: X goes to
        # the nearest multiple of 8 (ties up) as pointed.
        for point in [(-100, -50), (300, 350), (620, 390), (700, 100)]:
            view.click(point)
        settle(page)
        page.reply('')
        settle(page)
        target = self.folder_file('ROUTE.zh')
        self.assertEqual(read_bytes(target), pairs([(-96, -50), (304, 350), (624, 390), (704, 100)]))
        # The first point typed into the inspector as clipped.zh has it:
        # kept as typed, drawn where korvex lands it (-104).
        page.el('way-handles').find_element(By.CSS_SELECTOR, '.handle.point').send_keys(Keys.HOME)
        self.assertEqual(page.el('inspector-what').text, 'Point 1')
        field = page.el('inspect-x')
        page.act(lambda: field.send_keys(Keys.CONTROL, 'a', Keys.NULL, '-100', Keys.ENTER))
        settle(page)
        self.assertEqual(page.el('inspect-lands').text, 'drawn at (-104, -50)')
        target = self.folder_file('ROUTE.zh')
        self.assertEqual(read_bytes(target), pairs([(-100, -50), (304, 350), (624, 390), (704, 100)]))
        handle = self.handle('point')
        self.assertEqual(handle.get_attribute('aria-label'), 'Point 1 (-100, -50)')
        hx, hy = self.handle_centre(handle)
        cx, cy = view.client(-104, -50)
        self.assertLess(abs(hx - cx) + abs(hy - cy), 1.5)
        # Seen: with another point chosen, the dot of point 1 is drawn at
        # (-104, -50), off the screen, in the way's yellow.
        handle.send_keys(Keys.END)
        time.sleep(0.3)
        r, g, b = view.colour_at(-104, -50)
        self.assertTrue(r > 200 and g > 170 and b < 90, (r, g, b))
        self.assert_script_is_korvexs([(b'ROUTE.zh', target)])

    def test_a_path_edited_by_clicks_double_clicks_the_menu_a_box_and_shift(self):
        page, view = self.page, self.screen
        self.path_mode()
        for point in [(40, 40), (400, 40), (400, 300)]:
            view.click(point)
        settle(page)
        page.reply('')
        settle(page)
        # A click on a segment puts a point in there, not at the end.
        view.click((220, 41))
        settle(page)
        want = [(40, 40), (224, 41), (400, 40), (400, 300)]
        self.assertEqual(read_bytes(self.folder_file('ROUTE.zh')), pairs(want))
        # A click elsewhere adds one at the end.
        view.click((100, 300))
        settle(page)
        want.append((104, 300))
        self.assertEqual(read_bytes(self.folder_file('ROUTE.zh')), pairs(want))
        # A double-click removes one.
        view.double_click((224, 41))
        settle(page)
        del want[1]
        self.assertEqual(read_bytes(self.folder_file('ROUTE.zh')), pairs(want))
        # Shift keeps a drag level: Y stays, X goes to a multiple of 8.
        view.drag((400, 300), (460, 320), modifiers=SHIFT)
        settle(page)
        want[2] = (464, 300)
        self.assertEqual(read_bytes(self.folder_file('ROUTE.zh')), pairs(want))
        # A box around two points chooses them; dragging one moves both by
        # the same step, X by multiples of 8.
        view.drag((350, 20), (480, 320))
        self.assertIn('2 chosen', page.el('way-note').text)
        view.drag((400, 40), (431, 60))
        settle(page)
        want[1], want[2] = (432, 60), (496, 320)
        self.assertEqual(read_bytes(self.folder_file('ROUTE.zh')), pairs(want))
        # The right button's menu: what it offers on a point, Escape closes
        # it, an item removes the point.
        view.click((104, 300), button='right')
        self.assertEqual(self.menu_items(), ['Delete point 4', 'Add a point after point 4', 'Choose all points', 'Fit'])
        page.driver.switch_to.active_element.send_keys(Keys.ESCAPE)
        self.assertEqual(self.menu_items(), [])
        view.click((104, 300), button='right')
        self.choose_menu('Delete point 4')
        settle(page)
        del want[3]
        target = self.folder_file('ROUTE.zh')
        self.assertEqual(read_bytes(target), pairs(want))
        # Ctrl+A on the chosen point chooses them all; Delete then keeps
        # three, as korvex needs.
        self.handle('point').send_keys(Keys.CONTROL, 'a')
        self.assertIn('3 chosen', page.el('way-note').text)
        self.assert_script_is_korvexs([(b'ROUTE.zh', target)])

    def test_line_to_path_to_line_and_path_to_line_to_path_give_back_the_script(self):
        page = self.page
        # A line that starts and ends off the screen: its path keeps every
        # point where the line has it (the motion does not change), and the
        # line comes back as it was answered.
        replies = DEFAULT[:9] + ['', '-64', '-40', '704', '480', '12'] + DEFAULT[15:]
        page.replies(replies)
        answers = page.download('download-answers', 'SCENE1-answers.txt')
        line = self.assert_script_is_korvexs()
        page.act(lambda: page.el('way-path').click(), 'done')
        settle(page)
        target = self.folder_file('ROUTE.zh')
        self.assertEqual(self.assert_script_is_korvexs([(b'ROUTE.zh', target)]), line)
        page.act(lambda: page.el('way-line').click(), 'done')
        settle(page)
        self.assertEqual(self.assert_script_is_korvexs([(b'ROUTE.zh', target)]), line)
        self.assertEqual(page.download('download-answers', 'SCENE1-answers.txt'), answers)

        # A path from a file of the folder (clipped.zh, with points off the
        # screen): the way to a line proposes one from its first point to
        # its last, and back the path is the file's, which nobody moved.
        page.start_empty()
        page.el('add-files').send_keys(CLIPPED_ZH)
        wait_until(lambda: 'clipped.zh' in page.el('files').text)
        page.replies(CLIPPED)
        settle(page)
        answers = page.download('download-answers', 'SCENE1-answers.txt')
        path = self.assert_script_is_korvexs([CLIPPED_ZH])
        page.act(lambda: page.el('way-line').click(), 'done')
        settle(page)
        self.assertEqual([page.answer_text(q) for q in ('start-x', 'start-y', 'end-x', 'end-y', 'divisions')],
                         ['-104', '-50', '704', '100', '3'])
        self.assertNotEqual(self.assert_script_is_korvexs([CLIPPED_ZH]), path)
        page.act(lambda: page.el('way-path').click(), 'done')
        settle(page)
        self.assertEqual(read_bytes(self.folder_file('clipped.zh')), read_bytes(CLIPPED_ZH))
        self.assertEqual(self.assert_script_is_korvexs([CLIPPED_ZH]), path)
        self.assertEqual(page.download('download-answers', 'SCENE1-answers.txt'), answers)

    def test_the_screen_is_in_view_after_the_last_answer_in_the_form(self):
        page = self.page
        first = page.waiting_row().find_element(By.TAG_NAME, 'input')
        page.act(lambda: first.send_keys(DEFAULT[0], Keys.ENTER))
        for reply in DEFAULT[1:]:
            row = page.waiting_row()
            toggles = row.find_elements(By.CSS_SELECTOR, 'button.toggle')
            if toggles:
                page.act(lambda: ActionChains(page.driver).send_keys(Keys.SPACE).perform())
            else:
                page.act(lambda: ActionChains(page.driver).send_keys(*([reply] if reply else []), Keys.ENTER).perform())
        self.assertEqual(page.state(), 'done')
        top, bottom, height, scrolled = page.driver.execute_script(
            "const r = document.getElementById('stage').getBoundingClientRect();"
            "return [r.top, r.bottom, innerHeight, scrollY];")
        self.assertGreater(scrolled, 500)           # the form's last row is far down
        self.assertTrue(0 <= top and bottom <= height, (top, bottom, height))
        self.assert_script_is_korvexs()

    def test_the_inspector_moves_an_end_of_the_line(self):
        page = self.page
        page.replies(DEFAULT)
        self.handle('line-end').send_keys(Keys.ARROW_LEFT)   # chosen: the end (624, 399)
        settle(page)
        self.assertEqual(page.el('inspector-what').text, 'End')
        x, y = page.el('inspect-x'), page.el('inspect-y')
        page.act(lambda: x.send_keys(Keys.CONTROL, 'a', Keys.NULL, '-320', Keys.ENTER))
        settle(page)
        y.send_keys(Keys.ARROW_UP, Keys.ARROW_UP, Keys.SHIFT, Keys.ARROW_DOWN, Keys.NULL)
        settle(page)
        self.assertEqual([page.answer_text(q) for q in ('end-x', 'end-y')], ['-320', '391'])
        self.assertEqual(self.handle('line-end').get_attribute('aria-label'), 'End (-320, 391)')
        # What the line's question would refuse is said, and not sent.
        x.send_keys(Keys.CONTROL, 'a', Keys.NULL, '-321', Keys.ENTER)
        self.assertEqual(page.el('inspector-error').text, "The line's X is a multiple of 8.")
        x.send_keys(Keys.CONTROL, 'a', Keys.NULL, '2000', Keys.ENTER)
        self.assertEqual(page.el('inspector-error').text, 'From -640 to 1280.')
        time.sleep(0.3)
        self.assertEqual(page.answer_text('end-x'), '-320')
        self.assert_script_is_korvexs()

    def test_page_2_zoomed_and_a_small_regions_handles_apart(self):
        page, view = self.page, self.pieces
        page.replies(DEFAULT[:2] + ['0', '0', '7', '1'] + DEFAULT[6:])
        self.assertEqual(page.state(), 'done')
        fit = view.scale()
        view.wheel((4, 1), -300, CTRL)
        self.assertGreater(view.scale(), fit * 1.5)
        view.zoom('fit')
        # The region's three handles, each a circle its width across, do
        # not meet.
        handles = [page.driver.find_element(By.CSS_SELECTOR, f'#piece-layer .handle[aria-label^="{name}"]')
                   for name in ('Source region, top-left', 'Source region, bottom-right', 'Source region (')]
        centres = [self.handle_centre(h) for h in handles]
        size = handles[0].size['width']
        for (a, b) in itertools.combinations(centres, 2):
            self.assertGreaterEqual(((a[0] - b[0]) ** 2 + (a[1] - b[1]) ** 2) ** 0.5, size, centres)
        # A drag that starts beside the top-left handle, not on it, draws.
        hx, hy = centres[0]
        start = (hx + size / 2 + 6, hy + size / 2 + 6)
        end = view.client(150, 90)
        view.drag_client(start, end)
        settle(page)
        drawn = [page.answer_text(q) for q in ('region-left-x', 'region-top-y', 'region-right-x', 'region-bottom-y')]
        self.assertEqual(drawn[2:], ['151', '90'], drawn)
        self.assert_script_is_korvexs()

    def test_a_grown_region_pushes_a_typed_save_area_off_page_2(self):
        page, view = self.page, self.pieces
        # The region 64 x 64, the save areas typed at (560, 0) and (560, 100).
        replies = DEFAULT[:2] + ['0', '0', '63', '63'] + ['', '', 'N', '560', '0', '560', '100'] + DEFAULT[9:]
        page.replies(replies)
        self.assertEqual(page.el('piece-note').text, '')
        # The region's right edge to 127: both areas reach past X 639.
        field = page.answer_field('region-right-x')[1]
        page.act(lambda: field.send_keys(Keys.CONTROL, 'a', Keys.NULL, '127', Keys.ENTER))
        settle(page)
        self.assertIn('Save areas 1 and 2 reach past page 2', page.el('piece-note').text)
        marks = [e.text for e in page.driver.find_elements(By.CSS_SELECTOR, '#piece-layer .piece-label.off-page')
                 if e.is_displayed()]
        self.assertEqual(sorted(marks), ['save 1 off page 2', 'save 2 off page 2'])
        # Hatched where they are off the page, in the room beyond it: red
        # between white lines.
        colours = [view.colour_at(644 + 3 * i, 40 + 5 * i) for i in range(8)]
        self.assertGreaterEqual(sum(r > g + 40 and r > b + 40 for r, g, b in colours), 4, colours)
        page.el('language-ja').click()
        try:
            self.assertIn('退避所 1 と 2 がページ2からはみ出しています', page.el('piece-note').text)
        finally:
            page.el('language-en').click()
        self.assert_script_is_korvexs()

    def test_page_2s_names_of_255_pieces_do_not_sit_on_each_other(self):
        page, view = self.page, self.pieces
        # 255 pieces of 8 x 2 pixels, laid out by korvex in columns.
        replies = DEFAULT[:2] + ['0', '0', '7', '1', '', '255'] + [''] * (2 * 254) + [''] + DEFAULT[8:]
        answers = os.path.join(OUT_DIR, 'pieces-255.txt')
        with open(answers, 'w', encoding='cp932', newline='\n') as f:
            f.write(''.join(r + '\n' for r in replies))
        page.act(lambda: page.el('load-answers').send_keys(answers), 'done')

        def names():
            return page.driver.execute_script('''
                const view = document.getElementById('piece-view').getBoundingClientRect();
                return [...document.querySelectorAll('#piece-layer .piece-label')].filter((e) => !e.hidden)
                  .map((e) => { const r = e.getBoundingClientRect();
                    return { text: e.textContent, left: r.left, top: r.top, right: r.right, bottom: r.bottom,
                             inView: r.left >= view.left && r.right <= view.right && r.top >= view.top && r.bottom <= view.bottom }; });''')

        def apart(shown):
            for a, b in itertools.combinations(shown, 2):
                self.assertFalse(overlaps(a, b), (a, b))

        at_fit = names()
        apart(at_fit)
        self.assertLess(len(at_fit), 100)
        # Zoomed in at the first column's top (Ctrl+wheel keeps it under the
        # pointer) until a piece's name fits in it: every piece in view
        # named, none on another.
        for _ in range(12):
            if view.scale() >= 14:
                break
            view.wheel((1, 1), -200, CTRL)
        zoomed = names()
        apart(zoomed)
        shown = {n['text'] for n in zoomed if n['inView']}
        for piece in range(1, 9):
            self.assertIn(str(piece), shown)
        self.assertEqual(page.download('download-script', 'SCENE1.mml'), native_run('SCENE1', replies)[1])

    def test_no_accessibility_violation_at_the_editors_states(self):
        page, view = self.page, self.screen
        found = []

        def check(language, state):
            found.extend(axe_violations(page, f'{language}, {state}'))

        for language in ('en', 'ja'):
            page.el(f'language-{language}').click()
            page.start_empty()
            page.replies(DEFAULT)
            view.zoom('2')
            self.handle('line-end').send_keys(Keys.ARROW_LEFT)
            settle(page)
            check(language, 'zoomed, the inspector on the line\'s end')
            page.el('inspect-x').send_keys(Keys.CONTROL, 'a', Keys.NULL, '7', Keys.ENTER)
            check(language, 'the inspector refusing')
            view.zoom('fit')
            page.act(lambda: page.el('way-path').click(), 'done')
            settle(page)
            view.drag((100, 20), (630, 395))
            view.click((316, 199), button='right')
            check(language, 'a path, points chosen by a box, the menu open')
            page.driver.switch_to.active_element.send_keys(Keys.ESCAPE)
            page.start_empty()
            page.replies(DEFAULT[:2] + ['0', '0', '63', '63'] + ['', '', 'N', '600', '0', '600', '100'] + DEFAULT[9:])
            self.pieces.zoom('in')
            check(language, 'page 2 zoomed, a save area off it')
        page.el('language-en').click()
        self.assertEqual(found, [])

    def test_the_clipped_scenes_way_off_the_screen_in_both_languages(self):
        # Each language's screenshot goes to OUT_DIR, to be looked at.
        words = {'en': ('Point 2 (300, 350)', 'Point 2', 'drawn at (304, 350)'),
                 'ja': ('点 2 (300, 350)', '点 2', '(304, 350) に描かれます')}
        for language in ('en', 'ja'):
            with self.subTest(language):
                page = Page(1366, 900, language='en-US' if language == 'en' else 'ja')
                try:
                    page.el('add-files').send_keys(CLIPPED_ZH)
                    wait_until(lambda: 'clipped.zh' in page.el('files').text)
                    page.replies(CLIPPED)
                    settle(page)
                    if page.el('play').text in ('Pause', '一時停止'):
                        page.el('play').click()
                    page.go_to_frame(2)
                    view = View(page)
                    handle = page.driver.find_element(By.CSS_SELECTOR, '#way-handles .handle.point')
                    handle.send_keys(Keys.PAGE_DOWN)
                    self.assertEqual(handle.get_attribute('aria-label'), words[language][0])
                    self.assertEqual(page.el('inspector-what').text, words[language][1])
                    self.assertEqual(page.el('inspect-lands').text, words[language][2])
                    time.sleep(0.3)
                    # The first view of a scene fits its way: clipped.zh's
                    # first pair, off the screen, is in it, in yellow.
                    r, g, b = view.colour_at(-104, -50)
                    self.assertTrue(r > 200 and g > 170 and b < 90, (r, g, b))
                    page.driver.execute_script('window.scrollTo(0, 0)')
                    page.driver.save_screenshot(os.path.join(OUT_DIR, f'editor-laptop-{language}.png'))
                    page.driver.execute_script("document.getElementById('piece-page-title').scrollIntoView()")
                    time.sleep(0.3)
                    page.driver.save_screenshot(os.path.join(OUT_DIR, f'editor-laptop-{language}-page2.png'))
                finally:
                    page.quit()


class PhoneEditorTest(Editing, unittest.TestCase):
    """A phone's width in Japanese: fingers zoom, pan, place and remove."""

    @classmethod
    def setUpClass(cls):
        cls.page = Page(390, 844, phone=True, language='ja')

    @classmethod
    def tearDownClass(cls):
        cls.page.quit()

    def setUp(self):
        self.page.start_empty()
        self.screen = View(self.page)

    def test_two_fingers_zoom_and_pan(self):
        page, view = self.page, self.screen
        page.replies(DEFAULT)
        fit = view.scale()
        r, v = view.rects()
        centre = ((v['left'] + v['right']) / 2, (v['top'] + v['bottom']) / 2)
        below = view.page_at(*centre)
        view.pinch(centre, 60, 180)
        self.assertGreater(view.scale(), fit * 2.5)
        x, y = view.page_at(*centre)
        self.assertLess(abs(x - below[0]) + abs(y - below[1]), 3, (x, y, below))
        # Two fingers moved together pan.
        before = view.rects()[0]
        view.pinch(centre, 120, 120, shift=(-50, -30))
        after = view.rects()[0]
        self.assertAlmostEqual(after['left'] - before['left'], -50, delta=3)
        self.assertAlmostEqual(after['top'] - before['top'], -30, delta=3)
        view.zoom('fit')
        self.assertAlmostEqual(view.scale(), fit, delta=0.01)
        self.assert_script_is_korvexs()

    def test_a_long_press_opens_the_menu_that_removes_a_point(self):
        page, view = self.page, self.screen
        self.path_mode()
        for point in [(40, 40), (320, 60), (600, 40), (320, 300)]:
            view.tap(point)
            time.sleep(0.1)
        settle(page)
        page.reply('')
        settle(page)
        self.assertEqual(read_bytes(self.folder_file('ROUTE.zh')), pairs([(40, 40), (320, 60), (600, 40), (320, 300)]))
        view.long_press((320, 60))
        self.assertEqual(self.menu_items(), ['点 2 を削除', '点 2 の次に点を追加', 'すべての点を選ぶ', '全体'])
        self.choose_menu('点 2 を削除')
        settle(page)
        target = self.folder_file('ROUTE.zh')
        self.assertEqual(read_bytes(target), pairs([(40, 40), (600, 40), (320, 300)]))
        # A tap on a segment puts a point in there.
        view.tap((460, 41))
        settle(page)
        target = self.folder_file('ROUTE.zh')
        self.assertEqual(read_bytes(target), pairs([(40, 40), (464, 41), (600, 40), (320, 300)]))
        self.assert_script_is_korvexs([(b'ROUTE.zh', target)])

    def test_a_small_regions_handles_apart_for_a_finger(self):
        page = self.page
        page.replies(DEFAULT[:2] + ['0', '0', '7', '1'] + DEFAULT[6:])
        handles = page.driver.find_elements(By.CSS_SELECTOR, '#piece-layer .handle.region-handle')
        self.assertEqual(len(handles), 3)
        centres = [self.handle_centre(h) for h in handles]
        for h in handles:
            self.assertGreaterEqual(h.size['width'], 44)
        for (a, b) in itertools.combinations(centres, 2):
            self.assertGreaterEqual(((a[0] - b[0]) ** 2 + (a[1] - b[1]) ** 2) ** 0.5, 44, centres)
        self.assert_script_is_korvexs()

    def test_the_views_and_their_zoom_buttons_fit_a_phone_in_both_languages(self):
        # Each language's screenshot goes to OUT_DIR, to be looked at.
        page = self.page
        for language in ('ja', 'en'):
            with self.subTest(language):
                page.el(f'language-{language}').click()
                page.start_empty()
                page.el('add-files').send_keys(CLIPPED_ZH)
                wait_until(lambda: 'clipped.zh' in page.el('files').text)
                page.replies(CLIPPED)
                settle(page)
                View(page).zoom('out')
                # Every zoom button a finger's target, each row of them on
                # one line, the views as wide as the page's column.
                for part in ('stage-zoom', 'piece-zoom'):
                    buttons = page.driver.find_elements(By.CSS_SELECTOR, f'#{part} button')
                    self.assertEqual(len({b.rect['y'] for b in buttons}), 1, part)
                    for b in buttons:
                        self.assertGreaterEqual(min(b.size['width'], b.size['height']), 44, b.text)
                widths = page.driver.execute_script(
                    "return ['stage', 'piece-view', 'animation'].map((id) => document.getElementById(id).offsetWidth)")
                self.assertEqual(widths[0], widths[2])
                self.assertEqual(widths[1], widths[2])
                # Page 2's handles of a region and save areas of ample size
                # stand on them: on the page.
                outside = page.driver.execute_script('''
                    const v = document.getElementById('piece-canvas').getBoundingClientRect();
                    return [...document.querySelectorAll('#piece-layer .handle')].map((h) => h.getBoundingClientRect())
                      .filter((r) => r.left + r.width / 2 < v.left || r.left + r.width / 2 > v.right ||
                                     r.top + r.height / 2 < v.top || r.top + r.height / 2 > v.bottom).length;''')
                self.assertEqual(outside, 0)
                page.driver.execute_script("document.getElementById('animation').scrollIntoView()")
                time.sleep(0.3)
                page.driver.save_screenshot(os.path.join(OUT_DIR, f'editor-phone-{language}.png'))
                page.driver.execute_script("document.getElementById('piece-page-title').scrollIntoView()")
                time.sleep(0.3)
                page.driver.save_screenshot(os.path.join(OUT_DIR, f'editor-phone-{language}-page2.png'))
        page.el('language-ja').click()


if __name__ == '__main__':
    main()
