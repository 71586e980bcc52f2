"""The desktop shell in the real app: a failed load of an app address brings the start page
back (never WebKit's error page), page messages of every size are answered or refused
without stalling the window, and the window carries the app's icon.

usage: xvfb-run -a python3 tests/e2e/shell_e2e.py <yarno binary> [artifact dir]
"""

import os
import shutil
import subprocess
import sys
import time

from webdriver import App, app_test

# The main navigation: drawn once the start page is up.
START = "nav a.nav-link"
SETTINGS = "a.nav-link[href='#settings']"

# Posts one message text to the bridge and hands back {"ok": reply} or {"err": error}.
POST = """
const done = arguments[arguments.length - 1];
window.webkit.messageHandlers.yarno.postMessage(arguments[0]).then(
  (reply) => done({ ok: JSON.parse(reply) }), (error) => done({ err: String(error) }));
"""


def post(app, text):
    return app.script_async(POST, text)


def failed_loads_return_to_the_start_page(app):
    for address in ("yarno://app/missing-page.html", "yarno://app/%2e%2e/%2e%2e/etc/passwd",
                    "yarno://app/assets/../../secret"):
        app.script("window.leftBehind = true; window.location.href = arguments[0]", address)
        # A new document (the marker is gone) at the start address.
        app.wait_for("return window.leftBehind === undefined && window.location.href", "yarno://app/index.html")
        app.find(START)
        # The page that came back is the app's and may send commands.
        reply = post(app, '{"cmd":"get_appearance_preference","args":{}}')
        assert reply == {"ok": {"ok": "auto"}}, (address, reply)


def messages_of_every_size(app):
    started = time.time()
    nested = post(app, '{"cmd":"get_reading_font","args":{"x":' + "[" * (3 << 20))
    assert nested == {"ok": {"err": "malformed message: JSON nesting is too deep"}}, nested
    # Parsed off the main thread, then answered as usual.
    large = post(app, '{"cmd":"get_reading_font","args":{"pad":"' + "a" * (2 << 20) + '"}}')
    assert large == {"ok": {"ok": "rounded"}}, str(large)[:200]
    too_large = post(app, '{"cmd":"import_anki_tsv","args":{"content":"' + "a" * (17 << 20) + '"}}')
    assert too_large == {"ok": {"err": "message too large"}}, str(too_large)[:200]
    assert time.time() - started < 60


def window_icon():
    xprop = shutil.which("xprop")
    if xprop is None:
        return
    listing = subprocess.run([xprop, "-root", "_NET_CLIENT_LIST"], capture_output=True, text=True).stdout
    windows = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    ids = [line.split()[0] for line in windows.splitlines() if '"Yarno"' in line]
    assert ids, windows
    icons = [subprocess.run([xprop, "-id", wid, "_NET_WM_ICON"], capture_output=True, text=True).stdout for wid in ids]
    assert any("_NET_WM_ICON(CARDINAL)" in text for text in icons), (listing, icons)
    print("window icon set")


def about_fits_the_smallest_window(app, artifacts):
    app._call("POST", "/window/rect", {"width": 360, "height": 600})
    app.click(SETTINGS)
    app.click("[data-tab='about']")
    app.find("[data-testid='jmdict-licence'] a")
    # The licence address wraps instead of widening the page.
    app.wait_for("return document.documentElement.scrollWidth <= window.innerWidth", True)
    app.screenshot(os.path.join(artifacts, "about-small-window.png"))


def main():
    with app_test(sys.argv) as (driver, binary, artifacts, data_home):
        with App(driver, binary) as app:
            app.find(START)
            failed_loads_return_to_the_start_page(app)
            messages_of_every_size(app)
            app.find(START)
            window_icon()
            app.screenshot(os.path.join(artifacts, "shell-after-failed-loads.png"))
            about_fits_the_smallest_window(app, artifacts)
    print("1 passed, 0 failed")


if __name__ == "__main__":
    main()
