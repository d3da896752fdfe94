#!/usr/bin/python3
"""Times the page in headless Chromium on this machine: how long it takes
from opening build/web/index.html to the first question on screen, and how
long from an edited answer (the division count of the default scene) to the
replayed script and the first frame of its animation on the canvas. Reports
the sizes of the two modules, whose WebAssembly is inside their JS.

    bench/web_page.py [build/web] [runs]

Builds nothing: run `cmake --workflow --preset web` first.
"""

import os
import statistics
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

page_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else 'build/web')
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10


def wasm_bytes(path):
    """The size of the WebAssembly that SINGLE_FILE keeps in base64 inside."""
    text = open(path, encoding='latin-1').read()
    marker = 'data:application/octet-stream;base64,AGFzbQ'  # "\0asm"
    start = text.index(marker) + len(marker) - len('AGFzbQ')
    end = text.index('"', start)
    return (end - start) * 3 // 4


options = webdriver.ChromeOptions()
for argument in ['--headless=new', '--disable-gpu', '--no-first-run',
                 '--disable-background-networking', '--disable-component-update',
                 '--disable-sync', f'--user-data-dir={tempfile.mkdtemp()}',
                 '--window-size=1366,900'] + (['--no-sandbox'] if os.geteuid() == 0 else []):
    options.add_argument(argument)
driver = webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)

# Each load: from the start of the navigation to the first question shown,
# the end of the page's first replay (performance.now() counts from the
# start of the navigation).
loads = []
for _ in range(runs):
    driver.get('file://' + os.path.join(page_dir, 'index.html'))
    first = None
    while first is None:
        time.sleep(0.005)
        first = driver.execute_script(
            "const e = performance.getEntriesByName('korvex replay')[0];"
            "return e ? e.startTime + e.duration : null;")
    loads.append(first)

# The default scene from its answers file, then the division count edited
# back and forth in its field, as a person does; the page measures each
# replay from the change to the replayed script, and to the first frame
# painted (it waits for the paint before its check).
def replays():
    return driver.execute_script(
        "return performance.getEntriesByName('korvex replay')"
        ".map((e) => ({ frame: e.duration, script: e.detail.script }));")


def settled(action):
    before = len(replays())
    action()
    end = time.monotonic() + 20
    while len(replays()) <= before and time.monotonic() < end:
        time.sleep(0.002)
    while driver.find_element(By.ID, 'status').get_attribute('data-state') == 'busy':
        time.sleep(0.002)
    return replays()[-1]


answers = os.path.join(tempfile.mkdtemp(), 'default.replies')
with open(answers, 'wb') as f:
    f.write(b'BACK.MU\nPARTS.MU\n' + b'\n' * 15)
settled(lambda: driver.find_element(By.ID, 'load-answers').send_keys(answers))
edits = []
for n in range(runs):
    field = next(item.find_element(By.TAG_NAME, 'input')
                 for item in driver.find_elements(By.CSS_SELECTOR, '#answers li')
                 if '分割数' in item.text)
    timing = settled(lambda: (field.send_keys(Keys.CONTROL + 'a' + Keys.NULL, ('10' if n % 2 else '5'), Keys.ENTER)))
    frames = int(driver.find_element(By.ID, 'frame-info').text.split(' of ')[1].split(' ')[0])
    edits.append(dict(timing, frames=frames))
driver.quit()

web = os.path.join(page_dir, 'korvex-web.js')
pages = os.path.join(page_dir, 'korvex-pages.js')
print(f'korvex-web.js    {os.path.getsize(web):7d} bytes, of which WebAssembly {wasm_bytes(web):7d}')
print(f'korvex-pages.js  {os.path.getsize(pages):7d} bytes, of which WebAssembly {wasm_bytes(pages):7d}')
page_files = sorted(f for f in os.listdir(page_dir)
                    if f.endswith(('.html', '.css')) or f.endswith('.js') and not f.startswith('korvex'))
rest = sum(os.path.getsize(os.path.join(page_dir, f))
           for f in page_files)
print(f'page files       {rest:7d} bytes ({", ".join(page_files)})')
print(f'load to the first question: median {statistics.median(loads):.0f} ms, '
      f'min {min(loads):.0f}, max {max(loads):.0f} ({runs} loads)')
scripts = [e['script'] for e in edits]
frames = [e['frame'] for e in edits]
print(f'edited answer to replayed script: median {statistics.median(scripts):.1f} ms, '
      f'max {max(scripts):.1f}')
print(f'edited answer to first frame painted: median {statistics.median(frames):.1f} ms, '
      f'max {max(frames):.1f} (frames {sorted(set(e["frames"] for e in edits))})')
