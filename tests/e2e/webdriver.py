"""A small WebDriver client for driving the real app through WebKitWebDriver.

Every later view's end-to-end test uses `App`: it starts the driver on 127.0.0.1, opens a
session that launches the built binary on a private data folder, and offers the few
WebDriver calls the tests need. Run it under a display (xvfb-run).
"""

import base64
import contextlib
import json
import os
import socket
import subprocess
import tempfile
import time
import urllib.request

ELEMENT = "element-6066-11e4-a52e-4f735466cecf"


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class WebDriverError(Exception):
    pass


class Driver:
    """The WebKitWebDriver process, shared by the sessions of one test."""

    def __init__(self, data_home):
        self.sessions = []
        self.port = _free_port()
        env = dict(os.environ, XDG_DATA_HOME=data_home, YARNO_ALLOW_AUTOMATION="1")
        self.process = subprocess.Popen(
            ["WebKitWebDriver", f"--port={self.port}", "--host=127.0.0.1"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 10
        while time.time() < deadline:
            try:
                self.request("GET", "/status")
                return
            except OSError:
                time.sleep(0.1)
        raise WebDriverError("WebKitWebDriver did not start")

    def request(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as resp:
                return json.loads(resp.read() or b"{}").get("value")
        except urllib.error.HTTPError as e:
            raise WebDriverError(f"{method} {path}: {e.code} {e.read()[:500]!r}") from None

    def close(self):
        # A test that failed half-way leaves its app running: quit it before the driver goes.
        for app in list(self.sessions):
            app.quit()
        self.process.terminate()
        self.process.wait(timeout=10)


class App:
    """One run of the app, driven through one WebDriver session."""

    def __init__(self, driver, binary):
        self.driver = driver
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": binary, "args": []},
            "pageLoadStrategy": "none",
            "timeouts": {"pageLoad": 5000, "script": 10000},
        }}}
        value = driver.request("POST", "/session", caps)
        self.session = value["sessionId"]
        driver.sessions.append(self)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.quit()

    def _call(self, method, path, body=None):
        return self.driver.request(method, f"/session/{self.session}{path}", body)

    def find(self, css, timeout=30):
        deadline = time.time() + timeout
        while True:
            try:
                return self._call("POST", "/element", {"using": "css selector", "value": css})[ELEMENT]
            except WebDriverError:
                if time.time() > deadline:
                    raise
                time.sleep(0.2)

    def wait_until_started(self):
        """Waits until the start page (Home) shows its first answer from the back end: a click
        sent while the window is still settling can be lost, so a test that begins by clicking
        waits for this first."""
        self.wait_for("return !!document.querySelector('.home-page .counters, .home-page [role=alert]')", True,
                      timeout=30)

    def click(self, css):
        self._call("POST", f"/element/{self.find(css)}/click", {})

    def script(self, source, *args):
        return self._call("POST", "/execute/sync", {"script": source, "args": list(args)})

    def script_async(self, source, *args):
        """Runs `source` with a callback as its last argument and answers what it was called with."""
        return self._call("POST", "/execute/async", {"script": source, "args": list(args)})

    def wait_for(self, source, expected, timeout=15):
        deadline = time.time() + timeout
        value = None
        while time.time() < deadline:
            value = self.script(source)
            if value == expected:
                return value
            time.sleep(0.2)
        raise WebDriverError(f"{source!r} stayed {value!r}, expected {expected!r}")

    def screenshot(self, path):
        with open(path, "wb") as f:
            f.write(base64.b64decode(self._call("GET", "/screenshot")))

    def set_window_size(self, width, height):
        self._call("POST", "/window/rect", {"width": width, "height": height})

    def quit(self):
        """Ends the session and with it the app; safe to call twice."""
        if self not in self.driver.sessions:
            return
        self.driver.sessions.remove(self)
        try:
            self._call("DELETE", "")
        except (WebDriverError, OSError):
            pass


@contextlib.contextmanager
def app_test(argv):
    """The common frame of a view test run as `<test> <yarno binary> [artifact dir]`: yields
    (driver, binary, artifact dir, private data home); afterwards, also when the test failed,
    quits every app still running and closes the driver."""
    binary = os.path.abspath(argv[1])
    artifacts = argv[2] if len(argv) > 2 else tempfile.mkdtemp(prefix="yarno-e2e-")
    os.makedirs(artifacts, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="yarno-e2e-data-") as data_home:
        driver = Driver(data_home)
        try:
            yield driver, binary, artifacts, data_home
        finally:
            driver.close()
