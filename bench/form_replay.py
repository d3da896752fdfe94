#!/usr/bin/python3
"""Times a replay on the page from the change to the first frame painted,
as the page's own 'korvex replay' measures say, for the scenes of
bench/scenes.sh: an answer edited in its field of the form (the last one,
the per-step command, and one near the start, which brings every later
answer back through the questions), and a change by question as the
pictures' pointer makes it (changes.byQuestion).

    bench/form_replay.py [build/web] [runs]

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

here = os.path.dirname(os.path.abspath(__file__))
page_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else 'build/web')
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10
work = tempfile.mkdtemp()
subprocess.run(['bash', '-c', f'source "{here}/scenes.sh"; make_cross_path; make_inside_path; '
                'largest_replies > largest.replies; region_replies > region.replies; '
                'default_replies > default.replies; printf "\\n%.0s" $(seq 15) >> default.replies'],
               cwd=work, check=True)

driver = page_driver.open_driver()
driver.get('file://' + os.path.join(page_dir, 'index.html'))


def settled(action):
    measure = page_driver.settled(driver, action)
    time.sleep(0.05)
    return measure


def field_of(n):
    return driver.find_elements(By.CSS_SELECTOR, '#answers > li')[n].find_element(By.TAG_NAME, 'input')


def report(what, timings):
    frames = [t['frame'] for t in timings]
    print(f'{what}: to the first frame median {statistics.median(frames):.1f} ms, max {max(frames):.1f}; '
          f'to the script median {statistics.median(t["script"] for t in timings):.1f} ms')


while driver.find_element(By.ID, 'status').get_attribute('data-state') in (None, 'busy'):
    time.sleep(0.05)
for scene, path, late, early, by_question in [
        ('default', None, -1, 3, ('divisions', '5', '10')),
        ('region', 'inside.zh', -1, 3, ('region-top-y', '8', '0')),
        ('largest', 'cross.zh', -1, 3, ('region-top-y', '8', '0'))]:
    settled(lambda: driver.find_element(By.ID, 'start-empty').click())
    if path:
        settled(lambda: driver.find_element(By.ID, 'add-files').send_keys(os.path.join(work, path)))
    settled(lambda: driver.find_element(By.ID, 'load-answers').send_keys(os.path.join(work, f'{scene}.replies')))
    count = len(driver.find_elements(By.CSS_SELECTOR, '#answers > li'))
    for name, n, texts in [('the last answer', count - 1, ('P:R4;', 'P:R8;')), ('an early answer', early, ('8', '0'))]:
        timings = []
        for k in range(runs):
            field = field_of(n)
            timings.append(settled(lambda: field.send_keys(Keys.CONTROL + 'a' + Keys.NULL, texts[k % 2], Keys.ENTER)))
        report(f'{scene} scene ({count} answers), {name} edited', timings)
    timings = []
    for k in range(runs):
        question, *values = by_question
        timings.append(settled(lambda: driver.execute_script(
            'changes.byQuestion([[arguments[0], arguments[1]]], [], { group: "bench" })',
            question, values[k % 2])))
    report(f'{scene} scene, byQuestion({question})', timings)
driver.quit()
