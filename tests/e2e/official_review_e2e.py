"""An official WaniKani review in the real app, beside a real keyring, with WaniKani played by a
local fake (the API host and the recordings host, over https with a throwaway CA, reached
through the test build's routes).

Shows: the token saved in Settings; "Sync WaniKani" shows its receipt and "Start WaniKani
review" a prompt; a right meaning; a wrong reading typed in romaji shows as kana and brings the
help; Undo gives a fresh prompt; the right reading ends the item with "Review synced with
WaniKani." and the fake received the post; the word's recording is fetched and becomes a
playable <audio>. A radical WaniKani draws only as an image shows its SVG (fetched once at the
sync, without the token) as an <img>, never its name. Screenshots: light, dark and the smallest
window, and the radical's prompt in dark and light.

usage: tests/support/with_keyring.sh xvfb-run -a python3 tests/e2e/official_review_e2e.py <yarno> [artifacts]
"""

import http.server
import json
import os
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

from webdriver import App, app_test

TOKEN = "3f9c2a7e-81d4-4b6a-9e0f-5c7d2b1a8e64"
API = "api.wanikani.com"
FILES = "files.wanikani.com"
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "wanikani")
ASSIGNMENT_ID = 90463007
RECORDING = "/7a4f3b2c/hitotsu.mp3"
RADICAL_IMAGE = "/szfb3v5b2jt8ynnzfq3cbb5qvrt4"  # the inline-styles SVG of the fixture

RECEIPT = "return document.querySelector('[data-testid=wk-receipt] p')?.textContent ?? null"
QUESTION = "return document.querySelector('form.wk-prompt label[for=wk-answer]')?.textContent ?? null"
ANSWER = "return document.querySelector('#wk-answer')?.value ?? null"
ALERT = "return document.querySelector('.wk-review [role=alert]')?.textContent ?? null"


def certificates(folder):
    """A throwaway CA and one certificate for both fake hosts."""
    def openssl(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True, cwd=folder)
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Yarno e2e test CA",
            "-keyout", "ca.key", "-out", "ca.pem", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", f"/CN={API}", "-keyout", "server.key",
            "-out", "server.csr")
    with open(os.path.join(folder, "ext.cnf"), "w") as f:
        f.write(f"subjectAltName=DNS:{API},DNS:{FILES}\nextendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
            "-days", "2", "-out", "server.pem", "-extfile", "ext.cnf")
    return os.path.join(folder, "ca.pem")


def recording(folder):
    """Half a second of a tone as MPEG audio, as WaniKani serves its recordings."""
    path = os.path.join(folder, "hitotsu.mp3")
    subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=0.5",
                    "-ac", "1", "-b:a", "32k", path], check=True)
    with open(path, "rb") as f:
        return f.read()


def vocabulary_subject():
    """一つ as WaniKani's API answers it, its recordings on the fake host."""
    with open(os.path.join(FIXTURES, "vocabulary.json")) as f:
        subject = json.load(f)
    subject["data"]["pronunciation_audios"] = [
        {"url": f"https://{FILES}{RECORDING}", "content_type": "audio/mpeg",
         "metadata": {"gender": "female", "voice_actor_name": "Kyoko"}}]
    return subject


def radical_subject():
    """A radical without characters (its slug "viking" is its meaning), drawn by an SVG."""
    with open(os.path.join(FIXTURES, "radical_image_only.json")) as f:
        return json.load(f)


def radical_svg():
    with open(os.path.join(FIXTURES, "radical_image.svg"), "rb") as f:
        return f.read()


def kanji_subject():
    with open(os.path.join(FIXTURES, "kanji.json")) as f:
        return json.load(f)


def assignment(subject, assignment_id=ASSIGNMENT_ID):
    return {"id": assignment_id, "object": "assignment", "data_updated_at": "2026-03-01T07:00:00.000000Z",
            "data": {"subject_id": subject["id"], "subject_type": subject["object"], "srs_stage": 3,
                     "unlocked_at": "2026-02-20T09:00:00.000000Z", "started_at": "2026-02-20T09:05:00.000000Z",
                     "passed_at": None, "burned_at": None, "available_at": "2026-03-01T08:00:00.000000Z",
                     "hidden": False}}


class FakeWaniKani:
    """WaniKani's API for one due word, and its recordings host; records what it received."""

    def __init__(self, folder):
        self.ca_file = certificates(folder)
        self.audio = recording(folder)
        self.subjects = [vocabulary_subject()]
        self.requests = []  # (host, method, path, authorization, body)
        fake = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def record(self, body=None):
                fake.requests.append((self.headers.get("Host", ""), self.command, self.path,
                                      self.headers.get("Authorization"), body))

            def send(self, status, content_type, data):
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def do_GET(self):
                self.record()
                host = self.headers.get("Host", "").split(":")[0]
                if host == FILES and self.path == RECORDING:
                    return self.send(200, "audio/mpeg", fake.audio)
                if host == FILES and self.path == RADICAL_IMAGE:
                    return self.send(200, "image/svg+xml", radical_svg())
                status, answer = fake.answer(urllib.parse.urlparse(self.path))
                self.send(status, "application/json", json.dumps(answer).encode())

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                body = self.rfile.read(length).decode()
                self.record(body)
                if self.path == "/v2/reviews":
                    review = json.loads(body)["review"]
                    return self.send(201, "application/json", json.dumps(
                        {"id": 1, "object": "review", "data": {"assignment_id": review["assignment_id"]}}).encode())
                self.send(404, "application/json", b"{}")

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(folder, "server.pem"), os.path.join(folder, "server.key"))
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def use_with(self, driver):
        driver.trust_ca(self.ca_file)
        driver.add_app_args("--route", f"{API}:443={self.port}", "--route", f"{FILES}:443={self.port}")

    def answer(self, url):
        query = urllib.parse.parse_qs(url.query)
        page = {"object": "collection", "url": f"https://{API}{url.path}", "pages": {"next_url": None},
                "data_updated_at": "2026-03-01T07:00:00.000000Z"}
        if url.path == "/v2/assignments":
            return 200, dict(page, data=[assignment(s, ASSIGNMENT_ID + i) for i, s in enumerate(self.subjects)])
        if url.path == "/v2/subjects":
            return 200, dict(page, data=self.subjects)
        if url.path == "/v2/study_materials":
            return 200, dict(page, data=[])
        return 404, {"error": "Not found", "code": 404}

    def posts(self):
        return [json.loads(body) for host, method, path, _, body in self.requests if method == "POST"]

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def press(app, label):
    app.click_button(label, within=".wk-review")


def answer(app, text):
    app.type("#wk-answer", text)


def show_radical(app):
    """Starts the review and waits until the radical's image has loaded."""
    press(app, "Start WaniKani review")
    app.wait_for("const img = document.querySelector('[data-testid=wk-characters] img');"
                 "return img && img.complete && img.naturalWidth > 0 && img.src.startsWith('blob:')"
                 " && img.alt === 'Radical image'", True, timeout=30)
    text = app.script("return document.querySelector('form.wk-prompt').textContent.toLowerCase()")
    assert "viking" not in text, text


def save_token(app):
    app.click("a.nav-link[href='#settings']")
    app.click("[data-tab=wanikani]")
    app.type("#wanikani-token", TOKEN)
    app.click(".wanikani-tab button[type=submit]")
    app.wait_for("return document.querySelector('.wanikani-tab [role=status]')?.textContent ?? null", "Saved.")


def main():
    if not os.environ.get("YARNO_KEYRING_SESSION"):
        sys.exit("run under tests/support/with_keyring.sh")
    with app_test(sys.argv) as (driver, binary, artifacts, data_home), \
            tempfile.TemporaryDirectory(prefix="yarno-fake-wanikani-") as folder:
        fake = FakeWaniKani(folder)
        fake.use_with(driver)
        try:
            app = App(driver, binary)
            app.wait_until_started()
            save_token(app)

            app.click("a.nav-link[href='#review']")
            app.find(".wk-review")
            press(app, "Sync WaniKani")
            app.wait_for("return document.querySelector('[data-testid=wk-sync]')?.textContent.startsWith("
                         "'Synced 1 due item at') ?? null", True, timeout=30)
            press(app, "Start WaniKani review")
            app.wait_for("return document.querySelector('[data-testid=wk-characters]')?.textContent ?? null", "一つ")
            app.wait_for(QUESTION, "Meaning")
            app.screenshot(os.path.join(artifacts, "official-review-prompt.png"))

            answer(app, "one thing")
            app.click("form.wk-prompt button[type=submit]")
            app.wait_for(RECEIPT, "Meaning accepted.")
            app.wait_for(QUESTION, "Reading")

            # Romaji becomes kana as it is typed.
            answer(app, "futatsu")
            app.wait_for(ANSWER, "ふたつ")
            app.screenshot(os.path.join(artifacts, "official-review-kana.png"))
            app.click("form.wk-prompt button[type=submit]")
            app.wait_for(RECEIPT, "Not quite. Try reading again.")
            app.wait_for("return document.querySelector('[data-testid=wk-help]')?.textContent.includes('ひとつ') ?? null",
                         True)
            app.screenshot(os.path.join(artifacts, "official-review-help.png"))

            press(app, "Undo")
            app.wait_for("return document.querySelector('[data-testid=wk-receipt]') === null", True)
            app.wait_for(QUESTION, "Reading")
            assert fake.posts() == [], fake.posts()

            answer(app, "hitotsu")
            app.wait_for(ANSWER, "ひとつ")
            app.click("form.wk-prompt button[type=submit]")
            app.wait_for(RECEIPT, "Review synced with WaniKani.")
            posts = fake.posts()
            assert len(posts) == 1, posts
            review = posts[0]["review"]
            assert review["assignment_id"] == ASSIGNMENT_ID, review
            assert (review["incorrect_meaning_answers"], review["incorrect_reading_answers"]) == (0, 0), review
            assert all(auth == f"Bearer {TOKEN}" for host, method, path, auth, _ in fake.requests
                       if path.startswith("/v2/")), "every API request carries the token"

            # The recording arrives, without the token, and plays.
            app.wait_for("return !!document.querySelector('[data-testid=wk-audio]')", True)
            recordings = [r for r in fake.requests if r[2] == RECORDING]
            assert len(recordings) == 1 and recordings[0][3] is None, recordings
            played = app.script_async("""
const done = arguments[arguments.length - 1];
const audio = document.querySelector('[data-testid=wk-audio]');
const report = () => done({ src: audio.src.slice(0, 5), duration: audio.duration, error: audio.error?.code ?? null });
if (audio.readyState >= 1) report(); else {
  audio.addEventListener('loadedmetadata', report);
  audio.addEventListener('error', report);
  setTimeout(report, 5000);
}""")
            assert played["src"] == "blob:", played
            assert played["error"] is None and played["duration"] > 0.3, played
            app.wait_for("return document.querySelector('.wk-review').textContent.includes("
                         "'Nothing is due on WaniKani right now.')", True)
            app.screenshot(os.path.join(artifacts, "official-review-synced.png"))

            # Dark and the smallest window, on the prompt of a second session: 一 fell due.
            fake.subjects.append(kanji_subject())
            app.click("a.nav-link[href='#settings']")
            app.click("[data-tab=appearance]")
            app.click("input[name='appearance'][value='dark']")
            app.wait_for("return document.documentElement.getAttribute('data-theme')", "dark")
            app.click("a.nav-link[href='#review']")
            app.find(".wk-review")
            press(app, "Sync WaniKani")
            app.wait_for("return document.querySelector('[data-testid=wk-sync]')?.textContent.startsWith("
                         "'Synced ') ?? null", True, timeout=30)
            press(app, "Start WaniKani review")
            app.wait_for("return document.querySelector('[data-testid=wk-characters]')?.textContent ?? null", "一")
            app.screenshot(os.path.join(artifacts, "official-review-dark.png"))
            app.set_window_size(360, 600)
            app.wait_for("return document.documentElement.clientWidth <= 360", True)
            app.script("document.querySelector('form.wk-prompt').scrollIntoView(false)")
            time.sleep(0.5)  # one repaint at the new size before a screenshot
            app.screenshot(os.path.join(artifacts, "official-review-small.png"))
            app.set_window_size(1024, 768)

            # Finish 一, then a radical drawn only as an image falls due.
            answer(app, "one")
            app.click("form.wk-prompt button[type=submit]")
            app.wait_for(QUESTION, "Reading")
            answer(app, "ichi")
            app.wait_for(ANSWER, "いち")
            app.click("form.wk-prompt button[type=submit]")
            app.wait_for(RECEIPT, "Review synced with WaniKani.")
            fake.subjects.append(radical_subject())
            press(app, "Sync WaniKani")
            # WaniKani still lists the two answered items (they move on only at WaniKani).
            app.wait_for("return document.querySelector('[data-testid=wk-sync]')?.textContent.startsWith("
                         "'Synced 3 due items') ?? null", True, timeout=30)
            images = [r for r in fake.requests if r[2] == RADICAL_IMAGE]
            assert len(images) == 1 and images[0][3] is None, images
            show_radical(app)
            app.screenshot(os.path.join(artifacts, "official-review-radical-dark.png"))
            app.click("a.nav-link[href='#settings']")
            app.click("[data-tab=appearance]")
            app.click("input[name='appearance'][value='light']")
            app.wait_for("return document.documentElement.getAttribute('data-theme')", "light")
            app.click("a.nav-link[href='#review']")
            app.find(".wk-review")
            show_radical(app)
            app.screenshot(os.path.join(artifacts, "official-review-radical-light.png"))
            # The open session synced again: the image is kept, not fetched twice.
            assert len([r for r in fake.requests if r[2] == RADICAL_IMAGE]) == 1, fake.requests
            app.quit()
        finally:
            fake.close()
    print("ok:", artifacts)


if __name__ == "__main__":
    main()
