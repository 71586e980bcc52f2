"""Settings → Translation installs the Japanese-English model with one click. The test build is
given the archive's URL and SHA-256 on its command line; a TLS server on 127.0.0.1 plays the
model hub, which redirects to its large-file CDN host, and serves a gzip tar of the five model
files inside one folder. Afterwards the tab says the model is installed, the five files are in
the data folder's translation-models/ja-en and nothing else of the install is left beside it.
Screenshots of the tab before and after, light and dark, at the smallest window size.

usage: with_keyring.sh xvfb-run -a python3 tests/e2e/local_translation_e2e.py <yarno-test-app> [artifact dir]
"""

import hashlib
import http.server
import io
import os
import ssl
import subprocess
import sys
import tarfile
import threading
import time

from webdriver import App, app_test

SMALL = (360, 600)
HUB = "huggingface.co"
CDN = "cdn-lfs.huggingface.co"
ARCHIVE_PATH = "/yarno-test/opus-mt-ja-en-ct2/resolve/0123456789abcdef/opus-mt-ja-en-ct2.tar.gz"
CDN_PATH = "/repos/0a/1b/opus-mt-ja-en-ct2.tar.gz"
FILES = ("config.json", "model.bin", "shared_vocabulary.json", "source.spm", "target.spm")
STATUS = "return document.querySelector('.translation-status')?.textContent ?? null"


def model_archive():
    data = io.BytesIO()
    with tarfile.open(fileobj=data, mode="w:gz", format=tarfile.GNU_FORMAT) as tar:
        folder = tarfile.TarInfo("opus-mt-ja-en-ct2")
        folder.type = tarfile.DIRTYPE
        folder.mode = 0o755
        tar.addfile(folder)
        for name in FILES:
            body = f"stand-in {name}\n".encode()
            info = tarfile.TarInfo(f"opus-mt-ja-en-ct2/{name}")
            info.size = len(body)
            tar.addfile(info, io.BytesIO(body))
    return data.getvalue()


def model_hub(folder, archive):
    """The hub and its CDN on one HTTPS server, the certificate from the account service's CA."""
    def openssl(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True, cwd=folder)
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "hub.key", "-out", "hub.csr", "-subj", f"/CN={HUB}")
    with open(os.path.join(folder, "hub.ext"), "w") as ext:
        ext.write(f"subjectAltName=DNS:{HUB},DNS:{CDN}\nextendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", "hub.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
            "-out", "hub.pem", "-days", "2", "-extfile", "hub.ext")
    requests = []

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            requests.append((self.headers.get("Host"), self.path))
            if self.path == ARCHIVE_PATH:
                self.send_response(302)
                self.send_header("Location", f"https://{CDN}{CDN_PATH}")
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if self.path != CDN_PATH:
                self.send_error(404)
                return
            # Slow enough for the busy state to be seen.
            time.sleep(3)
            self.send_response(200)
            self.send_header("Content-Type", "application/gzip")
            self.send_header("Content-Length", str(len(archive)))
            self.end_headers()
            self.wfile.write(archive)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(folder, "hub.pem"), os.path.join(folder, "hub.key"))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    server.requests = requests
    return server


def screenshots(app, artifacts, stage):
    time.sleep(0.4)
    app.screenshot(os.path.join(artifacts, f"translation-{stage}-light-small.png"))
    app.script("document.documentElement.dataset.theme = 'dark'")
    time.sleep(0.4)
    app.screenshot(os.path.join(artifacts, f"translation-{stage}-dark-small.png"))
    app.script("document.documentElement.dataset.theme = 'light'")


def main():
    archive = model_archive()
    with app_test(sys.argv) as (driver, binary, artifacts, data_home):
        hub = model_hub(driver.account.folder, archive)
        port = hub.server_address[1]
        app = App(driver, binary, extra_args=[
            "--route", f"{HUB}:443={port}", "--route", f"{CDN}:443={port}",
            "--translation-archive-url", f"https://{HUB}{ARCHIVE_PATH}",
            "--translation-archive-sha256", hashlib.sha256(archive).hexdigest()])
        app.set_window_size(*SMALL)
        app.wait_until_started()
        app.click("a.nav-link[href='#settings']")
        app.click("[data-tab=translation]")
        app.wait_for(STATUS, "No translation model is installed.")
        screenshots(app, artifacts, "missing")

        app.click(".translation-tab button.primary")
        app.wait_for("return document.querySelector('.translation-tab button.primary')?.textContent ?? null",
                     "Installing…", timeout=5)
        screenshots(app, artifacts, "installing")
        app.wait_for(STATUS, "The Japanese-English model is installed.", timeout=60)
        screenshots(app, artifacts, "installed")

        models = os.path.join(data_home, "yarno", "translation-models")
        for name in FILES:
            with open(os.path.join(models, "ja-en", name)) as f:
                assert f.read() == f"stand-in {name}\n", name
        assert sorted(os.listdir(models)) == ["ja-en"], os.listdir(models)
        assert [path for _, path in hub.requests] == [ARCHIVE_PATH, CDN_PATH], hub.requests
        assert [host for host, _ in hub.requests] == [HUB, CDN], hub.requests
        app.quit()
        hub.shutdown()
    print("local translation e2e: ok")


if __name__ == "__main__":
    main()
