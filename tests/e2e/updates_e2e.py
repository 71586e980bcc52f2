"""Updating the installed app: the test build runs from a temporary Yarno.app in a private
folder, the real account service on 127.0.0.1 answers the update check with a signed release
description, and a second TLS host on 127.0.0.1 serves the archive. The notice shows
"Yarno 0.2.0 is available"; "Install and relaunch" shows progress, swaps in the signed
archive and relaunches into its stub bin/yarno, which writes a marker. Screenshots of the
notice, light and dark, at the smallest window size.

usage: with_keyring.sh xvfb-run -a python3 tests/e2e/updates_e2e.py <yarno-test-app> [artifact dir]
"""

import base64
import http.server
import io
import json
import os
import shutil
import ssl
import subprocess
import sys
import tarfile
import tempfile
import threading
import time

SMALL = (360, 600)
DOWNLOAD_HOST = "releases.yarno.app"
VERSION = "0.2.0"


def release_archive(marker):
    """A gzip tar of Yarno.app/ whose bin/yarno writes `marker` with its arguments."""
    program = f"#!/bin/sh\necho \"relaunched $*\" > '{marker}'\n".encode()
    data = io.BytesIO()
    with tarfile.open(fileobj=data, mode="w:gz", format=tarfile.GNU_FORMAT) as tar:
        for name in ("Yarno.app", "Yarno.app/bin"):
            info = tarfile.TarInfo(name)
            info.type = tarfile.DIRTYPE
            info.mode = 0o755
            tar.addfile(info)
        info = tarfile.TarInfo("Yarno.app/bin/yarno")
        info.mode = 0o755
        info.size = len(program)
        tar.addfile(info, io.BytesIO(program))
    return data.getvalue()


def download_host(folder, archive):
    """An HTTPS server for the download host, its certificate from the account service's CA."""
    def openssl(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True, cwd=folder)
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "releases.key", "-out", "releases.csr",
            "-subj", f"/CN={DOWNLOAD_HOST}")
    with open(os.path.join(folder, "releases.ext"), "w") as ext:
        ext.write(f"subjectAltName=DNS:{DOWNLOAD_HOST}\nextendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", "releases.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
            "-out", "releases.pem", "-days", "2", "-extfile", "releases.ext")

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            if self.path != "/yarno-0.2.0.tar.gz":
                self.send_error(404)
                return
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(archive)))
            self.end_headers()
            for at in range(0, len(archive), 512):
                self.wfile.write(archive[at:at + 512])

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(folder, "releases.pem"), os.path.join(folder, "releases.key"))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def main():
    work = tempfile.mkdtemp(prefix="yarno-e2e-update-")
    updates = os.path.join(work, "manifests")
    os.makedirs(updates)
    # The account service started by app_test serves the release descriptions from here.
    os.environ["YARNO_ACCOUNT_UPDATE_FOLDER"] = updates
    from webdriver import App, app_test

    marker = os.path.join(work, "relaunched")
    archive = release_archive(marker)
    keys = os.path.join(work, "keys")
    os.makedirs(keys)
    subprocess.run(["minisign", "-G", "-W", "-p", "key.pub", "-s", "key.sec"], check=True, cwd=keys,
                   capture_output=True)
    with open(os.path.join(keys, "release.tar.gz"), "wb") as out:
        out.write(archive)
    subprocess.run(["minisign", "-S", "-s", "key.sec", "-m", "release.tar.gz", "-t",
                    f"yarno {VERSION} linux x86_64"], check=True, cwd=keys, capture_output=True)
    public_key = base64.b64encode(open(os.path.join(keys, "key.pub"), "rb").read()).decode()
    signature = base64.b64encode(open(os.path.join(keys, "release.tar.gz.minisig"), "rb").read()).decode()
    with open(os.path.join(updates, "linux-x86_64.json"), "w") as out:
        json.dump({"version": VERSION, "notes": "Faster subtitle search.", "pub_date": "2026-12-01T10:00:00Z",
                   "platforms": {"linux-x86_64": {"url": f"https://{DOWNLOAD_HOST}/yarno-0.2.0.tar.gz",
                                                  "signature": signature}}}, out)

    try:
        with app_test(sys.argv) as (driver, binary, artifacts, data_home):
            # The learner's own install: a private folder holding Yarno.app/bin/yarno.
            opt = tempfile.mkdtemp(prefix="opt-", dir=work)
            installed = os.path.join(opt, "Yarno.app", "bin", "yarno")
            os.makedirs(os.path.dirname(installed))
            shutil.copy2(binary, installed)
            server = download_host(driver.account.folder, archive)
            routes = ["--route", f"{DOWNLOAD_HOST}:443={server.server_address[1]}", "--updater-key", public_key]
            app = App(driver, installed, extra_args=routes)
            app.set_window_size(*SMALL)
            app.wait_for("return document.querySelector('.update-notice-title')?.textContent",
                         f"Yarno {VERSION} is available", timeout=30)
            time.sleep(0.5)
            app.screenshot(os.path.join(artifacts, "update-available-light-small.png"))
            app.script("document.documentElement.dataset.theme = 'dark'")
            time.sleep(0.5)
            app.screenshot(os.path.join(artifacts, "update-available-dark-small.png"))
            app.script("document.documentElement.dataset.theme = 'light'")
            app.click(".update-notice-button")
            deadline = time.time() + 60
            while time.time() < deadline and not os.path.exists(marker):
                time.sleep(0.2)
            assert os.path.exists(marker), "the updated program did not start"
            with open(installed, "rb") as program:
                assert b"relaunched" in program.read(), "the installed program is the new one"
            leftovers = [n for n in os.listdir(opt) if n != "Yarno.app"]
            assert not leftovers, f"staging folders remain: {leftovers}"
            with open(marker) as text:
                line = text.read()
            assert line.startswith("relaunched ") and "--updater-key" in line, line
            app.quit()
            server.shutdown()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("updates e2e: ok")


if __name__ == "__main__":
    main()
