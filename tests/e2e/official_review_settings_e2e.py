"""Settings → WaniKani → Official reviews in the real app: the defaults load, batch size 5,
"Shuffled" and pronunciation audio off are saved to the database and shown again after a
restart, and a batch size beyond 100 is refused in the form. Screenshots: light, dark and the
smallest window.

usage: xvfb-run -a python3 tests/e2e/official_review_settings_e2e.py <yarno binary> [artifact dir]
"""

import os
import sqlite3
import sys
import time

from webdriver import App, app_test

FORM = "form.official-review-settings"
BATCH = "return document.querySelector('#official-batch-size')?.value ?? null"
ORDERING = "return document.querySelector('input[name=ordering]:checked')?.value ?? null"
AUDIO = "return document.querySelector('input[name=pronunciationAudioEnabled]')?.checked ?? null"
STATUS = "return document.querySelector('form.official-review-settings [role=status]')?.textContent ?? null"
SHOW_FORM = ("document.querySelector(arguments[0] + ' button[type=submit]')"
             ".scrollIntoView(false)")
TYPE = """
const input = document.querySelector(arguments[0]);
input.value = arguments[1];
input.dispatchEvent(new Event('input', { bubbles: true }));
"""


def open_form(app):
    app.click("a.nav-link[href='#settings']")
    app.click("[data-tab=wanikani]")
    app.find(FORM)


def stored_row(data_home):
    with sqlite3.connect(os.path.join(data_home, "yarno", "yarno.sqlite3")) as db:
        return db.execute(
            "SELECT batch_size, ordering, pronunciation_audio_enabled FROM official_review_settings WHERE id = 1"
        ).fetchone()


def main():
    with app_test(sys.argv) as (driver, binary, artifacts, data_home):
        app = App(driver, binary)
        app.wait_until_started()
        open_form(app)
        app.wait_for(BATCH, "20")
        app.wait_for(ORDERING, "available")
        app.wait_for(AUDIO, True)

        app.script(TYPE, "#official-batch-size", "101")
        app.click(FORM + " button[type=submit]")
        app.wait_for("return document.querySelector('#official-batch-size-error')?.textContent ?? null",
                     "Enter a whole number from 1 to 100.")
        assert stored_row(data_home) == (20, "available", 1)

        app.script(TYPE, "#official-batch-size", "5")
        app.click(FORM + " input[name=ordering][value=shuffled]")
        app.click(FORM + " input[name=pronunciationAudioEnabled]")
        app.click(FORM + " button[type=submit]")
        app.wait_for(STATUS, "Saved.")
        assert stored_row(data_home) == (5, "shuffled", 0), stored_row(data_home)
        app.script(SHOW_FORM, FORM)
        app.screenshot(os.path.join(artifacts, "official-review-settings.png"))
        app.quit()

        app = App(driver, binary)
        app.wait_until_started()
        open_form(app)
        app.wait_for(BATCH, "5")
        app.wait_for(ORDERING, "shuffled")
        app.wait_for(AUDIO, False)

        app.click("[data-tab=appearance]")
        app.click("input[name='appearance'][value='dark']")
        app.wait_for("return document.documentElement.getAttribute('data-theme')", "dark")
        open_form(app)
        app.wait_for(BATCH, "5")
        app.script(SHOW_FORM, FORM)
        app.screenshot(os.path.join(artifacts, "official-review-settings-dark.png"))
        app.set_window_size(360, 600)
        app.wait_for("return document.documentElement.clientWidth <= 360", True)
        app.script(SHOW_FORM, FORM)
        time.sleep(0.5)  # one repaint at the new size before a screenshot
        app.screenshot(os.path.join(artifacts, "official-review-settings-small.png"))
        app.quit()
    print("ok:", artifacts)


if __name__ == "__main__":
    main()
