"""Settings → Translation installs the Japanese-English model with one click, and the study
companion then translates the paused line with it. The test build is given the archive's URL
and SHA-256 on its command line; a TLS server on 127.0.0.1 plays the model hub, which redirects
to its large-file CDN host, and serves a gzip tar of a working model inside one folder: a small
random model in the engine's format with SentencePiece models trained on a few anime lines
(tools/ct2-synthetic), whose translations are gibberish but match its numpy reference.
Afterwards the tab says the model is installed, the five files are in the data folder's
translation-models/ja-en and nothing else of the install is left beside it. Then an ffmpeg clip
whose first subtitle is 海賊王に俺はなる！ is studied in the real mpv; at the auto-pause the
companion's "Translate locally" shows the reference's translation under the line.
Screenshots of the tab before and after, light and dark, at the smallest window size, and of
the companion with the translation, light and dark.

Needs python3-numpy (for $YARNO_PYTHON or /usr/bin/python3), the sentencepiece tools, ffmpeg
and mpv.

usage: with_keyring.sh xvfb-run -a python3 tests/e2e/local_translation_e2e.py <yarno-test-app> [artifact dir]
"""

import hashlib
import http.server
import io
import json
import os
import ssl
import subprocess
import sys
import tarfile
import tempfile
import threading
import time

from episodes import add_and_pair_episode, make_clip, offer_files
from webdriver import App, app_test

SMALL = (360, 600)
HUB = "huggingface.co"
CDN = "cdn-lfs.huggingface.co"
ARCHIVE_PATH = "/yarno-test/opus-mt-ja-en-ct2/resolve/0123456789abcdef/opus-mt-ja-en-ct2.tar.gz"
CDN_PATH = "/repos/0a/1b/opus-mt-ja-en-ct2.tar.gz"
FILES = ("config.json", "model.bin", "shared_vocabulary.json", "source.spm", "target.spm")
STATUS = "return document.querySelector('.translation-status')?.textContent ?? null"
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SYNTHETIC = os.path.join(ROOT, "tools", "ct2-synthetic", "ct2_synthetic.py")
PYTHON = os.environ.get("YARNO_PYTHON") or "/usr/bin/python3"
LINE = "海賊王に俺はなる！"
SUBTITLES = f"""1
00:00:01,000 --> 00:00:03,000
{LINE}

2
00:00:05,000 --> 00:00:07,000
真実はいつもひとつ！
"""
# The SentencePiece models learn their pieces from these; the random model's vocabulary is theirs.
SOURCE_LINES = ["お前はもう死んでいる。", "海賊王に俺はなる！", "真実はいつもひとつ！", "今日はいい天気ですね。", "猫が好き"]
TARGET_LINES = ["You are already dead.", "I will become the king of the pirates!", "There is only one truth!",
                "The weather is nice today.", "I like cats."]
# A seed and end-of-sentence bias whose model answers the line with a short run of Latin letters
# rather than 256 tokens of one piece.
MODEL_SEED = "23"
EOS_BIAS = "1.8"
STUDY_STATUS = "return document.querySelector('[role=status]')?.textContent ?? null"
LINE_TRANSLATION = "document.querySelector('.local-translation .line-translation')"


def synthetic_model(work):
    """The five files of a working model in `work`/model and the numpy reference's translation
    of LINE by it."""
    def train(lines, name):
        with open(os.path.join(work, f"{name}.txt"), "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        subprocess.run(["spm_train", f"--input={name}.txt", f"--model_prefix={name}", "--vocab_size=80",
                        "--hard_vocab_limit=false", "--model_type=unigram", "--minloglevel=2"],
                       check=True, capture_output=True, cwd=work)

    train(SOURCE_LINES, "source")
    train(TARGET_LINES, "target")
    model = os.path.join(work, "model")
    subprocess.run([PYTHON, SYNTHETIC, "write", model, "--seed", MODEL_SEED, "--eos-bias", EOS_BIAS,
                    "--vocabulary-from", "source.vocab", "target.vocab"], check=True, cwd=work)
    for side in ("source", "target"):
        with open(os.path.join(work, f"{side}.model"), "rb") as f, open(os.path.join(model, f"{side}.spm"), "wb") as out:
            out.write(f.read())
    requests = os.path.join(work, "requests.json")
    with open(requests, "w", encoding="utf-8") as f:
        json.dump([{"text": LINE, "source_spm": os.path.join(model, "source.spm"),
                    "target_spm": os.path.join(model, "target.spm")}], f)
    answer = subprocess.run([PYTHON, SYNTHETIC, "reference", model, requests], check=True, capture_output=True,
                            text=True).stdout
    files = {}
    for name in FILES:
        with open(os.path.join(model, name), "rb") as f:
            files[name] = f.read()
    return files, json.loads(answer)[0]["text"].strip()


def model_archive(files):
    data = io.BytesIO()
    with tarfile.open(fileobj=data, mode="w:gz", format=tarfile.GNU_FORMAT) as tar:
        folder = tarfile.TarInfo("opus-mt-ja-en-ct2")
        folder.type = tarfile.DIRTYPE
        folder.mode = 0o755
        tar.addfile(folder)
        for name in FILES:
            body = files[name]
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


def study_clip(folder):
    """A 10 s clip with a tone and its Japanese subtitles; the chooser answers with both."""
    video = os.path.join(folder, "[Yarno] One Piece - 01 (720p).mkv")
    make_clip(video, 10)
    offer_files(video, os.path.join(folder, "[Yarno] One Piece - 01.ja.srt"), SUBTITLES)


def companion_screenshots(app, artifacts):
    app.script(f"{LINE_TRANSLATION}.scrollIntoView({{ block: 'center' }})")
    for theme in ("light", "dark"):
        app.script(f"document.documentElement.dataset.theme = '{theme}'")
        app.screenshot(os.path.join(artifacts, f"companion-local-translation-{theme}.png"))
    app.script("document.documentElement.dataset.theme = 'light'")


def translate_paused_line(app, data_home, artifacts, expected):
    """Studies the clip: at the auto-pause on LINE, the companion translates it locally."""
    episode_id = add_and_pair_episode(app, data_home)

    # Auto-pause (on by default) stops at the end of the first line.
    main_handle = app._call("GET", "/window")
    app.click_button("Study")
    app.wait_for("return (document.querySelector('[role=status]')?.textContent ?? '').startsWith('Studying in mpv.')",
                 True, timeout=30)
    deadline = time.time() + 30
    while time.time() < deadline and '"paused":true' not in app.invoke("get_mpv_playback", {}):
        time.sleep(0.25)
    playback = app.invoke("get_mpv_playback", {})
    assert f'"currentCue":"{LINE}"' in playback and '"paused":true' in playback, playback

    deadline = time.time() + 15
    handles = []
    while time.time() < deadline and len(handles) < 2:
        handles = app._call("GET", "/window/handles")
        time.sleep(0.2)
    companion = [h for h in handles if h != main_handle]
    assert companion, f"no companion window among {handles}"
    app._call("POST", "/window", {"handle": companion[0]})
    app.click_button("Translate locally", timeout=20)
    app.wait_for(f"return {LINE_TRANSLATION}?.textContent ?? null", expected, timeout=30)
    assert app.script("return document.querySelector('.local-translation [role=alert]')") is None
    assert app.script(f"return {LINE_TRANSLATION}.lang") == "en"
    companion_screenshots(app, artifacts)

    app._call("POST", "/window", {"handle": main_handle})
    assert app.invoke("exit_study_layout", {}) == '{"ok":true}'
    app.wait_for(STUDY_STATUS, "The study session has ended.", timeout=30)


def main():
    with tempfile.TemporaryDirectory(prefix="yarno-e2e-translation-") as work:
        files, expected = synthetic_model(work)
        # An empty answer would leave nothing to see under the line.
        assert expected, "the synthetic model translates the line to nothing"
        study_clip(work)
        run(files, expected)


def run(files, expected):
    archive = model_archive(files)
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
            with open(os.path.join(models, "ja-en", name), "rb") as f:
                assert f.read() == files[name], name
        assert sorted(os.listdir(models)) == ["ja-en"], os.listdir(models)
        assert [path for _, path in hub.requests] == [ARCHIVE_PATH, CDN_PATH], hub.requests
        assert [host for host, _ in hub.requests] == [HUB, CDN], hub.requests

        app.set_window_size(1360, 860)
        translate_paused_line(app, data_home, artifacts, expected)
        app.quit()
        hub.shutdown()
    print("local translation e2e: ok")


if __name__ == "__main__":
    main()
