#!/usr/bin/python3
"""Times the page in headless Chromium on this machine, with real input, on
the scenes of bench/scenes.sh (the default scene, the 320 x 200 piece over
500 points with its 1,501 transfers, and the largest scene: 521 answers and
a 500-point path), each figure beside its target:

- load: from opening build/web/index.html to the first question on screen
  (the end of the page's first replay);
- edit to first frame: an answer edited in its field of the form (keys, and
  Enter), from the Enter's key event to the first animation frame in which
  the canvas's pixels changed, the animation paused at a frame the edit
  changes;
- drag: a point dragged on the animation (the DevTools protocol's mouse
  events, a move every few milliseconds), the animation paused at the
  dragged step's frame: the updates a second (the frames in which the
  canvas's pixels changed, against the pointer moves a second the driver
  sent), move to paint (from the pointer move an update shows to the frame
  that shows it) and the longest task while dragging.

Everything the editor draws is on meanwhile: the frame strip, the onion
skin (turned on by its button) and the script's line of the frame on
screen (the script shown).

The canvas is watched by a script installed before the page's own: at every
animation frame it compares the canvas's pixels with those of the frame
before. A replay is taken to show the latest pointer move made before it
began, and to begin when the replay before it was painted (or at the first
move after, when the page was idle). The page's own measures of its
replays ('korvex replay', to the first frame painted as the page sees it)
are given too.

    bench/web_page.py [build/web] [runs]

Builds nothing: run `cmake --workflow --preset web` first. A benchmark, not
a test: the figures depend on the machine and what else runs on it.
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
here = os.path.dirname(os.path.abspath(__file__))
page_url = 'file://' + os.path.join(page_dir, 'index.html')

# Targets on this machine.
FRAME_MS, WORST_MS, UPDATES, LONG_TASK_MS, LOAD_MS = 16, 33, 30, 50, 135

# Installed before the page's scripts: input events stamped as they come,
# long tasks, and the canvas's pixels compared at every animation frame.
PROBE = r"""
window.bench = { inputs: [], paints: [], longTasks: [] };
for (const type of ['keydown', 'pointermove', 'pointerdown']) {
  addEventListener(type, (e) => bench.inputs.push([type, e.key || '', e.timeStamp]), true);
}
try {
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) bench.longTasks.push([e.startTime, e.duration]);
  }).observe({ type: 'longtask', buffered: true });
} catch (e) {}
let last = null;
function watch() {
  const canvas = document.getElementById('screen');
  if (canvas) {
    const now = performance.now();
    const pixels = new Uint32Array(canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data.buffer);
    let same = last !== null && last.length === pixels.length;
    for (let n = 0; same && n < pixels.length; ++n) same = pixels[n] === last[n];
    if (!same) {
      // Whether the screen is black (an animation's first frame: the
      // screen before its first line).
      let black = true;
      for (let n = 0; black && n < pixels.length; ++n) black = pixels[n] === 0xFF000000;
      bench.paints.push([now, black]);
      last = pixels;
    }
  }
  requestAnimationFrame(watch);
}
requestAnimationFrame(watch);
"""

driver = page_driver.open_driver()
driver.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument', {'source': PROBE})


def replays():
    return page_driver.replays(driver)


def first_replay_end():
    return driver.execute_script(
        "const e = performance.getEntriesByName('korvex replay')[0];"
        "return e ? e.startTime + e.duration : null;")


# --- Load ---------------------------------------------------------------------
loads = []
for _ in range(runs):
    driver.get(page_url)
    first = None
    while first is None:
        time.sleep(0.005)
        first = first_replay_end()
    loads.append(first)


# --- The scenes -----------------------------------------------------------------
work = tempfile.mkdtemp()
subprocess.run(['bash', '-c', f'source "{here}/scenes.sh"; make_cross_path; make_inside_path; '
                'largest_replies > largest.replies; region_replies > region.replies; '
                'default_replies > default.replies; printf "\\n%.0s" $(seq 15) >> default.replies'],
               cwd=work, check=True)


def points_of(name):
    with open(os.path.join(work, name)) as f:
        return [tuple(int(v) for v in line.split()) for line in f]


def idle(extra=0.4):
    """Waits for the page to finish its replay, and its check after it."""
    end = time.monotonic() + 30
    while driver.find_element(By.ID, 'status').get_attribute('data-state') == 'busy' and time.monotonic() < end:
        time.sleep(0.005)
    time.sleep(extra)


def open_scene(replies, files=()):
    driver.get(page_url)
    while first_replay_end() is None:
        time.sleep(0.01)
    for name in files:
        driver.find_element(By.ID, 'add-files').send_keys(os.path.join(work, name))
        time.sleep(0.3)
    page_driver.settled(driver, lambda: driver.find_element(By.ID, 'load-answers').send_keys(
        os.path.join(work, replies)), timeout=30)
    # The onion skin on (kept from one load to the next) and the script shown.
    onion = driver.find_element(By.ID, 'onion-skin')
    if onion.get_attribute('aria-pressed') != 'true':
        onion.click()
    details = driver.find_element(By.ID, 'script-details')
    if details.get_attribute('open') is None:
        details.find_element(By.TAG_NAME, 'summary').click()
    idle()


def hold_frame(frame):
    """Pauses the animation and moves the frame slider to `frame` by keys."""
    play = driver.find_element(By.ID, 'play')
    if play.text in ('Pause', '一時停止'):
        play.click()
    slider = driver.find_element(By.ID, 'frame-slider')
    if frame < 0:
        slider.send_keys(Keys.END + Keys.ARROW_LEFT * (-frame - 1))
    else:
        slider.send_keys(Keys.HOME + Keys.ARROW_RIGHT * frame)
    time.sleep(0.1)


def probe(what):
    return driver.execute_script(f'return window.bench.{what};')


def first_paint_after(moment, black=False):
    later = [t for t, dark in probe('paints') if t > moment and (dark or not black)]
    return later[0] if later else None


def field(question):
    """The field of the form's row that answers `question` (its id)."""
    rows = driver.find_elements(By.CSS_SELECTOR, f'#answers > li[data-question="{question}"]')
    if not rows:
        raise AssertionError(f'no answer field for {question}')
    return rows[-1].find_element(By.TAG_NAME, 'input')


def edits(question, values, frame, playing):
    """The answer to question `question` (its id) edited back and forth
    between `values`: from the Enter's key event to the first frame that
    shows the new animation. Playing, that is its first frame (the black
    screen before its first line), the animation having played on from its
    fifth (far from its end, so that it shows no black first frame of its
    own); paused at `frame` (from the end when negative), the first frame
    whose pixels changed."""
    timings, unseen = [], 0
    for n in range(runs):
        hold_frame(4 if playing else frame)
        idle(0.3)
        if playing:
            driver.find_element(By.ID, 'play').click()
            time.sleep(0.3)
        before = len(probe('inputs'))
        box = field(question)
        box.send_keys(Keys.CONTROL + 'a' + Keys.NULL, values[n % 2], Keys.ENTER)
        end = time.monotonic() + 10
        enter = None
        while time.monotonic() < end:
            inputs = probe('inputs')[before:]
            enters = [t for kind, key, t in inputs if kind == 'keydown' and key == 'Enter']
            enter = enters[-1] if enters else None
            if enter is not None and first_paint_after(enter, playing) is not None:
                break
            time.sleep(0.01)
        idle()
        painted = first_paint_after(enter, playing) if enter is not None else None
        if painted is None:
            unseen += 1
        else:
            timings.append(painted - enter)
    return timings, unseen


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


def drag(frm, to, frame, moves=120):
    """Drags from `frm` toward `to` and back, the animation held at `frame`:
    the latencies of the updates, the updates and the moves a second, and
    the longest task while dragging."""
    hold_frame(frame)
    idle(0.5)
    box = page_box()
    mouse(box, 'mouseMoved', *frm, button='none')
    mouse(box, 'mousePressed', *frm, button='left', clickCount=1, buttons=1)
    started = driver.execute_script('return performance.now();')
    for i in range(1, moves + 1):
        # Back and forth: every move a new place.
        share = (i % 40) / 40 if (i // 40) % 2 == 0 else 1 - (i % 40) / 40
        mouse(box, 'mouseMoved', frm[0] + (to[0] - frm[0]) * share, frm[1] + (to[1] - frm[1]) * share,
              button='left', buttons=1)
        time.sleep(0.001)
    mouse(box, 'mouseReleased', *frm, button='left', clickCount=1)
    idle(0.3)
    moved = [t for kind, _, t in probe('inputs') if kind == 'pointermove' and t >= started]
    if len(moved) < 2:
        return [], 0, 0, 0
    # The moves' own paints: from the first move to the last move's update.
    paints = [t for t, _ in probe('paints') if t > moved[0]]
    last_move = moved[-1]
    after_last = [p for p in paints if p > last_move]
    end = after_last[0] if after_last else last_move
    paints = [p for p in paints if p <= end]
    latencies = []
    previous = moved[0]
    for painted in paints:
        # The replay began when the one before was painted, or at the first
        # move after that; it shows the latest move made by then.
        waiting = [m for m in moved if m > previous]
        began = max(previous, waiting[0]) if waiting else previous
        shown = [m for m in moved if m <= began]
        if shown:
            latencies.append(painted - shown[-1])
        previous = painted
    span = (last_move - moved[0]) / 1000
    longest = max([d for s, d in probe('longTasks') if moved[0] <= s <= end] or [0])
    return latencies, len(paints) / span, len(moved) / span, longest


def own_measures(since):
    """The page's own measures of the replays since `since`: to the first
    frame painted as it sees it, and to the replayed script (the dialogue's
    part)."""
    taken = replays()[since:]
    return [r['frame'] for r in taken], [r['script'] for r in taken]


def summary(values):
    return (f'{statistics.median(values):6.1f} {max(values):6.1f}' if values else '     -      -')


results = []


def scene(name, replies, files, question, values, late, dragged_at, towards, held):
    open_scene(replies, files)
    mark = len(replays())
    playing = edits(question, values, late, True)
    paused = edits(question, values, late, False)
    edit_own = own_measures(mark)
    mark = len(replays())
    moved = drag(dragged_at, towards, held, moves=60 if files else 120)
    results.append((name, playing, paused, edit_own, moved, own_measures(mark)))


# The default scene: the division count edited, the line's end dragged.
scene('default', 'default.replies', [], 'divisions', ['5', '10'], 4, (632, 399), (300, 150), 4)

# The 320 x 200 piece over 500 points: the region's right X edited (every
# transfer changes), a point in the middle of its path dragged, the frame
# of its step held (frame 0 is the screen before the first line, frame 1
# the set-up's).
inside = points_of('inside.zh')
scene('320 x 200 piece, 500 points', 'region.replies', ['inside.zh'], 'region-right-x', ['311', '319'], -3,
      inside[250], (inside[250][0] + 100, inside[250][1] + 60), 252)

# The largest scene: piece 0's right X edited (8 and 16 pixels wide: every
# piece changes; a piece count of 254 would leave the 255th piece's place
# pending when it went back to 255), a point in the middle of its path
# dragged.
cross = points_of('cross.zh')
scene('largest', 'largest.replies', ['cross.zh'], 'region-right-x', ['15', '7'], -3,
      cross[250], (cross[250][0] - 100, cross[250][1] + 100), 252)
driver.quit()

print(f'load to the first question: median {statistics.median(loads):.0f} ms, min {min(loads):.0f}, '
      f'max {max(loads):.0f} ({runs} loads; target at most {LOAD_MS})')
print()
print(f'ms, median and worst; targets {FRAME_MS} and {WORST_MS} ms to a frame, {UPDATES} updates a second, '
      f'no task over {LONG_TASK_MS} ms')
print()
print(f'{"":30} {"edit to frame":>13} {"edit, paused":>13} {"drag: move":>13} {"updates":>7} '
      f'{"moves":>5} {"longest":>7} | {"page own: edit":>16} {"its dialogue":>13} {"drag":>13} {"its dialogue":>13}')
print(f'{"":30} {"(playing)":>13} {"(late frame)":>13} {"to paint":>13} {"a sec":>7} '
      f'{"a sec":>5} {"task":>7} |')
target = f'{FRAME_MS:6.1f} {WORST_MS:6.1f}'
print(f'{"target":30} {target:>13} {target:>13} {target:>13} {UPDATES:7.1f} {"":5} {LONG_TASK_MS:7.0f} |')
for name, (playing, unseen), (paused, unseen_paused), (edit_own, edit_script), moved, (drag_own, drag_script) in results:
    latencies, rate, moves, longest = moved
    note = f' ({unseen} + {unseen_paused} edits painted nothing new)' if unseen or unseen_paused else ''
    print(f'{name:30} {summary(playing):>13} {summary(paused):>13} {summary(latencies):>13} {rate:7.1f} '
          f'{moves:5.1f} {longest:7.0f} | {summary(edit_own):>16} {summary(edit_script):>13} '
          f'{summary(drag_own):>13} {summary(drag_script):>13}{note}')
