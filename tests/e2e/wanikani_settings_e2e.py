"""Settings → WaniKani in the real app beside a real keyring: a saved token shows the tab
connected, stays connected after a restart, never reaches Yarno's own files, and
disconnecting forgets it. Screenshots: light, dark and the smallest window.

usage: tests/support/with_keyring.sh xvfb-run -a python3 tests/e2e/wanikani_settings_e2e.py \
           <yarno binary> [artifact dir]
"""

import os
import sys

from webdriver import App, app_test

TOKEN = "3f9c2a7e-81d4-4b6a-9e0f-5c7d2b1a8e64"
CONNECTED = ("return document.querySelector('[data-testid=wanikani-connection]')"
             "?.getAttribute('data-connected') ?? null")
STATUS = "return document.querySelector('.wanikani-tab [role=status]')?.textContent ?? null"
TYPE = """
const input = document.querySelector(arguments[0]);
input.value = arguments[1];
input.dispatchEvent(new Event('input', { bubbles: true }));
"""


def open_tab(app):
    app.click("a.nav-link[href='#settings']")
    app.click("[data-tab=wanikani]")
    app.find("[data-testid=wanikani-connection]")


def files_holding(folder, needle):
    found = []
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                if needle.encode() in f.read():
                    found.append(path)
    return found


def main():
    if not os.environ.get("YARNO_KEYRING_SESSION"):
        sys.exit("run under tests/support/with_keyring.sh")
    with app_test(sys.argv) as (driver, binary, artifacts, data_home):
        app = App(driver, binary)
        app.wait_until_started()
        open_tab(app)
        app.wait_for(CONNECTED, "false")
        app.screenshot(os.path.join(artifacts, "wanikani-disconnected.png"))

        # A token with a trailing blank is refused in the tab and nothing is saved.
        app.script(TYPE, "#wanikani-token", TOKEN + " ")
        app.click(".wanikani-tab button[type=submit]")
        app.wait_for("return document.querySelector('#wanikani-token-error')?.textContent.includes('space') ?? false",
                     True)
        app.screenshot(os.path.join(artifacts, "wanikani-token-hint.png"))

        app.script(TYPE, "#wanikani-token", TOKEN)
        app.click(".wanikani-tab button[type=submit]")
        app.wait_for(STATUS, "Saved.")
        app.wait_for(CONNECTED, "true")
        app.screenshot(os.path.join(artifacts, "wanikani-connected.png"))
        app.quit()

        folder = os.path.join(data_home, "yarno")
        assert files_holding(folder, TOKEN) == [], files_holding(folder, TOKEN)

        app = App(driver, binary)
        app.wait_until_started()
        open_tab(app)
        app.wait_for(CONNECTED, "true")

        # Dark, then the smallest window the app allows.
        app.click("[data-tab=appearance]")
        app.click("input[name='appearance'][value='dark']")
        app.wait_for("return document.documentElement.getAttribute('data-theme')", "dark")
        open_tab(app)
        app.wait_for(CONNECTED, "true")
        app.screenshot(os.path.join(artifacts, "wanikani-connected-dark.png"))
        app.set_window_size(360, 600)
        app.screenshot(os.path.join(artifacts, "wanikani-connected-small.png"))

        app.click(".wanikani-tab button.quiet")
        app.wait_for(STATUS, "Disconnected.")
        app.wait_for(CONNECTED, "false")
        app.screenshot(os.path.join(artifacts, "wanikani-disconnected-dark-small.png"))
        app.quit()

        app = App(driver, binary)
        app.wait_until_started()
        open_tab(app)
        app.wait_for(CONNECTED, "false")
        app.quit()
    print("ok:", artifacts)


if __name__ == "__main__":
    main()
