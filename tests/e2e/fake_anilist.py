"""A fake AniList GraphQL endpoint for end-to-end runs: HTTPS on 127.0.0.1 with a throwaway CA
made by the openssl tool, answering the anime search and the characters operation from fixed
data (or failing every request when told to), and recording what it received. The app's test
build reaches it through its CA and a route of the real host (`use_with`)."""

import http.server
import json
import os
import ssl
import subprocess
import threading

HOST = "graphql.anilist.co"


def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_certificates(folder):
    """A CA (ca.pem) and a certificate for HOST signed by it (server.pem, server.key)."""
    _openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Yarno e2e test CA",
             "-keyout", "ca.key", "-out", "ca.pem", "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign", cwd=folder)
    _openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", f"/CN={HOST}", "-keyout", "server.key",
             "-out", "server.csr", cwd=folder)
    with open(os.path.join(folder, "ext.cnf"), "w") as f:
        f.write(f"subjectAltName=DNS:{HOST}\nextendedKeyUsage=serverAuth\n")
    _openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
             "-days", "2", "-out", "server.pem", "-extfile", "ext.cnf", cwd=folder)
    return os.path.join(folder, "ca.pem")


def media(media_id, romaji, english, fmt, episodes):
    return {"id": media_id, "title": {"romaji": romaji, "english": english, "native": None}, "format": fmt,
            "episodes": episodes, "isAdult": False,
            "coverImage": {"large": f"https://s4.anilist.co/file/anilistcdn/media/anime/cover/large/bx{media_id}.jpg"}}


class FakeAniList:
    def __init__(self, folder, search_results, characters):
        self.search_results = search_results
        self.characters = characters  # media id -> list of (id, full name, native name, role)
        self.failing = False
        self.requests = []
        self.ca_file = make_certificates(folder)
        fake = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                body = json.loads(self.rfile.read(length) or b"{}")
                fake.requests.append(body)
                status, answer = fake.answer(body)
                data = json.dumps(answer).encode()
                self.send_response(status)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(folder, "server.pem"), os.path.join(folder, "server.key"))
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def use_with(self, driver):
        """Has every later app run of `driver` trust this fake's CA and reach it as HOST."""
        driver.trust_ca(self.ca_file)
        driver.add_app_args("--route", f"{HOST}:443={self.port}")

    def operations(self):
        return [("YarnoAnimeSearch" if "YarnoAnimeSearch" in r.get("query", "") else
                 "YarnoAnimeCharacters" if "YarnoAnimeCharacters" in r.get("query", "") else "other")
                for r in self.requests]

    def answer(self, body):
        if self.failing:
            return 503, {"errors": [{"message": "Service Unavailable", "status": 503}], "data": None}
        query = body.get("query", "")
        variables = body.get("variables", {})
        if "YarnoAnimeSearch" in query:
            return 200, {"data": {"Page": {"media": self.search_results}}}
        if "YarnoAnimeCharacters" in query:
            media_id = variables.get("id")
            page = variables.get("page", 1)
            per_page = variables.get("perPage", 25)
            everyone = self.characters.get(media_id, [])
            chunk = everyone[(page - 1) * per_page: page * per_page]
            edges = [{"role": role, "node": {"id": cid, "name": {"full": full, "native": native, "alternative": []}}}
                     for cid, full, native, role in chunk]
            return 200, {"data": {"Media": {"id": media_id, "isAdult": False, "characters": {
                "pageInfo": {"currentPage": page, "hasNextPage": page * per_page < len(everyone)},
                "edges": edges}}}}
        return 400, {"errors": [{"message": "Unknown document"}]}

    def close(self):
        self.server.shutdown()
        self.server.server_close()
