"""Settings → Review scheduling in the real app: the stored parameters load, a changed
maximum interval is saved to the database with a new version tag, and the About tab shows
the JMdict credit. Screenshots in light and dark, also at the smallest window size.

usage: xvfb-run -a python3 tests/e2e/fsrs_settings_e2e.py <yarno binary> [artifact dir]
"""

import json
import os
import sqlite3
import sys

from webdriver import App, app_test

SETTINGS = "a.nav-link[href='#settings']"

INTERVAL = "return document.querySelector('[name=maximumInterval]')?.value ?? null"
VERSION = "return document.querySelector('[data-testid=fsrs-parameter-version]').textContent"
TYPE = """
const input = document.querySelector(arguments[0]);
input.value = arguments[1];
input.dispatchEvent(new Event('input', { bubbles: true }));
"""


def stored_interval(folder):
    with sqlite3.connect(os.path.join(folder, "yarno.sqlite3")) as db:
        text = db.execute("SELECT parameters_json FROM fsrs_settings WHERE id = 1").fetchone()[0]
    return json.loads(text)["maximumInterval"]


def shot(app, artifacts, name, theme):
    """A screenshot in `theme`, set on screen only (the stored choice stays as it is)."""
    app.script("document.documentElement.setAttribute('data-theme', arguments[0])", theme)
    app.screenshot(os.path.join(artifacts, f"{name}.png"))


def small_window(app):
    app.set_window_size(360, 600)
    app.wait_for("return window.innerWidth <= 400", True)


def main():
    with app_test(sys.argv) as (driver, binary, artifacts, data_home):
        app = App(driver, binary)
        app.wait_until_started()
        app.click(SETTINGS)
        app.click("[data-tab=reviews]")
        app.wait_for(INTERVAL, "36500")
        before = app.script(VERSION)
        assert before.startswith("yarno-fsrs-v1-") and len(before) == 78, before
        app.screenshot(os.path.join(artifacts, "fsrs-settings.png"))

        app.script(TYPE, "[name=maximumInterval]", "3650")
        app.click("form.fsrs-form button[type=submit]")
        app.wait_for("return document.querySelector('[role=status]')?.textContent ?? null", "Saved.")
        after = app.script(VERSION)
        assert after != before and after.startswith("yarno-fsrs-v1-"), after
        assert stored_interval(os.path.join(data_home, "yarno")) == 3650

        app.script(TYPE, "[name=learningStepsMinutes]", "10, 5")
        app.click("form.fsrs-form button[type=submit]")
        app.wait_for("return document.querySelector('[name=learningStepsMinutes]').getAttribute('aria-invalid')",
                     "true")
        app.screenshot(os.path.join(artifacts, "fsrs-settings-invalid.png"))
        shot(app, artifacts, "fsrs-settings-invalid-dark", "dark")
        small_window(app)
        app.script("document.querySelector('[name=learningStepsMinutes]').scrollIntoView({block: 'center'})")
        shot(app, artifacts, "fsrs-settings-invalid-dark-small", "dark")
        shot(app, artifacts, "fsrs-settings-invalid-light-small", "light")

        app.click("[data-tab=about]")
        app.wait_for("return document.querySelector('[data-testid=jmdict-attribution]')?.textContent.includes("
                     "'Electronic Dictionary Research and Development Group') ?? false", True)
        shot(app, artifacts, "about-dark-small", "dark")
        app.set_window_size(1360, 860)
        app.wait_for("return window.innerWidth > 1000", True)
        shot(app, artifacts, "about", "light")
        app.quit()
    print("ok:", artifacts)


if __name__ == "__main__":
    main()
