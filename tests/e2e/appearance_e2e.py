"""Settings → Appearance in the real app: choosing "dark" changes the page's theme at once,
and after a restart the app starts dark. Screenshots: dark, and light and dark at the smallest
window size.

usage: xvfb-run -a python3 tests/e2e/appearance_e2e.py <yarno binary> [artifact dir]
"""

import os
import sqlite3
import sys
import time

from webdriver import App, app_test

# The newest migration script's number is the schema version a fresh file reaches.
SCHEMA_VERSION = max(int(name.split("_", 1)[0]) for name in os.listdir(
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "migrations")) if name.endswith(".sql"))
SETTINGS = "a.nav-link[href='#settings']"

THEME = "return document.documentElement.getAttribute('data-theme')"
DARK = "input[name='appearance'][value='dark']"

def open_settings(app):
    """The app opens on Home; settings are one navigation entry away."""
    app.wait_until_started()
    app.script("location.hash = '#settings'")


def wait_for_stored(folder, expected, timeout=15):
    deadline = time.time() + timeout
    stored = None
    while time.time() < deadline:
        with sqlite3.connect(os.path.join(folder, "yarno.sqlite3")) as db:
            stored = db.execute("SELECT preference FROM appearance_settings WHERE id = 1").fetchone()[0]
        if stored == expected:
            return
        time.sleep(0.2)
    raise AssertionError(f"stored appearance stayed {stored!r}")


def main():
    with app_test(sys.argv) as (driver, binary, artifacts, data_home):
        app = App(driver, binary)
        app.wait_until_started()
        app.click(SETTINGS)
        app.find(DARK)
        assert app.script(THEME) == "auto", app.script(THEME)
        app.quit()

        folder = os.path.join(data_home, "yarno")
        assert os.stat(folder).st_mode & 0o777 == 0o700
        for sub in ("card-media", "translation-models/ja-en"):
            assert os.path.isdir(os.path.join(folder, sub)), sub
        with sqlite3.connect(os.path.join(folder, "yarno.sqlite3")) as db:
            assert db.execute("PRAGMA user_version").fetchone()[0] == SCHEMA_VERSION

        app = App(driver, binary)
        app.wait_until_started()
        app.click(SETTINGS)
        app.click(DARK)
        app.wait_for(THEME, "dark")
        app.wait_for("return document.querySelector('[data-testid=effective-theme]').textContent", "Showing dark")
        app.wait_for("return getComputedStyle(document.body).backgroundColor", "rgb(24, 25, 34)")
        wait_for_stored(folder, "dark")
        assert app.script("return document.querySelector('.error') === null")
        app.screenshot(os.path.join(artifacts, "appearance-dark.png"))
        app.set_window_size(360, 600)
        app.wait_for("return window.innerWidth <= 400", True)
        app.screenshot(os.path.join(artifacts, "appearance-dark-small.png"))
        # The light theme only on screen, for its picture: the stored choice stays dark.
        app.script("document.documentElement.setAttribute('data-theme', 'light')")
        app.screenshot(os.path.join(artifacts, "appearance-light-small.png"))
        app.quit()

        app = App(driver, binary)
        app.wait_until_started()
        app.click(SETTINGS)
        app.find(DARK)
        app.wait_for(THEME, "dark")
        app.quit()
    print("1 passed, 0 failed")


if __name__ == "__main__":
    main()
