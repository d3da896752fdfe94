#!/usr/bin/python3
"""The animation exported as a GIF from the page, in a real browser: each
ready example (examples/) and a scene with chosen pictures of more than 256
colours, another frame time and a scale, exported through the page's own
controls and held to korvex-preview's GIF of the same script, frame by frame
(every screen and every delay, as Pillow reads them); the largest scene of
the benchmark exported with the page staying responsive; an export
cancelled; the control in Japanese and English with axe-core, and
screenshots.

usage: export_test.py PAGE_DIR NATIVE_DIR OUT_DIR [unittest options]
(as every test file here: see browser.py)
"""

import hashlib
import random

from selenium.webdriver.support.ui import Select

from browser import *  # noqa: F401,F403 (the page, the native runs, the readers)

EXAMPLES = os.path.join(ROOT, 'examples')


def gif_screens(path):
    """Every frame of a GIF as a viewer shows it (drawn over the one before),
    each as the digest of its RGB bytes, its size and the time it is shown."""
    with Image.open(path) as gif:
        return [(hashlib.sha256(frame.convert('RGB').tobytes()).hexdigest(), frame.size,
                 frame.info.get('duration'))
                for frame in ImageSequence.Iterator(gif)]


def preview_gif(script, options=(), pictures=()):
    """korvex-preview's GIF of `script` (bytes, as SCENE1.mml in a fresh
    folder holding `pictures`), with `options`; its path."""
    folder = tempfile.mkdtemp(dir=OUT_DIR)
    for picture in pictures:
        shutil.copy(picture, folder)
    with open(os.path.join(folder, 'SCENE1.mml'), 'wb') as f:
        f.write(script)
    subprocess.run([os.path.join(NATIVE_DIR, 'korvex-preview'), *options, 'SCENE1.mml'],
                   cwd=folder, check=True, capture_output=True)
    return os.path.join(folder, 'SCENE1.gif')


def bench_scene(name):
    """The replies file and the coordinate file of a scene of
    bench/scenes.sh ('largest' or 'region'), made in a fresh folder."""
    folder = tempfile.mkdtemp(dir=OUT_DIR)
    subprocess.run(['bash', '-c', f'source "{ROOT}/bench/scenes.sh" && make_cross_path && make_inside_path '
                    f'&& {name}_replies > {name}.replies'], cwd=folder, check=True)
    path = 'cross.zh' if name == 'largest' else 'inside.zh'
    return os.path.join(folder, f'{name}.replies'), os.path.join(folder, path)


class ExportTest(LaptopPageTest):
    def scene(self, replies, files=()):
        """The page's scene from an answers file and the folder's files, as a
        person gives them; the script it writes, which korvex writes too."""
        page = self.page
        for file in files:
            page.act(lambda: page.el('add-files').send_keys(file))
        page.act(lambda: page.el('load-answers').send_keys(replies), 'done')
        script = page.download('download-script', 'SCENE1.mml')
        self.assertEqual(native_run('SCENE1', read_bytes(replies), files), (0, script))
        return script

    def export(self, timeout=60):
        """Export GIF pressed; the GIF downloaded, once the note says so."""
        page = self.page
        target = os.path.join(DOWNLOADS, 'SCENE1.gif')
        if os.path.exists(target):
            os.remove(target)
        wait_until(lambda: page.el('export-gif').is_enabled())
        page.el('export-gif').click()
        wait_until(lambda: 'SCENE1.gif' in page.el('export-note').text, timeout)
        wait_until(lambda: os.path.exists(target) and not os.path.exists(target + '.crdownload'))
        time.sleep(0.1)
        return target

    def test_each_example_exports_korvex_previews_frames_and_times(self):
        page = self.page
        for name, files in (('default', ()), ('clipped', ('clipped.zh',)), ('curve', ('curve.zh',))):
            with self.subTest(name):
                page.start_empty()
                script = self.scene(os.path.join(EXAMPLES, f'{name}.replies'),
                                    [os.path.join(EXAMPLES, file) for file in files])
                exported = gif_screens(self.export())
                wanted = gif_screens(preview_gif(script))
                self.assertEqual(len(exported), len(wanted))
                self.assertEqual(exported, wanted)
                frames = len(wanted)
                self.assertIn(f'SCENE1.gif downloaded: {frames} frames of 100 ms', page.el('export-note').text)

    def test_chosen_pictures_a_frame_time_and_a_scale_are_korvex_previews_options(self):
        page = self.page
        folder = tempfile.mkdtemp(dir=OUT_DIR)
        # More than 256 colours each, and see-through holes in the pieces:
        # the fixed palette, and the page's pictures as korvex-preview reads
        # them.
        background = Image.new('RGBA', (640, 400))
        background.putdata([(x * 255 // 639, y * 255 // 399, (x + y) % 256, 255)
                            for y in range(400) for x in range(640)])
        background.save(os.path.join(folder, 'BACK.png'))
        pieces = Image.new('RGBA', (640, 400))
        pieces.putdata([((x * 7919 + y * 104729) % 251, (x * y) % 256, (x ^ y) & 255,
                         0 if (x + 2 * y) % 13 == 0 else 255) for y in range(400) for x in range(640)])
        pieces.save(os.path.join(folder, 'PARTS.png'))
        page.el('background-file').send_keys(os.path.join(folder, 'BACK.png'))
        wait_until(lambda: page.el('background-name').text == 'BACK.png')
        page.el('pieces-file').send_keys(os.path.join(folder, 'PARTS.png'))
        wait_until(lambda: page.el('pieces-name').text == 'PARTS.png')
        script = self.scene(os.path.join(EXAMPLES, 'default.replies'))
        Select(page.el('frame-ms')).select_by_value('25')
        Select(page.el('export-scale')).select_by_value('2')
        exported = gif_screens(self.export())
        # The stand-ins beside the script, as korvex-preview finds them.
        wanted = gif_screens(preview_gif(script, ['--delay', '25', '--scale', '2'],
                                         [os.path.join(folder, 'BACK.png'), os.path.join(folder, 'PARTS.png')]))
        self.assertEqual(exported, wanted)
        self.assertEqual({size for _, size, _ in exported}, {(1280, 800)})
        self.assertEqual({ms for _, _, ms in exported}, {30})  # a GIF keeps hundredths
        self.assertIn('14 frames of 30 ms', page.el('export-note').text)
        Select(page.el('frame-ms')).select_by_value('100')
        Select(page.el('export-scale')).select_by_value('1')

    def test_the_largest_scene_exports_with_the_page_responsive(self):
        page = self.page
        replies, path = bench_scene('largest')
        script = self.scene(replies, [path])
        # A heartbeat every 10 ms: the longest it waited is the longest the
        # page could not answer a click.
        page.driver.execute_script('''
            window.testLongest = 0;
            let last = performance.now();
            window.testBeat = setInterval(() => {
              const now = performance.now();
              testLongest = Math.max(testLongest, now - last - 10);
              last = now;
            }, 10);''')
        started = time.monotonic()
        exported = gif_screens(self.export())
        seconds = time.monotonic() - started
        longest = page.driver.execute_script('clearInterval(testBeat); return testLongest')
        self.assertEqual(exported, gif_screens(preview_gif(script)))
        self.assertEqual(len(exported), 502)
        self.assertLess(longest, 250)
        with open(os.path.join(OUT_DIR, 'timings.txt'), 'a') as f:
            f.write(f'GIF export of the largest scene: {seconds:.1f} s, longest task {longest:.0f} ms\n')

    def test_an_export_cancelled_downloads_nothing_and_the_next_one_is_whole(self):
        page = self.page
        replies, path = bench_scene('region')
        script = self.scene(replies, [path])
        target = os.path.join(DOWNLOADS, 'SCENE1.gif')
        if os.path.exists(target):
            os.remove(target)
        # Each pixel 4 x 4: some seconds of work.
        Select(page.el('export-scale')).select_by_value('4')
        page.el('export-gif').send_keys(Keys.ENTER)
        # The keyboard's place moves to Cancel while the export goes on.
        wait_until(lambda: page.el('export-cancel').is_displayed())
        self.assertEqual(page.driver.switch_to.active_element.get_attribute('id'), 'export-cancel')
        self.assertTrue(page.el('export-progress').is_displayed())
        self.assertFalse(page.el('export-gif').is_enabled())
        self.assertEqual(page.el('export-note').text, 'Making the GIF…')
        self.axe_clean('while exporting')
        page.driver.switch_to.active_element.send_keys(Keys.ENTER)
        wait_until(lambda: 'cancelled' in page.el('export-note').text)
        self.assertFalse(page.el('export-progress').is_displayed())
        self.assertEqual(page.driver.switch_to.active_element.get_attribute('id'), 'export-gif')
        time.sleep(0.5)
        self.assertFalse(os.path.exists(target))
        Select(page.el('export-scale')).select_by_value('1')
        self.assertEqual(gif_screens(self.export()), gif_screens(preview_gif(script)))

    def test_a_gif_beyond_korvex_previews_size_limit_stops_at_its_line(self):
        page = self.page
        folder = tempfile.mkdtemp(dir=OUT_DIR)
        noise = random.Random(7)
        for name in ('BACK.png', 'PARTS.png'):
            picture = Image.new('RGB', (640, 400))
            picture.putdata([tuple(noise.randrange(256) for _ in range(3)) for _ in range(640 * 400)])
            picture.save(os.path.join(folder, name))
        page.el('background-file').send_keys(os.path.join(folder, 'BACK.png'))
        page.el('pieces-file').send_keys(os.path.join(folder, 'PARTS.png'))
        wait_until(lambda: page.el('pieces-name').text == 'PARTS.png' and page.el('background-name').text == 'BACK.png')
        replies, path = bench_scene('region')
        script = self.scene(replies, [path])
        target = os.path.join(DOWNLOADS, 'SCENE1.gif')
        if os.path.exists(target):
            os.remove(target)
        Select(page.el('export-scale')).select_by_value('2')
        page.el('export-gif').click()
        wait_until(lambda: 'No GIF' in page.el('export-note').text, 120)
        self.assertFalse(page.el('export-progress').is_displayed())
        said = re.fullmatch(r'No GIF: by line (\d+) it would be larger than 64 MiB\.', page.el('export-note').text)
        self.assertIsNotNone(said, page.el('export-note').text)
        # korvex-preview stops at the same line.
        scene = tempfile.mkdtemp(dir=OUT_DIR)
        with open(os.path.join(scene, 'SCENE1.mml'), 'wb') as f:
            f.write(script)
        ran = subprocess.run([os.path.join(NATIVE_DIR, 'korvex-preview'), '--scale', '2',
                              '--background', os.path.join(folder, 'BACK.png'),
                              '--pieces', os.path.join(folder, 'PARTS.png'), 'SCENE1.mml'],
                             cwd=scene, capture_output=True, text=True)
        self.assertEqual(ran.returncode, 2)
        self.assertIn(f'would be larger than 64 MiB by line {said[1]} of SCENE1.mml', ran.stderr)
        self.assertFalse(os.path.exists(target))
        Select(page.el('export-scale')).select_by_value('1')

    def axe_clean(self, when):
        self.assertEqual(axe_violations(self.page, when), [])

    def test_the_control_in_both_languages_on_a_laptop_and_a_phone(self):
        page = self.page
        self.scene(os.path.join(EXAMPLES, 'default.replies'))
        for language, done in (('ja', 'をダウンロードしました'), ('en', 'downloaded')):
            page.el(f'language-{language}').click()
            self.assertEqual(page.el('export-gif').text, {'ja': 'GIF に書き出す', 'en': 'Export GIF'}[language])
            self.axe_clean(f'{language}, ready')
            self.export()
            self.assertIn(done, page.el('export-note').text)
            self.axe_clean(f'{language}, exported')
            self.shoot(page, f'export-laptop-{language}.png')
        page.el('language-en').click()
        for language in ('ja', 'en'):
            phone = Page(390, 844, phone=True, language=language)
            try:
                phone.act(lambda: phone.el('load-answers').send_keys(os.path.join(EXAMPLES, 'default.replies')),
                          'done')
                wait_until(lambda: phone.el('export-gif').is_enabled())
                phone.el('export-gif').click()
                wait_until(lambda: 'SCENE1.gif' in phone.el('export-note').text, 30)
                small = phone.driver.execute_script('''
                    return [...document.querySelectorAll('#export button, #export select')]
                      .filter((e) => e.offsetParent !== null)
                      .map((e) => [e.id, e.getBoundingClientRect()])
                      .filter(([, r]) => r.width < 44 || r.height < 44).map(([n, r]) => `${n} ${r.width}x${r.height}`);''')
                self.assertEqual(small, [])
                wide = phone.driver.execute_script('return document.documentElement.scrollWidth')
                self.assertLessEqual(wide, 390)
                self.shoot(phone, f'export-phone-{language}.png')
            finally:
                phone.quit()

    def shoot(self, page, name):
        """The animation's controls and the export in view, the animation
        paused."""
        if page.el('play').text in ('Pause', '一時停止'):
            page.el('play').click()
        page.driver.execute_script("document.getElementById('export').scrollIntoView({block: 'center'})")
        page.driver.save_screenshot(os.path.join(OUT_DIR, name))


if __name__ == '__main__':
    main()
