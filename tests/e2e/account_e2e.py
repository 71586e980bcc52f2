"""The Yarno account in the real app against the real account service on 127.0.0.1: the gate
shows only the sign-in screens, registering signs in once the service confirms, Settings →
Account shows the e-mail and signs out, signing in again opens the app, and a restart with the
stored session opens it at once. Screenshots of the sign-in screens, light and dark, at the
smallest window size.

usage: with_keyring.sh xvfb-run -a python3 tests/e2e/account_e2e.py <yarno-test-app> [artifact dir]
"""

import os
import sqlite3
import sys
import time

from webdriver import App, app_test

SMALL = (360, 600)
NEW_EMAIL = "new.learner@example.test"
NEW_PASSWORD = "a long enough password"


def shot(app, artifacts, name):
    # The window's last frame may trail the page by a moment after a resize or a new screen.
    time.sleep(0.5)
    app.screenshot(os.path.join(artifacts, f"account-{name}.png"))


def sign_out(app):
    app.script("location.hash = '#settings'")
    app.click("button[data-tab='account']")
    app.find("[data-testid='account-email']")
    app.click(".account-tab button")
    app.find("#sign-in-email")


def main():
    with app_test(sys.argv) as (driver, binary, artifacts, data_home):
        app = App(driver, binary, sign_in=False)
        app.set_window_size(*SMALL)
        app.find("#sign-in-email")
        app.wait_for("return document.querySelector('h1')?.textContent", "Sign in")
        assert app.script("return document.querySelector('.shell')") is None, "the gate hides the app"
        shot(app, artifacts, "sign-in-light-small")

        # A wrong password: the service's refusal, shown as it is.
        app.type("#sign-in-email", driver.account.EMAIL)
        app.type("#sign-in-password", "not the password")
        app.click("form button[type='submit']")
        app.wait_for("return document.querySelector('[data-testid=sign-in-error]')?.textContent",
                     "That email or password was not accepted.")

        # Register: the local service confirms at once, so the claim signs in by itself.
        app.click("button.link-button")
        app.find("#register-email")
        shot(app, artifacts, "register-light-small")
        app.type("#register-email", NEW_EMAIL)
        app.type("#register-password", NEW_PASSWORD)
        app.click("form button[type='submit']")
        app.find(".shell", timeout=30)
        app.wait_until_started()

        app.script("location.hash = '#settings'")
        app.click("button[data-tab='account']")
        app.wait_for("return document.querySelector('[data-testid=account-email]')?.textContent", NEW_EMAIL)
        shot(app, artifacts, "settings-account-light-small")

        # Dark, then signed out: the sign-in screen in the dark theme.
        app.click("button[data-tab='appearance']")
        app.click("input[name='appearance'][value='dark']")
        app.wait_for("return document.documentElement.getAttribute('data-theme')", "dark")
        app.script("location.hash = '#settings'")
        app.click("button[data-tab='account']")
        shot(app, artifacts, "settings-account-dark-small")
        sign_out(app)
        shot(app, artifacts, "sign-in-dark-small")
        app.click("button.link-button")
        app.find("#register-email")
        shot(app, artifacts, "register-dark-small")
        app.click("button.link-button")

        # The account made by the test's service signs in through the form.
        app.sign_in(driver.account.EMAIL, driver.account.PASSWORD)
        app.script("location.hash = '#settings'")
        app.click("button[data-tab='account']")
        app.wait_for("return document.querySelector('[data-testid=account-email]')?.textContent",
                     driver.account.EMAIL)
        app.quit()

        # The stored session opens the app at once on the next start.
        app = App(driver, binary, sign_in=False)
        app.find(".shell", timeout=30)
        app.wait_until_started()
        app.set_window_size(1200, 800)
        sign_out(app)
        shot(app, artifacts, "sign-in-dark-large")
        app.quit()

        # The database never holds the session token.
        with sqlite3.connect(os.path.join(data_home, "yarno", "yarno.sqlite3")) as db:
            dump = "\n".join(db.iterdump())
        assert "yarno-account-token" not in dump
        assert "Bearer" not in dump
    print("1 passed, 0 failed")


if __name__ == "__main__":
    main()
