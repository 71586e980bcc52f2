"""Settings → AniList and the anime detail page in the real app, beside a real keyring, with
AniList and the sign-in relay played by local fakes: the AniList GraphQL endpoint (behind the
test build's host route and test CA), the account service's relay start page, and an AniList
sign-in site over https with the test certificate.

Shows: a completed sign-in answers "Connected as …", closes the window and never requests the
callback; an iframe of a third host on the AniList page does not end the sign-in; a top-level
page elsewhere ends it with the authorization sentence; Disconnect works; the detail page of a
seeded, linked series shows its details and characters; an episode marked watched waits for the
learner's choice and "Send to AniList now" syncs it. Screenshots: light, dark, small.

usage: tests/support/with_keyring.sh xvfb-run -a python3 tests/e2e/anilist_e2e.py <yarno> [artifacts]
"""

import http.server
import json
import os
import sqlite3
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import uuid

from webdriver import App, app_test

TOKEN = "eyJ0eXAiOiJKV1QiLCJhbGciOiJSUzI1NiJ9.eyJhdWQiOiIxNTU0MiIsImp0aSI6ImUyZSJ9.c2lnbmF0dXJlLWUyZQ"
COVER = "https://s4.anilist.co/file/anilistcdn/media/anime/cover/large/bx154587-n1fmjRv4JQUd.jpg"
FRIEREN = {
    "id": 154587,
    "title": {"romaji": "Sousou no Frieren", "english": "Frieren: Beyond Journey’s End", "native": "葬送のフリーレン"},
    "format": "TV", "episodes": 28,
    "description": "The adventure is over but life goes on for an elf mage just beginning to learn what living is "
                   "all about. Elf mage Frieren and her courageous fellow adventurers have defeated the Demon King."
                   "<br><br>\n(Source: Crunchyroll)<br><br>\n<i>Note: The first episode aired with a runtime of 1 hour.</i>",
    "genres": ["Adventure", "Drama", "Fantasy"], "averageScore": 91, "seasonYear": 2023, "duration": 24,
    "status": "FINISHED", "isAdult": False, "coverImage": {"large": COVER, "medium": None},
}
CAST = [(176754, "MAIN", "Frieren", "フリーレン"), (176756, "MAIN", "Fern", "フェルン"),
        (176755, "MAIN", "Stark", "シュタルク"), (183965, "SUPPORTING", "Himmel", "ヒンメル"),
        (183966, "SUPPORTING", "Heiter", "ハイター"), (183967, "SUPPORTING", "Eisen", "アイゼン")]

STATE = "return document.querySelector('[data-testid=anilist-connection]')?.getAttribute('data-state') ?? null"
CONNECTION = "return document.querySelector('[data-testid=anilist-connection]')?.textContent ?? null"
ALERT = "return document.querySelector('.anilist-tab [role=alert]')?.textContent ?? null"
PROGRESS = "return document.querySelector('[data-testid=progress-sync]')?.textContent ?? null"


def certificates(folder):
    """A throwaway CA and a server certificate for the fake hosts."""
    def run(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True)
    ca_key, ca, key, csr, cert = (os.path.join(folder, n) for n in ("ca.key", "ca.pem", "key.pem", "csr.pem", "cert.pem"))
    ext = os.path.join(folder, "ext.cnf")
    with open(ext, "w") as f:
        f.write("subjectAltName=DNS:graphql.anilist.co,DNS:localhost,IP:127.0.0.1\n"
                "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n")
    run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca, "-days", "2",
        "-subj", "/CN=Yarno e2e test CA")
    run("req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj", "/CN=localhost")
    run("x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-out", cert, "-days", "2",
        "-extfile", ext)
    return ca, cert, key


class Fakes:
    """The three fakes; `mode` steers the sign-in site, `paths` records what the relay saw."""

    def __init__(self, cert, key):
        self.mode = "ok"
        self.entry = None
        self.paths = []
        self.graphql = []
        self.tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        self.tls.load_cert_chain(cert, key)
        self.relay = self._serve(self._relay_handler(), tls=False)
        self.site = self._serve(self._site_handler(), tls=True)
        self.api = self._serve(self._api_handler(), tls=True)

    def _serve(self, handler, tls):
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        if tls:
            server.socket = self.tls.wrap_socket(server.socket, server_side=True)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        return server

    def port(self, server):
        return server.server_address[1]

    def _relay_handler(self):
        fakes = self

        class Relay(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                url = urllib.parse.urlsplit(self.path)
                fakes.paths.append(url.path)
                if url.path == "/oauth/anilist/start":
                    state = urllib.parse.parse_qs(url.query)["state"][0]
                    self.send_response(302)
                    self.send_header("Location", f"https://127.0.0.1:{fakes.port(fakes.site)}/authorize?state={state}")
                    self.end_headers()
                else:
                    self.send_response(404)
                    self.end_headers()
        return Relay

    def _site_handler(self):
        fakes = self

        class Site(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                url = urllib.parse.urlsplit(self.path)
                site = fakes.port(fakes.site)
                if url.path == "/authorize":
                    state = urllib.parse.parse_qs(url.query)["state"][0]
                    callback = (f"http://127.0.0.1:{fakes.port(fakes.relay)}/oauth/anilist/callback"
                                f"#access_token={TOKEN}&token_type=Bearer&expires_in=31536000&state={state}")
                    target = callback if fakes.mode == "ok" else f"https://localhost:{site}/elsewhere"
                    body = (f"<!doctype html><title>AniList</title><h1>Authorize Yarno</h1>"
                            f"<iframe src='https://localhost:{site}/widget'></iframe>"
                            f"<script>setTimeout(() => {{ location.href = {json.dumps(target)}; }}, 1500)</script>")
                elif url.path == "/widget":
                    body = "<!doctype html><p>a third-party widget</p>"
                else:
                    body = "<!doctype html><p>somewhere else</p>"
                data = body.encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)
        return Site

    def _api_handler(self):
        fakes = self

        class Api(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_POST(self):
                body = json.loads(self.rfile.read(int(self.headers["Content-Length"])))
                query = body["query"]
                fakes.graphql.append(query.split("(")[0].split("{")[0].strip())
                if "YarnoViewer" in query:
                    if self.headers.get("Authorization") == f"Bearer {TOKEN}":
                        answer = {"data": {"Viewer": {"id": 5123456, "name": "Mizuki"}}}
                    else:
                        answer = {"errors": [{"message": "Invalid token", "status": 400}], "data": None}
                elif "YarnoAnimeDetails" in query:
                    answer = {"data": {"Media": FRIEREN}}
                elif "YarnoAnimeListState" in query:
                    answer = {"data": {"MediaList": fakes.entry}}
                elif "YarnoSaveAnimeProgress" in query:
                    variables = body["variables"]
                    fakes.entry = {"mediaId": variables["mediaId"], "userId": 5123456, "status": variables["status"],
                                   "progress": variables["progress"], "repeat": 0, "score": 0,
                                   "startedAt": {"year": 2026, "month": 6, "day": 1},
                                   "completedAt": {"year": None, "month": None, "day": None}}
                    answer = {"data": {"SaveMediaListEntry": fakes.entry}}
                elif "YarnoAnimeCharacters" in query:
                    edges = [{"role": role, "node": {"id": cid, "name": {"full": full, "native": native, "alternative": []}}}
                             for cid, role, full, native in CAST]
                    answer = {"data": {"Media": {"id": 154587, "isAdult": False, "characters": {
                        "pageInfo": {"currentPage": 1, "hasNextPage": True}, "edges": edges}}}}
                else:
                    answer = {"errors": [{"message": "unknown"}], "data": None}
                data = json.dumps(answer).encode()
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(data)))
                self.send_header("X-RateLimit-Limit", "90")
                self.send_header("X-RateLimit-Remaining", "89")
                self.end_headers()
                self.wfile.write(data)
        return Api


def seed_linked_series(data_home):
    now = "2026-06-01T10:00:00Z"
    series, link, local, episode = (str(uuid.uuid4()) for _ in range(4))
    snapshot = json.dumps({"title": {"primary": "Frieren: Beyond Journey’s End", "native": "葬送のフリーレン"},
                           "format": "TV", "episodes": 28, "coverImageUrl": COVER}, ensure_ascii=False)
    with sqlite3.connect(os.path.join(data_home, "yarno", "yarno.sqlite3")) as db:
        db.execute("INSERT INTO anime_series(uid,display_title,language_code,created_at,updated_at) "
                   "VALUES(?,?,'ja',?,?)", (series, "葬送のフリーレン", now, now))
        db.execute("INSERT INTO anime_series_provider_links(uid,series_uid,provider_key,provider_media_id,link_state,"
                   "match_provenance,confidence,created_at,confirmed_at,superseded_at) "
                   "VALUES(?,?,'anilist','154587','confirmed','user_confirmed',0.97,?,?,NULL)", (link, series, now, now))
        db.execute("INSERT INTO anime_provider_media_snapshots(uid,provider_key,provider_media_id,snapshot_json,fetched_at) "
                   "VALUES(?,'anilist','154587',?,?)", (str(uuid.uuid4()), snapshot, now))
        db.execute("INSERT INTO immersion_episodes(uid,display_title,media_path,created_at,updated_at,language_code) "
                   "VALUES(?,?,?,?,?,'ja')",
                   (local, "[SubsPlease] Sousou no Frieren - 01 (1080p) [F02B9CEE]", "/videos/frieren-01.mkv", now, now))
        db.execute("INSERT INTO anime_episodes(uid,series_uid,season_number,episode_number,episode_kind,language_code,"
                   "created_at,updated_at) VALUES(?,?,1,'1','regular','ja',?,?)", (episode, series, now, now))
        db.execute("INSERT INTO anime_episode_media_links(immersion_episode_uid,anime_episode_uid,match_provenance,"
                   "created_at,updated_at) VALUES(?,?,'user_confirmed',?,?)", (local, episode, now, now))
    return local


def open_tab(app):
    app.click("a.nav-link[href='#settings']")
    app.click("[data-tab=anilist]")
    app.find("[data-testid=anilist-connection]")


def dark(app):
    app.click("a.nav-link[href='#settings']")
    app.click("[data-tab=appearance]")
    app.click("input[name='appearance'][value='dark']")
    app.wait_for("return document.documentElement.getAttribute('data-theme')", "dark")


def main():
    if not os.environ.get("YARNO_KEYRING_SESSION"):
        sys.exit("run under tests/support/with_keyring.sh")
    folder = tempfile.mkdtemp(prefix="yarno-e2e-certs-")
    ca, cert, key = certificates(folder)
    fakes = Fakes(cert, key)
    with app_test(sys.argv) as (driver, binary, artifacts, data_home):
        # AniList's API behind a route of its real host; the sign-in window (WebKit, which the
        # routes do not reach) opens the local relay and site.
        driver.trust_ca(ca)
        driver.add_app_args("--route", f"graphql.anilist.co:443={fakes.port(fakes.api)}",
                            "--sign-in-origin", f"http://127.0.0.1:{fakes.port(fakes.relay)}/",
                            "--sign-in-site-host", "127.0.0.1",
                            "--sign-in-certificate", cert,
                            "--sign-in-certificate-host", "127.0.0.1",
                            "--sign-in-certificate-host", "localhost")
        app = App(driver, binary)
        app.wait_until_started()
        open_tab(app)
        app.wait_for(STATE, "disconnected")
        app.screenshot(os.path.join(artifacts, "anilist-disconnected.png"))

        # A top-level page away from AniList ends the sign-in.
        fakes.mode = "elsewhere"
        app.click(".anilist-tab button.primary")
        app.wait_for("return document.querySelector('.anilist-tab [role=status]')?.textContent ?? null",
                     "Finish signing in in the AniList window")
        app.screenshot(os.path.join(artifacts, "anilist-signing-in.png"))
        app.wait_for("return (document.querySelector('.anilist-tab [role=alert]')?.textContent ?? '')"
                     ".includes('did not confirm the sign-in')", True, timeout=30)
        app.wait_for(STATE, "disconnected")
        app.screenshot(os.path.join(artifacts, "anilist-refused.png"))

        # The real sign-in: the AniList page with its third-party iframe, then the callback.
        fakes.mode = "ok"
        fakes.paths.clear()
        app.click(".anilist-tab button.primary")
        app.wait_for(STATE, "connected", timeout=30)
        assert app.script(CONNECTION) == "Connected as Mizuki", app.script(CONNECTION)
        assert "/oauth/anilist/callback" not in fakes.paths, fakes.paths
        assert fakes.paths == ["/oauth/anilist/start"], fakes.paths
        app.screenshot(os.path.join(artifacts, "anilist-connected.png"))
        app.quit()

        # The detail page of a linked series.
        local = seed_linked_series(data_home)
        app = App(driver, binary)
        app.wait_until_started()
        app.script(f"location.hash = '#episode/{local}'")
        app.click("a.anime-detail-link")
        app.wait_for("return document.querySelector('[data-testid=anime-title]')?.textContent ?? null",
                     "Frieren: Beyond Journey’s End", timeout=30)
        cast = app.script("return [...document.querySelectorAll('.characters li')].map(li => li.textContent)")
        assert cast[:3] == ["FrierenMain", "FernMain", "StarkMain"], cast
        assert len(cast) == 6, cast
        description = app.script("return document.querySelector('[data-testid=anime-description]').textContent")
        assert "(Source: Crunchyroll)" in description and "<" not in description, description
        app.screenshot(os.path.join(artifacts, "anime-detail.png"))
        dark(app)
        app.script("location.hash = '#anime/154587'")
        app.find("[data-testid=anime-characters]")
        app.screenshot(os.path.join(artifacts, "anime-detail-dark.png"))
        app.set_window_size(360, 600)
        app.screenshot(os.path.join(artifacts, "anime-detail-small.png"))

        # Progress: marked by hand, it waits for the learner (ask first), then goes when sent.
        app.set_window_size(1000, 760)
        app.script(f"location.hash = '#episode/{local}'")
        app.find(".progress-actions")
        app.click_button("Mark watched", within=".progress-actions")
        app.wait_for(PROGRESS, "AniList progress is waiting for your choice.")
        app.screenshot(os.path.join(artifacts, "episode-progress-waiting-dark.png"))
        app.click_button("Send to AniList now", within=".progress-actions")
        app.wait_for(PROGRESS, "AniList progress is synced.", timeout=30)
        assert fakes.entry and fakes.entry["progress"] == 1, fakes.entry
        app.screenshot(os.path.join(artifacts, "episode-progress-synced-dark.png"))

        # Still connected after the restart; dark and small, then disconnect.
        open_tab(app)
        app.wait_for(STATE, "connected", timeout=30)
        app.screenshot(os.path.join(artifacts, "anilist-connected-dark-small.png"))
        app.set_window_size(1000, 760)
        app.screenshot(os.path.join(artifacts, "anilist-connected-dark.png"))
        app.click(".anilist-tab button.quiet")
        app.wait_for(STATE, "disconnected")
        assert app.script("return document.querySelector('.anilist-tab [role=status]')?.textContent") == "Disconnected."
        with sqlite3.connect(os.path.join(data_home, "yarno", "yarno.sqlite3")) as db:
            mode = db.execute("SELECT mode FROM anilist_progress_sync_settings WHERE id=1").fetchone()
        assert mode == ("ask_first",), mode
        app.quit()
    print("ok:", artifacts)


if __name__ == "__main__":
    main()
