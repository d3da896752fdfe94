#!/usr/bin/python3
"""Times the page in headless Chromium on this machine: how long it takes
from opening build/web/index.html to the first question on screen, and how
long from an edited answer (the division count of the default scene) to the
replayed script and the first frame of its animation on the canvas. Reports
the sizes of the two modules, whose WebAssembly is inside their JS. And
while dragging on the animation (the default scene's line end, a point of
the largest scene's 500-point path): from a pointer move to the first frame
painted for it, and the updates a second, against the targets (16 ms and
30 a second for the default scene, 50 ms for the largest).

    bench/web_page.py [build/web] [runs]

Builds nothing: run `cmake --workflow --preset web` first.
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

import page_driver

page_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else 'build/web')
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10


def wasm_bytes(path):
    """The size of the WebAssembly that SINGLE_FILE keeps in base64 inside."""
    text = open(path, encoding='latin-1').read()
    marker = 'data:application/octet-stream;base64,AGFzbQ'  # "\0asm"
    start = text.index(marker) + len(marker) - len('AGFzbQ')
    end = text.index('"', start)
    return (end - start) * 3 // 4


driver = page_driver.open_driver()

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
    return page_driver.replays(driver)


def settled(action):
    return page_driver.settled(driver, action, timeout=20)


answers = os.path.join(tempfile.mkdtemp(), 'default.replies')
with open(answers, 'wb') as f:
    f.write(b'BACK.MU\nPARTS.MU\n' + b'\n' * 15)
settled(lambda: driver.find_element(By.ID, 'load-answers').send_keys(answers))
edits = []
for n in range(runs):
    field = driver.find_element(By.CSS_SELECTOR, '#answers > li[data-question="divisions"] input')
    timing = settled(lambda: (field.send_keys(Keys.CONTROL + 'a' + Keys.NULL, ('10' if n % 2 else '5'), Keys.ENTER)))
    frames = int(driver.find_element(By.ID, 'frame-info').text.split(' of ')[1].split(' ')[0])
    edits.append(dict(timing, frames=frames))


# --- Dragging on the animation ----------------------------------------------
# A real drag through DevTools' Input events, a move every 8 ms; the page's
# pointer moves are stamped (a listener here, in the capture phase) and each
# replay is matched with the latest move it could have taken: from that move
# to the replay's first frame painted is one update.
def page_box():
    """The screen's box in the window, once it is scrolled into view: the
    canvas that shows its pixels at the zoom shown."""
    return driver.execute_script(
        "const s = document.getElementById('stage'); s.scrollIntoView({ block: 'center' });"
        "const r = document.getElementById('screen').getBoundingClientRect();"
        "return [r.left, r.top, r.width, r.height];")


def mouse(box, kind, x, y, **extra):
    """One mouse event at page pixel (x, y): one call to the browser, so
    that the moves come as fast as the driver can send them."""
    cx, cy = box[0] + (x + 0.5) * box[2] / 640, box[1] + (y + 0.5) * box[3] / 400
    driver.execute_cdp_cmd('Input.dispatchMouseEvent', dict(type=kind, x=cx, y=cy, **extra))


def drag_updates(frm, to, moves=120):
    driver.execute_script(
        "window.benchMoves = [];"
        "if (!window.benchHooked) { window.benchHooked = true;"
        "  document.addEventListener('pointermove', () => window.benchMoves.push(performance.now()), true); }")
    before = len(replays())
    box = page_box()
    mouse(box, 'mouseMoved', *frm, button='none')
    mouse(box, 'mousePressed', *frm, button='left', clickCount=1, buttons=1)
    for i in range(1, moves + 1):
        # Back and forth: every move a new place.
        share = (i % 40) / 40 if (i // 40) % 2 == 0 else 1 - (i % 40) / 40
        mouse(box, 'mouseMoved', frm[0] + (to[0] - frm[0]) * share, frm[1] + (to[1] - frm[1]) * share,
              button='left', buttons=1)
        time.sleep(0.001)
    mouse(box, 'mouseReleased', *frm, button='left', clickCount=1)
    end = time.monotonic() + 30
    time.sleep(0.3)
    while driver.find_element(By.ID, 'status').get_attribute('data-state') == 'busy' and time.monotonic() < end:
        time.sleep(0.01)
    entries = driver.execute_script(
        "return performance.getEntriesByName('korvex replay').slice(arguments[0])"
        ".map((e) => [e.startTime, e.startTime + e.duration]);", before)
    moves_at = driver.execute_script('return window.benchMoves;')
    latencies = []
    for start, painted in entries:
        taken = [m for m in moves_at if m <= start]
        if taken:
            latencies.append(painted - taken[-1])
    span = (moves_at[-1] - moves_at[0]) / 1000 if len(moves_at) > 1 else 1
    # The updates a second can be no more than the moves a second that the
    # driver manages to send; both are said.
    return latencies, len(entries) / span, len(moves_at) / span


def report_drag(what, latencies, rate, moves, target_ms):
    if not latencies:
        print(f'{what}: no update measured')
        return
    print(f'{what}: pointer move to first frame painted median {statistics.median(latencies):.1f} ms, '
          f'max {max(latencies):.1f} (target {target_ms} ms); {rate:.1f} updates a second while dragging'
          + (' (target 30)' if target_ms == 16 else '') + f', of {moves:.1f} pointer moves a second')


# The default scene: the line's end dragged.
default_drag = drag_updates((632, 399), (300, 150))

# The largest scene of bench/largest_scene.sh: its 500-point path, a point
# of it dragged.
largest = tempfile.mkdtemp()
here = os.path.dirname(os.path.abspath(__file__))
subprocess.run(['bash', '-c', f'source {here}/scenes.sh && cd {largest} && make_cross_path && largest_replies > replies'],
               check=True)
driver.find_element(By.ID, 'add-files').send_keys(os.path.join(largest, 'cross.zh'))
time.sleep(0.5)
settled(lambda: driver.find_element(By.ID, 'load-answers').send_keys(os.path.join(largest, 'replies')))
time.sleep(0.5)
with open(os.path.join(largest, 'cross.zh')) as f:
    first = [int(v) for v in f.readline().split()]
largest_drag = drag_updates((first[0], first[1]), (first[0] - 100, first[1] - 100), moves=60)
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
report_drag('default scene, dragging the line\'s end', *default_drag, 16)
report_drag('largest scene, dragging a point of its path', *largest_drag, 50)
