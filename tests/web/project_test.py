#!/usr/bin/python3
"""The page's keeping in a real browser: the project file saved, the page
started empty and the file opened again (by its button and by a drop),
under whatever name the browser gave the download; two tabs of the page,
one started empty, the other's work lost nowhere; the editor's settings
across a reload; and a PNG whose data runs on refused in korvex-preview's
words. Every script is held against native korvex's.

usage: project_test.py PAGE_DIR NATIVE_DIR OUT_DIR [unittest options]
(as every test file here: see browser.py)
"""

import base64
import io
import json
import os
import re
import shutil
import struct
import subprocess
import tempfile
import time
import unittest
import zipfile
import zlib

from selenium.webdriver.support.ui import Select

from browser import *  # noqa: F401,F403 (the page, the native runs, the readers)


def newest_download(action):
    """Does `action` (a click that downloads) and returns the name the
    browser gave the file and its bytes."""
    def files():
        # The browser renames a download as it ends: a name listed may be
        # gone by the time it is looked at.
        stamps = {}
        for name in os.listdir(DOWNLOADS):
            try:
                stamps[name] = os.stat(os.path.join(DOWNLOADS, name)).st_mtime_ns
            except FileNotFoundError:
                pass
        return stamps
    before = files()
    action()
    end = time.monotonic() + 10
    while time.monotonic() < end:
        now = files()
        new = [name for name, stamp in now.items() if before.get(name) != stamp]
        if new and not any(name.endswith('.crdownload') for name in now):
            time.sleep(0.1)
            return new[0], read_bytes(os.path.join(DOWNLOADS, new[0]))
        time.sleep(0.05)
    raise AssertionError('no download')


def percent(name):
    """A name as the project file writes it: its cp932 bytes, all but the
    letters, digits, ".", "_" and "-" as %XX (worked out here on its own)."""
    return ''.join(chr(b) if chr(b).isascii() and (chr(b).isalnum() or chr(b) in '._-') else f'%{b:02X}'
                   for b in name.encode('cp932'))


def png_that_runs_on(path, inflated):
    """A 640 x 400 colour PNG whose data inflates to `inflated` bytes of
    zeros: its rows (400 of 1 + 1920 bytes), and what more there is."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body))
    packer = zlib.compressobj(9)
    data = b''.join(packer.compress(bytes(min(1 << 20, inflated - at))) for at in range(0, inflated, 1 << 20))
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 640, 400, 8, 2, 0, 0, 0))
                + chunk(b'IDAT', data + packer.flush()) + chunk(b'IEND', b''))


ROWS = 400 * (1 + 640 * 3)


def drop_on_page(page, name, data):
    """What a file manager's drop of a file on the page (off the boxes that
    take files) hands it."""
    page.driver.execute_script('''
        const bytes = Uint8Array.from(atob(arguments[1]), (c) => c.charCodeAt(0));
        const transfer = new DataTransfer();
        transfer.items.add(new File([bytes], arguments[0]));
        const target = document.getElementById('about');
        for (const type of ['dragenter', 'dragover', 'drop'])
          target.dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true }));
        ''', name, base64.b64encode(data).decode())


class ProjectTest(LaptopPageTest):
    def setUp(self):
        super().setUp()
        if self.page.el('language-en').get_attribute('aria-pressed') != 'true':
            self.page.el('language-en').click()

    def scene_with_every_part(self):
        """A scene of the clipped path whose script and coordinate file have
        names a browser will not keep, with both pictures: its replies and
        the native script for them."""
        page = self.page
        folder = tempfile.mkdtemp(dir=OUT_DIR)
        route = os.path.join(folder, 'A:B?C.zh')
        shutil.copy(os.path.join(DATA, 'clipped.zh'), route)
        background, pieces = os.path.join(folder, '背景.png'), os.path.join(folder, 'pieces.png')
        write_png(background, 640, 400, (200, 40, 90), (600, 360, 8))
        write_png(pieces, 640, 400, (20, 140, 60), (8, 8, 16))
        name = page.el('name')
        page.act(lambda: name.send_keys(Keys.CONTROL + 'a' + Keys.NULL, '場面:1', Keys.TAB))
        page.act(lambda: page.el('add-files').send_keys(route))
        page.el('background-file').send_keys(background)
        wait_until(lambda: page.el('background-name').text == '背景.png')
        page.el('pieces-file').send_keys(pieces)
        wait_until(lambda: page.el('pieces-name').text == 'pieces.png')
        replies = replies_of(os.path.join(DATA, 'clipped.replies'))
        replies[replies.index('clipped')] = 'A:B?C'
        page.replies(replies)
        self.assertEqual(page.state(), 'done')
        code, script = native_run('場面:1', replies, [route])
        self.assertEqual(code, 0)
        return replies, script

    def shows_the_scene(self, replies, script, shown):
        page = self.page
        self.assertEqual(page.state(), 'done')
        self.assertEqual(page.el('name').get_attribute('value'), '場面:1')
        self.assertIn('A:B?C.zh', page.el('files').text)
        self.assertEqual(page.el('background-name').text, '背景.png')
        self.assertEqual(page.el('pieces-name').text, 'pieces.png')
        self.assertEqual(newest_download(lambda: page.el('download-script').click())[1], script)
        self.assertEqual(newest_download(lambda: page.el('download-answers').click())[1],
                         ''.join(r + '\n' for r in replies).encode('cp932'))
        page.go_to_frame(3)
        wait_until(lambda: page.canvas(8) == shown)

    def test_1_a_project_saved_and_opened_again_is_the_same_scene(self):
        page = self.page
        replies, script = self.scene_with_every_part()
        page.go_to_frame(3)
        time.sleep(0.2)
        shown = page.canvas(8)
        self.assertIn((200, 40, 90), shown)  # the background chosen
        called, project = newest_download(lambda: page.el('save-project').click())
        # The browser's name for it is its own; the names inside are the truth.
        self.assertNotIn(':', called)
        entries = zipfile.ZipFile(io.BytesIO(project))
        manifest = json.loads(entries.read('project.json'))
        self.assertEqual((manifest['format'], manifest['version']), ('korvex-project', 1))
        self.assertEqual(manifest['name'], percent('場面:1'))
        self.assertEqual(manifest['files'], [percent('A:B?C.zh')])
        self.assertEqual(manifest['pictures'], {'background': '背景.png', 'pieces': 'pieces.png'})
        self.assertEqual(entries.read('files/' + percent('A:B?C.zh')), read_bytes(os.path.join(DATA, 'clipped.zh')))
        self.assertEqual(native_run('場面:1', entries.read('answers.txt'),
                                    [(b'A:B?C.zh', os.path.join(DATA, 'clipped.zh'))]), (0, script))

        # Opened by its button on an empty page.
        page.start_empty()
        page.act(lambda: page.el('open-project').send_keys(os.path.join(DOWNLOADS, called)), 'done')
        self.shows_the_scene(replies, script, shown)
        # One step of undo takes it back out.
        page.act(lambda: page.el('undo').click(), 'waiting')
        self.assertEqual(page.el('files').text, '')

        # Dropped on the page, under another name still.
        page.start_empty()
        page.act(lambda: drop_on_page(page, 'whatever it was called', project), 'done')
        self.shows_the_scene(replies, script, shown)
        # And kept by the browser, as any scene is.
        page.open()
        self.shows_the_scene(replies, script, shown)

    def test_2_what_is_not_a_project_says_so(self):
        page = self.page
        found = []
        for language, words in (('en', 'is not a project file'), ('ja', 'はプロジェクトファイルではありません')):
            page.el(f'language-{language}').click()
            page.el('open-project').send_keys(os.path.join(DATA, 'clipped.zh'))
            wait_until(lambda: words in page.el('project-error').text)
            self.assertTrue(page.el('project-error').text.startswith('clipped.zh '))
            found += axe_violations(page, f'{language}, a refused project file')
            page.driver.execute_script("document.getElementById('save-project').scrollIntoView({block: 'center'})")
            page.driver.save_screenshot(os.path.join(OUT_DIR, f'page-project-refused-laptop-{language}.png'))
        page.el('language-en').click()
        self.assertEqual(found, [])

    def test_3_two_tabs_and_start_empty_in_one_lose_nothing_in_the_other(self):
        page = self.page
        driver = page.driver
        folder = tempfile.mkdtemp(dir=OUT_DIR)
        route = os.path.join(folder, 'ROUTE.zh')
        shutil.copy(os.path.join(DATA, 'clipped.zh'), route)
        page.act(lambda: page.el('add-files').send_keys(route))
        replies = replies_of(os.path.join(DATA, 'clipped.replies'))
        replies[replies.index('clipped')] = 'ROUTE'
        page.replies(replies)
        first = driver.current_window_handle
        # A second tab of the page: the same scene comes back in it.
        driver.switch_to.new_window('tab')
        second = driver.current_window_handle
        page.open()
        self.assertIn('ROUTE.zh', page.el('files').text)
        page.start_empty()

        # The first tab is told, and keeps its work while the person chooses.
        driver.switch_to.window(first)
        wait_until(lambda: page.el('elsewhere').is_displayed())
        self.assertIn('another tab', page.el('elsewhere-text').text)
        self.assertIn('ROUTE.zh', page.el('files').text)
        # An edit here writes nothing over the other tab's work: a third tab
        # finds what the second kept.
        replies[-1] = 'P:R4;'
        n, field = page.answer_field('step-command')
        page.act(lambda: (field.clear(), field.send_keys(replies[-1] + Keys.ENTER)), 'done')
        code, script = native_run('SCENE1', replies, [route])
        self.assertEqual(code, 0)
        self.assertEqual(page.download('download-script', 'SCENE1.mml'), script)
        driver.switch_to.new_window('tab')
        page.open()
        self.assertEqual(page.state(), 'waiting')
        self.assertEqual(page.el('files').text, '')
        driver.close()

        driver.switch_to.window(first)
        found = []
        for language in ('ja', 'en'):
            page.el(f'language-{language}').click()
            found += axe_violations(page, f'{language}, the other tab\'s change told')
        page.driver.execute_script('window.scrollTo(0, 0)')
        page.driver.save_screenshot(os.path.join(OUT_DIR, 'page-elsewhere-laptop-en.png'))
        page.el('language-ja').click()
        page.driver.save_screenshot(os.path.join(OUT_DIR, 'page-elsewhere-laptop-ja.png'))
        page.el('language-en').click()
        self.assertEqual(found, [])

        # Keeping this tab's work: a reload brings all of it back, the
        # coordinate file too.
        page.el('elsewhere-keep').click()
        wait_until(lambda: not page.el('elsewhere').is_displayed() and 'kept' in page.el('kept').text)
        page.open()
        self.assertEqual(page.state(), 'done')
        self.assertIn('ROUTE.zh', page.el('files').text)
        self.assertEqual(page.download('download-script', 'SCENE1.mml'), script)

        # The second tab is told in turn, and loads it.
        driver.switch_to.window(second)
        wait_until(lambda: page.el('elsewhere').is_displayed())
        page.act(lambda: page.el('elsewhere-load').click(), 'done')
        self.assertFalse(page.el('elsewhere').is_displayed())
        self.assertIn('ROUTE.zh', page.el('files').text)
        self.assertEqual(page.download('download-script', 'SCENE1.mml'), script)
        driver.close()
        driver.switch_to.window(first)

    def test_4_the_editors_settings_survive_a_reload(self):
        page = self.page
        page.replies(replies_of(os.path.join(DATA, 'default.replies')))
        Select(page.el('frame-ms')).select_by_value('500')
        page.el('loop').click()
        page.el('trail').click()
        page.open()
        self.assertEqual(page.el('frame-ms').get_attribute('value'), '500')
        self.assertEqual(page.el('loop').get_attribute('aria-pressed'), 'false')
        self.assertEqual(page.el('trail').get_attribute('aria-pressed'), 'false')
        # They are the editor's, not the scene's: Start empty leaves them.
        page.start_empty()
        page.open()
        self.assertEqual(page.el('frame-ms').get_attribute('value'), '500')
        # As a frame time of 500 ms plays: three frames in 1.5 s.
        page.replies(replies_of(os.path.join(DATA, 'default.replies')))
        if page.el('play').text == 'Play':
            page.el('play').click()
        frame = lambda: int(page.el('frame-info').text.split(' ')[1])
        first = frame()
        time.sleep(1.5)
        self.assertIn(frame() - first, (2, 3, 4))
        Select(page.el('frame-ms')).select_by_value('100')
        page.el('loop').click()
        page.el('trail').click()

    def test_5_a_png_whose_data_runs_on_is_refused_as_korvex_preview_refuses_it(self):
        page = self.page
        folder = tempfile.mkdtemp(dir=OUT_DIR)
        bomb = os.path.join(folder, 'BACK.png')
        png_that_runs_on(bomb, 200 << 20)
        self.assertLess(os.path.getsize(bomb), 300000)
        # korvex-preview on the default scene, the PNG beside it.
        page.replies(replies_of(os.path.join(DATA, 'default.replies')))
        script = page.download('download-script', 'SCENE1.mml')
        with open(os.path.join(folder, 'SCENE1.mml'), 'wb') as f:
            f.write(script)
        preview = subprocess.run([os.path.join(NATIVE_DIR, 'korvex-preview'), '-o', 'SCENE1.gif', 'SCENE1.mml'],
                                 cwd=folder, capture_output=True, text=True)
        self.assertEqual(preview.returncode, 2)
        said = re.search(r'cannot read (\S+) as a PNG: (.*)', preview.stderr)
        self.assertTrue(said, preview.stderr)
        started = time.monotonic()
        page.el('background-file').send_keys(bomb)
        wait_until(lambda: page.el('picture-error').text)
        self.assertLess(time.monotonic() - started, 2)
        self.assertEqual(page.el('picture-error').text, f'Cannot read BACK.png as a PNG: {said.group(2)}.')
        self.assertEqual(page.el('background-name').text, 'placeholder')
        # The same rule as korvex-preview's to the byte: twice the rows is
        # not refused for it, a byte more is; the rows alone are a picture.
        for inflated, refused in ((2 * ROWS + 1, True), (2 * ROWS, False), (ROWS, False)):
            png = os.path.join(folder, f'{inflated}.png')
            png_that_runs_on(png, inflated)
            page.el('picture-error').location_once_scrolled_into_view
            page.el('background-clear').click()
            said_before = page.el('picture-error').text
            page.el('background-file').send_keys(png)
            wait_until(lambda: page.el('picture-error').text not in ('', said_before)
                       or page.el('background-name').text == f'{inflated}.png')
            self.assertEqual('runs on far past' in page.el('picture-error').text, refused, inflated)
            with open(os.path.join(folder, 'BACK.png'), 'wb') as f:
                f.write(read_bytes(png))
            preview = subprocess.run([os.path.join(NATIVE_DIR, 'korvex-preview'), '-o', 'SCENE1.gif', 'SCENE1.mml'],
                                     cwd=folder, capture_output=True, text=True)
            self.assertEqual('runs on far past' in preview.stderr, refused, inflated)
        self.assertEqual(page.el('background-name').text, f'{ROWS}.png')


class PhoneProjectTest(unittest.TestCase):
    def test_the_new_controls_at_a_phones_width(self):
        for language in ('ja', 'en'):
            phone = Page(390, 844, phone=True, language=language)
            driver = phone.driver
            try:
                phone.replies(replies_of(os.path.join(DATA, 'default.replies')))
                driver.execute_script("document.getElementById('save-project').scrollIntoView({block: 'center'})")
                driver.save_screenshot(os.path.join(OUT_DIR, f'page-project-phone-{language}.png'))
                # Another tab starts empty: the notice and its two choices.
                first = driver.current_window_handle
                driver.switch_to.new_window('tab')
                phone.open()
                phone.start_empty()
                driver.close()
                driver.switch_to.window(first)
                wait_until(lambda: phone.el('elsewhere').is_displayed())
                driver.execute_script('window.scrollTo(0, 0)')
                driver.save_screenshot(os.path.join(OUT_DIR, f'page-elsewhere-phone-{language}.png'))
                small = driver.execute_script('''
                    return ['save-project', 'open-project', 'elsewhere-load', 'elsewhere-keep']
                      .map((id) => document.getElementById(id)).map((e) => e.type === 'file' ? e.parentElement : e)
                      .map((e) => [e.id || e.textContent, e.getBoundingClientRect()])
                      .filter(([, r]) => r.width < 44 || r.height < 44).map(([n]) => n);''')
                self.assertEqual(small, [])
                self.assertEqual(axe_violations(phone, f'{language}, at a phone\'s width'), [])
                phone.el('elsewhere-keep').click()
                wait_until(lambda: not phone.el('elsewhere').is_displayed())
            finally:
                phone.quit()


if __name__ == '__main__':
    main()
