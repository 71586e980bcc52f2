"""A small WebDriver client for driving the real app through WebKitWebDriver.

Every later view's end-to-end test uses `App`: it starts the driver on 127.0.0.1, opens a
session that launches the built binary on a private data folder, and offers the few
WebDriver calls the tests need. Run it under a display (xvfb-run).

The app opens only for a signed-in Yarno account: `app_test` starts the real account service
on 127.0.0.1 (local mode, over TLS with a throwaway CA for the app's account host) with one
account, and `App` launches the app's test build routed to it and signs in, unless asked not
to. The token goes to the Secret Service, so the tests run beside gnome-keyring
(tests/support/with_keyring.sh).
"""

import base64
import contextlib
import fcntl
import http.client
import json
import os
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import urllib.request

ELEMENT = "element-6066-11e4-a52e-4f735466cecf"
# A disabled button ignores a click: only an enabled one counts as found.
_CLICK_BUTTON = ("const b = [...document.querySelectorAll(arguments[1] + 'button')]"
                 ".find(b => b.textContent.trim() === arguments[0] && !b.disabled);"
                 "if (!b) return false; b.click(); return true;")


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class WebDriverError(Exception):
    pass


class Driver:
    """The WebKitWebDriver process, shared by the sessions of one test."""

    def __init__(self, data_home):
        self.data_home = data_home
        self.sessions = []
        self.account = None
        self.extra_cas = []
        self.extra_args = []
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

    def trust_ca(self, ca_file):
        """Another throwaway CA (PEM) the app's HTTP clients trust, for a test's own fakes."""
        self.extra_cas.append(ca_file)

    def add_app_args(self, *args):
        """More test-build options for every later run, e.g. a fake's `--route HOST:443=PORT`."""
        self.extra_args.extend(args)

    def app_args(self):
        """The test build's options: one CA bundle (the account service's CA and the test's),
        the account host's route, then the test's own options."""
        cas = ([self.account.ca] if self.account else []) + self.extra_cas
        args = []
        if cas:
            bundle = os.path.join(self.data_home, "test-ca-bundle.pem")
            with open(bundle, "w") as out:
                for ca in cas:
                    with open(ca) as f:
                        out.write(f.read().rstrip("\n") + "\n")
            args += ["--test-ca", bundle]
        if self.account:
            args += self.account.route_args()
        return args + self.extra_args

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


class AccountService:
    """The real account service on 127.0.0.1 in local mode (accounts confirmed at once), served
    over TLS for the app's account host with a certificate of a throwaway CA."""

    HOST = "account.yarno.app"
    EMAIL = "learner@example.test"
    PASSWORD = "correct horse battery staple"

    def __init__(self, program, folder):
        self.folder = folder
        self.ca = os.path.join(folder, "ca.pem")
        self._certificates()
        self.port = _free_port()
        env = dict(os.environ,
                   YARNO_ACCOUNT_TLS_CERTIFICATE=os.path.join(folder, "service.pem"),
                   YARNO_ACCOUNT_TLS_KEY=os.path.join(folder, "service.key"))
        self.log = open(os.path.join(folder, "service.log"), "wb")
        self.process = subprocess.Popen(
            [program, "--local", "--data", os.path.join(folder, "data"), "--listen", f"127.0.0.1:{self.port}"],
            env=env, stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.time() + 20
        while time.time() < deadline:
            try:
                if self.request("GET", "/health")[0] == 200:
                    return
            except OSError:
                time.sleep(0.1)
        raise WebDriverError("the account service did not start")

    def _certificates(self):
        def openssl(*args):
            subprocess.run(["openssl", *args], check=True, capture_output=True, cwd=self.folder)
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
                "-days", "2", "-subj", "/CN=Yarno e2e test CA",
                "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign")
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "service.key", "-out", "service.csr",
                "-subj", f"/CN={self.HOST}")
        with open(os.path.join(self.folder, "service.ext"), "w") as ext:
            ext.write(f"subjectAltName=DNS:{self.HOST}\nextendedKeyUsage=serverAuth\n")
        openssl("x509", "-req", "-in", "service.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                "-out", "service.pem", "-days", "2", "-extfile", "service.ext")

    def request(self, method, path, body=None):
        """One request as the app would send it (the account host's name, over TLS)."""
        context = ssl.create_default_context(cafile=self.ca)
        connection = http.client.HTTPSConnection("127.0.0.1", self.port, timeout=10, context=context)
        connection.sock = context.wrap_socket(socket.create_connection(("127.0.0.1", self.port), timeout=10),
                                              server_hostname=self.HOST)
        headers = {"Host": self.HOST, "Content-Type": "application/json"}
        connection.request(method, path, body=None if body is None else json.dumps(body), headers=headers)
        response = connection.getresponse()
        answer = (response.status, response.read())
        connection.close()
        return answer

    def register(self, email=EMAIL, password=PASSWORD):
        status, body = self.request("POST", "/api/desktop/accounts", {"email": email, "password": password})
        if status != 201:
            raise WebDriverError(f"registration answered {status}: {body[:200]!r}")

    def route_args(self):
        return ["--route", f"{self.HOST}:443={self.port}"]

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
        self.log.close()


class App:
    """One run of the app, driven through one WebDriver session. With an account service it
    signs in with the service's account unless `sign_in` is false (the session then stays for
    the next run, as the keyring keeps the token)."""

    def __init__(self, driver, binary, sign_in=True, extra_args=()):
        self.driver = driver
        account = driver.account
        args = driver.app_args() + list(extra_args)
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": binary, "args": args},
            "pageLoadStrategy": "none",
            "timeouts": {"pageLoad": 5000, "script": 10000},
        }}}
        value = driver.request("POST", "/session", caps)
        self.session = value["sessionId"]
        driver.sessions.append(self)
        if sign_in and account:
            self.sign_in(account.EMAIL, account.PASSWORD)

    def sign_in(self, email, password, timeout=30):
        """Waits for the gate's answer and, on the sign-in screen, signs in; returns once the
        main window shows."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            state = self.script("return document.querySelector('.shell') ? 'open' : "
                                "document.querySelector('#sign-in-email') ? 'gate' : 'waiting'")
            if state == "open":
                return
            if state == "gate":
                self.type("#sign-in-email", email)
                self.type("#sign-in-password", password)
                self.click("form button[type='submit']")
                self.find(".shell", timeout=max(1, deadline - time.time()))
                return
            time.sleep(0.2)
        raise WebDriverError("the app did not open")

    def type(self, css, text):
        element = self.find(css)
        self._call("POST", f"/element/{element}/clear", {})
        self._call("POST", f"/element/{element}/value", {"text": text})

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

    def invoke(self, command, args):
        """A command sent through the current window's bridge, as its pages send them; the
        reply text, or "failed: " and the error."""
        return self.script_async(
            "const done = arguments[arguments.length - 1];"
            "window.webkit.messageHandlers.yarno.postMessage(JSON.stringify({cmd: arguments[0], args: arguments[1]}))"
            ".then(r => done(String(r)), e => done('failed: ' + e));", command, args)

    def click_button(self, text, timeout=15, within=""):
        """Clicks the button whose text is `text` (inside the `within` selector, if given),
        waiting for it to appear and to be enabled."""
        deadline = time.time() + timeout
        scope = f"{within} " if within else ""
        while not self.script(_CLICK_BUTTON, text, scope):
            if time.time() > deadline:
                raise WebDriverError(f"no button {text!r}")
            time.sleep(0.2)

    def click(self, css, timeout=30):
        """Clicks the element, waiting for it to appear and, for a control, to be enabled: a
        click on a control that is still disabled (its page busy a moment longer) is lost. An
        element that a render replaced between the look-up and the click is looked up again."""
        deadline = time.time() + timeout
        while True:
            try:
                element = self.find(css, timeout=max(1, deadline - time.time()))
                while self.script("return arguments[0].disabled === true", {ELEMENT: element}):
                    if time.time() > deadline:
                        raise WebDriverError(f"{css!r} stayed disabled")
                    time.sleep(0.1)
                self._call("POST", f"/element/{element}/click", {})
                return
            except WebDriverError as error:
                if "stale element" not in str(error) or time.time() > deadline:
                    raise
                time.sleep(0.1)

    def script(self, source, *args):
        return self._call("POST", "/execute/sync", {"script": source, "args": list(args)})

    def script_async(self, source, *args):
        """Runs `source` with a callback as its last argument and answers what it was called with."""
        return self._call("POST", "/execute/async", {"script": source, "args": list(args)})

    def wait_for(self, source, expected, timeout=15):
        deadline = time.time() + timeout
        value = None
        while time.time() < deadline:
            try:
                value = self.script(source)
            except WebDriverError as error:
                # A page that is being replaced (a reload, the way back from a failed load)
                # cannot run scripts for a moment.
                value = f"<{error}>"
            if value == expected:
                return value
            time.sleep(0.2)
        raise WebDriverError(f"{source!r} stayed {value!r}, expected {expected!r}")

    def screenshot(self, path):
        # A change made just before (a theme, a window size) shows only from the next frame
        # on: wait two frames, or half a second where the page paints none.
        self.script_async("const done = arguments[0]; setTimeout(done, 500);"
                          "requestAnimationFrame(() => requestAnimationFrame(() => done()));")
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
        self._wait_for_exit()

    def _wait_for_exit(self, timeout=30):
        """The app holds an instance lock on its data folder until its process ends; a next run
        started before that would stop as "already running". Waits until the lock is free."""
        path = os.path.join(self.driver.data_home, "yarno", "yarno.lock")
        deadline = time.time() + timeout
        while time.time() < deadline:
            try:
                with open(path, "a") as f:
                    fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
                    fcntl.lockf(f, fcntl.LOCK_UN)
                return
            except FileNotFoundError:
                return
            except OSError:
                time.sleep(0.1)


SKIPPED = 77  # the exit status CTest counts as a skipped test


def skip_without_full_dictionary(argv):
    """Ends the run as skipped when the binary embeds the small test dictionary (the build
    found no JMdict and left its marker beside the binary): real lines then have no cards."""
    build = os.path.dirname(os.path.abspath(argv[1]))
    if os.path.exists(os.path.join(build, "JMDICT-MISSING.txt")):
        print("skipped: this build embeds the small test dictionary")
        sys.exit(SKIPPED)


@contextlib.contextmanager
def app_test(argv):
    """The common frame of a view test run as `<test> <yarno binary> [artifact dir]`: yields
    (driver, binary, artifact dir, private data home); afterwards, also when the test failed,
    quits every app still running and closes the driver."""
    binary = os.path.abspath(argv[1])
    artifacts = argv[2] if len(argv) > 2 else tempfile.mkdtemp(prefix="yarno-e2e-")
    os.makedirs(artifacts, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="yarno-e2e-data-") as data_home:
        service_program = os.path.join(os.path.dirname(binary), "yarno-account-service")
        account = None
        if os.path.exists(service_program):
            folder = os.path.join(data_home, "account-service")
            os.makedirs(folder)
            account = AccountService(service_program, folder)
            account.register()
        driver = Driver(data_home)
        driver.account = account
        try:
            yield driver, binary, artifacts, data_home
        finally:
            driver.close()
            if account:
                account.stop()
