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

# Each load: from the start of the navigation to the first question shown
# (the page marks its body "waiting" right after drawing it).
loads = []
for _ in range(runs):
    driver.get('file://' + os.path.join(page_dir, 'index.html'))
    while driver.execute_script('return document.body.dataset.state') != 'waiting':
        time.sleep(0.005)
    # performance.now() counts from the start of the navigation.
    loads.append(driver.execute_script('return performance.now()'))

# The default scene, then the division count edited back and forth; each
# edit timed inside the page from the change to the replayed script, and to
# the first frame painted (the page waits for the paint before its check).
replies = ['BACK.MU', 'PARTS.MU'] + [''] * 15
edits = driver.execute_async_script('''
  const [replies, runs, done] = arguments;
  (async () => {
    state.answers = replies.map((r) => cp932.encode(r).bytes);
    await replay();
    const division = state.answers.length - 3;  // before the summary and the step command
    const times = [];
    for (let n = 0; n < runs; ++n) {
      state.answers[division] = cp932.encode(n % 2 ? '10' : '5').bytes;
      await replay();
      times.push({ script: lastTiming.run, frame: lastTiming.frame, frames: player.frames });
    }
    done(times);
  })();''', replies, runs)
driver.quit()

web = os.path.join(page_dir, 'korvex-web.js')
pages = os.path.join(page_dir, 'korvex-pages.js')
print(f'korvex-web.js    {os.path.getsize(web):7d} bytes, of which WebAssembly {wasm_bytes(web):7d}')
print(f'korvex-pages.js  {os.path.getsize(pages):7d} bytes, of which WebAssembly {wasm_bytes(pages):7d}')
rest = sum(os.path.getsize(os.path.join(page_dir, f))
           for f in ('index.html', 'page.js', 'page.css', 'cp932.js'))
print(f'page files       {rest:7d} bytes (index.html, page.js, page.css, cp932.js)')
print(f'load to the first question: median {statistics.median(loads):.0f} ms, '
      f'min {min(loads):.0f}, max {max(loads):.0f} ({runs} loads)')
scripts = [e['script'] for e in edits]
frames = [e['frame'] for e in edits]
print(f'edited answer to replayed script: median {statistics.median(scripts):.1f} ms, '
      f'max {max(scripts):.1f}')
print(f'edited answer to first frame painted: median {statistics.median(frames):.1f} ms, '
      f'max {max(frames):.1f} (frames {sorted(set(e["frames"] for e in edits))})')
