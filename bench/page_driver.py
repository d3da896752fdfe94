"""What the page benchmarks share: a headless Chromium at a laptop's size
on the built page, and the page's own measures of its replays
(performance.measure 'korvex replay': to the first frame painted, and the
script's part of it)."""

import os
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By


def open_driver():
    options = webdriver.ChromeOptions()
    for argument in ['--headless=new', '--disable-gpu', '--no-first-run',
                     '--disable-background-networking', '--disable-component-update',
                     '--disable-sync', f'--user-data-dir={tempfile.mkdtemp()}',
                     '--window-size=1366,900'] + (['--no-sandbox'] if os.geteuid() == 0 else []):
        options.add_argument(argument)
    return webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)


def replays(driver):
    """Every replay the page measured, oldest first: frame (ms to the first
    frame painted) and script (ms to the replayed script)."""
    return driver.execute_script(
        "return performance.getEntriesByName('korvex replay')"
        ".map((e) => ({ frame: e.duration, script: e.detail.script }));")


def settled(driver, action, timeout=30):
    """Does `action`, waits for the replay it starts to end, and returns
    that replay's measure."""
    before = len(replays(driver))
    action()
    end = time.monotonic() + timeout
    while len(replays(driver)) <= before and time.monotonic() < end:
        time.sleep(0.002)
    while driver.find_element(By.ID, 'status').get_attribute('data-state') == 'busy':
        time.sleep(0.002)
    return replays(driver)[-1]
