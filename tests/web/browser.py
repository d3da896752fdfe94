"""What the page's browser tests share: a headless Chromium on the built page
(build/web/index.html opened from disk) used through its fields and buttons,
the native programs run on the same answers, and readers for what the page
downloads and draws (pictures through Pillow, python3-pil). Each tests/web/*_test.py takes the same arguments:

usage: NAME_test.py PAGE_DIR NATIVE_DIR OUT_DIR [unittest options, e.g. -k huge_png]
  PAGE_DIR    the built page (build/web)
  NATIVE_DIR  the native build holding korvex and korvex-preview
  OUT_DIR     where the downloads, the screenshots and the notes go
"""


import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from PIL import Image, ImageSequence
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DATA = os.path.join(ROOT, 'tests', 'data')
PAGE_DIR, NATIVE_DIR, OUT_DIR = (os.path.abspath(p) for p in sys.argv[1:4])
DOWNLOADS = os.path.join(OUT_DIR, 'downloads')


def read_bytes(path):
    with open(path, 'rb') as f:
        return f.read()


def replies_of(path):
    """The reply lines of a replies file of tests/data, as text."""
    with open(path, encoding='utf-8') as f:
        return f.read().split('\n')[:-1]


def native_run(name, replies, files=()):
    """korvex NAME with the replies as its input, in a fresh folder holding
    `files` (each a path, copied under its own name, or a pair of the name
    as korvex's bytes and the path of the content); NAME a str, or the
    bytes of the word as a Japanese machine hands it over (cp932). Returns
    (exit code, script bytes or None), and leaves what it wrote on its
    error stream in native_run.errors."""
    folder = tempfile.mkdtemp(dir=OUT_DIR)
    for file in files:
        if isinstance(file, tuple):
            shutil.copy(file[1], os.path.join(folder.encode(), file[0]))
        else:
            shutil.copy(file, folder)
    data = replies if isinstance(replies, bytes) else \
        ''.join(reply + '\n' for reply in replies).encode('cp932')
    result = subprocess.run([os.path.join(NATIVE_DIR, 'korvex'), name], input=data,
                            cwd=folder, capture_output=True)
    if isinstance(name, bytes):
        script = os.path.join(folder.encode(), name if b'.' in name else name + b'.mml')
    else:
        script = os.path.join(folder, name if '.' in name else name + '.mml')
    written = read_bytes(script) if os.path.exists(script) else None
    native_run.errors = result.stderr
    return result.returncode, written


def wait_until(condition, timeout=10):
    end = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > end:
            raise AssertionError('timed out')
        time.sleep(0.05)


# --- Pictures: korvex-preview's GIF read back, and PNGs to choose ----------------

def axe_violations(page, where):
    """axe-core's serious and critical findings on the page as it is, each
    named by `where`; the test is skipped where axe-core is not installed."""
    axe = os.environ.get('KORVEX_AXE', os.path.join(ROOT, 'build', 'web-test', 'axe',
                                                    'node_modules', 'axe-core', 'axe.min.js'))
    if not os.path.exists(axe):
        raise unittest.SkipTest(f'no axe-core at {axe} (.ci/browser installs it)')
    page.driver.execute_script(read_bytes(axe).decode())
    found = page.driver.execute_async_script('''
        const done = arguments[0];
        axe.run(document, { resultTypes: ['violations'] }).then((r) => done(
          r.violations.filter((v) => ['serious', 'critical'].includes(v.impact))
            .map((v) => v.id + ': ' + v.nodes.map((n) => n.target.join(' ')).join(', '))));''')
    return [f'{where}: {v}' for v in found]


def settle(page):
    """Waits until the replays that pointing started are over: none for a
    quarter of a second, and the status line not busy."""
    last = -1
    quiet_since = time.monotonic()
    end = time.monotonic() + 20
    while time.monotonic() < end:
        count = len(page.replays())
        if count != last:
            last = count
            quiet_since = time.monotonic()
        elif time.monotonic() - quiet_since > 0.25 and page.state() != 'busy':
            return
        time.sleep(0.02)
    raise AssertionError('the replays did not settle')

def gif_frames(path):
    """Every frame of a GIF as a viewer shows it, each drawn over the one
    before: a list of RGB tuples, X fastest."""
    with Image.open(path) as gif:
        return [list(frame.convert('RGB').getdata()) for frame in ImageSequence.Iterator(gif)]


def write_png(path, width, height, colour, hole):
    """A PNG of one colour, RGBA, with a see-through square `hole`
    (left, top, size) of alpha 0."""
    left, top, size = hole
    image = Image.new('RGBA', (width, height), tuple(colour) + (255,))
    if size > 0:
        image.paste(tuple(colour) + (0,), (left, top, left + size, top + size))
    image.save(path)


# --- The page -------------------------------------------------------------------

class Page:
    def __init__(self, width, height, phone=False, language='en-US', requests=False):
        options = webdriver.ChromeOptions()
        profile = tempfile.mkdtemp(dir=OUT_DIR)
        arguments = ['--headless=new', '--disable-gpu', '--no-first-run',
                     '--disable-background-networking', '--disable-component-update',
                     '--disable-sync', '--enable-precise-memory-info', f'--user-data-dir={profile}',
                     f'--window-size={width},{height}', f'--lang={language}']
        if os.geteuid() == 0:
            arguments.append('--no-sandbox')
        for argument in arguments:
            options.add_argument(argument)
        if phone:
            # A window is never narrower than Chromium allows on a desktop;
            # a phone's screen is emulated instead.
            options.add_experimental_option('mobileEmulation', {
                'deviceMetrics': {'width': width, 'height': height, 'pixelRatio': 2}})
        # Every request the page makes, to see that none leaves the machine:
        # for a page of its own, as the log of a page that plays for long
        # grows past what the driver hands back in time.
        if requests:
            options.set_capability('goog:loggingPrefs', {'performance': 'ALL'})
        options.add_experimental_option('prefs', {
            'download.default_directory': DOWNLOADS,
            'download.prompt_for_download': False,
            'intl.accept_languages': language,
            # The tests download many files from one page: no prompt for
            # the second and later, which a person would answer once.
            'profile.default_content_setting_values.automatic_downloads': 1,
        })
        self.driver = webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)
        self.driver.execute_cdp_cmd('Browser.setDownloadBehavior',
                                    {'behavior': 'allow', 'downloadPath': DOWNLOADS})
        self.open()

    def open(self):
        started = time.monotonic()
        self.driver.get('file://' + os.path.join(PAGE_DIR, 'index.html'))
        self.wait_state('waiting', 'done', 'ended', 'answered')
        self.load_seconds = time.monotonic() - started

    def quit(self):
        self.driver.quit()

    def el(self, id):
        return self.driver.find_element(By.ID, id)

    def state(self):
        """What the status line says of the run, as its colour shows it:
        busy, waiting, done, ended, refused or broken."""
        return self.el('status').get_attribute('data-state')

    def wait_state(self, *wanted, timeout=20):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if self.state() in wanted:
                return self.state()
            time.sleep(0.02)
        raise AssertionError(f'the page is {self.state()}, not {wanted}')

    def replays(self):
        """The page's own measures of its replays, one a replay, oldest first:
        duration to the first frame painted, script to the script, in ms."""
        return self.driver.execute_script(
            "return performance.getEntriesByName('korvex replay')"
            ".map((e) => ({ duration: e.duration, script: e.detail.script }));")

    def work(self):
        """How many changes the page was asked for since it opened, and how
        many have settled (every replay they asked for ended), as its status
        line carries them; both read at one moment."""
        return tuple(self.driver.execute_script(
            "const s = document.getElementById('status').dataset;"
            "return [Number(s.asked || 0), Number(s.settled || 0)];"))

    def settled(self, timeout=20):
        """Waits until every change asked for has settled."""
        end = time.monotonic() + timeout
        while True:
            asked, settled = self.work()
            if asked == settled:
                return asked
            if time.monotonic() > end:
                raise AssertionError(f'{asked - settled} of {asked} changes still unsettled')
            time.sleep(0.01)

    def act(self, action, *wanted):
        """Does `action`, then waits until the change it asks for has
        settled, with every replay it asked for (not an earlier change's,
        nor the first of two), and for the status the run then has."""
        before, _ = self.work()
        action()
        # The change may be asked for a moment later (a file read first).
        end = time.monotonic() + 20
        while self.work()[0] <= before and time.monotonic() < end:
            time.sleep(0.01)
        self.settled()
        return self.wait_state(*(wanted or ('waiting', 'done', 'ended', 'answered')))

    def reply(self, text):
        field = self.el('reply')
        return self.act(lambda: field.send_keys(text + Keys.ENTER))

    def replies(self, texts):
        for text in texts:
            self.reply(text)

    def start_again(self):
        self.act(lambda: self.el('start-again').click(), 'waiting')

    def start_empty(self):
        """Forgets everything the page keeps, as its button does, and waits
        until the page shows it: no answer, no file, the first question."""
        self.act(lambda: self.el('start-empty').click(), 'waiting')
        wait_until(lambda: not self.driver.find_elements(By.CSS_SELECTOR, '#answers > li, #files li')
                   and self.state() == 'waiting')

    def file_button(self, what, name):
        """The button `what` (Remove, Rename) of the file `name` in the list."""
        return self.driver.find_element(By.CSS_SELECTOR, f'#files button[aria-label="{what}: {name}"]')

    def download(self, button, name):
        target = os.path.join(DOWNLOADS, name)
        if os.path.exists(target):
            os.remove(target)
        # Now and then (about one download in a few hundred, on a loaded
        # machine) headless Chromium starts no download for a click whose
        # handler handed it one, the same button's next click a moment
        # before having saved: a click that starts nothing in 10 s is made
        # once more, and said on standard error, so that it stays seen.
        for attempt in range(2):
            wait_until(lambda: self.el(button).is_enabled())
            self.el(button).click()
            started = time.monotonic() + 10
            end = time.monotonic() + 30
            while time.monotonic() < end:
                if os.path.exists(target) and not os.path.exists(target + '.crdownload'):
                    time.sleep(0.1)
                    return read_bytes(target)
                if time.monotonic() > started and not os.path.exists(target + '.crdownload') \
                        and not os.path.exists(target):
                    break
                time.sleep(0.05)
            else:
                break
            print(f'browser: no download of {name} started in 10 s; clicked {button} again', file=sys.stderr)
        raise AssertionError(f'no download {name}; the downloads folder holds {sorted(os.listdir(DOWNLOADS))}')

    def download_file(self, name):
        """Downloads the file `name` of the page's folder by its own button;
        the path of the downloaded file."""
        target = os.path.join(DOWNLOADS, name)
        if os.path.exists(target):
            os.remove(target)
        self.file_button('Download', name).click()
        wait_until(lambda: os.path.exists(target) and not os.path.exists(target + '.crdownload'))
        time.sleep(0.1)
        return target

    def longest_task_and_heap(self, action):
        """Runs `action`; the longest time the page's main thread was busy
        meanwhile (ms: the longest gap of a 10 ms heartbeat) and its
        JavaScript heap afterwards (MB), as the browser measures them."""
        self.driver.execute_script('''
            window.testLongest = 0;
            clearInterval(window.testBeat);
            let last = performance.now();
            window.testBeat = setInterval(() => {
              const now = performance.now();
              testLongest = Math.max(testLongest, now - last - 10);
              last = now;
            }, 10);''')
        action()
        time.sleep(0.3)
        return self.driver.execute_script(
            'clearInterval(testBeat); return [testLongest, performance.memory.usedJSHeapSize / 1048576]')

    def screenshot(self, name):
        """The top of the page, the animation held at a frame with the piece
        in the middle of the screen."""
        if self.el('play').text == 'Pause':
            self.el('play').click()
        self.go_to_frame(6)
        self.driver.execute_script('window.scrollTo(0, 0)')
        self.driver.save_screenshot(os.path.join(OUT_DIR, name))

    def go_to_frame(self, frame):
        """Moves the frame slider with the keyboard, as a person would."""
        slider = self.el('frame-slider')
        slider.send_keys(Keys.HOME + Keys.ARROW_RIGHT * frame)

    def frame_count(self):
        """N of the frame line's "Frame n of N"."""
        return int(self.el('frame-info').text.split(' of ')[1].split(' ')[0])

    def console(self):
        return self.el('console').text

    def answer_row(self, question, piece=None):
        """The form's row of the answer to korvex's question `question` (its
        id, e.g. 'divisions'; for a question asked per piece, of piece
        `piece`), the first one when it was asked more than once."""
        css = f'#answers > li[data-question="{question}"]' + (f'[data-piece="{piece}"]' if piece else '')
        rows = self.driver.find_elements(By.CSS_SELECTOR, css)
        if not rows:
            raise AssertionError(f'no answer to {question}')
        return rows[0]

    def answer_field(self, question, piece=None):
        """The place in the answers of the answer to `question` (as
        answer_row) and its field."""
        row = self.answer_row(question, piece)
        return int(row.get_attribute('data-n')), row.find_element(By.TAG_NAME, 'input')

    def answer_text(self, question, piece=None):
        """What the form's row of the answer to `question` holds: its
        field's text, or for a yes/no row N when its No is pressed and Y
        when its Yes is."""
        row = self.answer_row(question, piece)
        toggles = row.find_elements(By.CSS_SELECTOR, 'button.toggle')
        if not toggles:
            return row.find_element(By.TAG_NAME, 'input').get_attribute('value')
        pressed = [b for b in toggles if b.get_attribute('aria-pressed') == 'true']
        return 'N' if pressed and 'no' in pressed[0].get_attribute('class').split() else 'Y'

    def answer_toggle(self, question, which):
        """The place in the answers of the yes/no answer to `question` and
        its toggle `which` (its text, e.g. Yes or No)."""
        row = self.answer_row(question)
        return (int(row.get_attribute('data-n')),
                next(b for b in row.find_elements(By.CSS_SELECTOR, 'button.toggle') if b.text == which))

    def waiting_row(self):
        """The row of the question the run waits at."""
        return self.driver.find_element(By.CSS_SELECTOR, '#answer-next li')

    def canvas(self, step):
        """The canvas as RGB tuples at every `step`-th pixel of every
        `step`-th row."""
        values = self.driver.execute_script('''
            const step = arguments[0];
            const data = document.getElementById('screen').getContext('2d')
                .getImageData(0, 0, 640, 400).data;
            const out = [];
            for (let y = 0; y < 400; y += step)
              for (let x = 0; x < 640; x += step) {
                const at = 4 * (y * 640 + x);
                out.push(data[at], data[at + 1], data[at + 2]);
              }
            return out;''', step)
        return [tuple(values[i:i + 3]) for i in range(0, len(values), 3)]


class LaptopPageTest(unittest.TestCase):
    """Cases on one page at a laptop's size, opened once for them all and
    started empty before each."""

    @classmethod
    def setUpClass(cls):
        cls.page = Page(1366, 900)

    @classmethod
    def tearDownClass(cls):
        cls.page.quit()

    def setUp(self):
        self.page.start_empty()


def main():
    """Runs the unittest cases of the calling test file."""
    os.makedirs(DOWNLOADS, exist_ok=True)
    unittest.main(module='__main__', argv=sys.argv[:1] + sys.argv[4:], verbosity=2)
