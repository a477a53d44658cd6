#!/usr/bin/env python3
"""Stand-in for the Quorva online services (account, activity, version and
resource services) over HTTPS on the loopback interface.

Python standard library only. See README.md for the demo set-up.

Everything it is told and everything it keeps lives in one data folder:
  control.json    scripted faults, read again at every request
  accounts.json   optional account list (defaults below)
  catalog.json    optional version catalogue (defaults below)
  files/          files served under /files/<name>; QuorvaEPO.epo is also the EPO file
  packages/       firmware packages per model (or the folder given with --packages):
                  <model>/version.json {"number", "changeLog", "file"} and the package file
                  ("fw.zip" unless "file" says otherwise), served under /packages/<model>/<file>
  requests.jsonl  one JSON line per request received (method, raw path, headers, body file)
  bodies/         every request body, decompressed when it came gzip-encoded (NNNN.body,
                  and NNNN.wire with the bytes as they came)
  uploads/        activity, daily fitness, sleep and broadcast uploads per user id
"""

import argparse
import gzip
import hashlib
import html
import json
import os
import re
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, unquote, urlsplit

EPO_PATH = "/app/get/res/quorvaresources%252Fepos%252FQuorvaEPO.epo"

DEFAULT_ACCOUNTS = {
    "accounts": [
        {"email": "demo@quorva.test", "password": "demo1234", "gid": 10001, "active": True},
        {"email": "inactive@quorva.test", "password": "demo1234", "gid": 10003, "active": False},
    ],
    "social": [
        {"serviceProviderID": "2", "serviceUID": "fb-demo", "serviceAccessToken": "fb-token", "gid": 10002},
    ],
}

# Query path -> newest version; "file" names a file under files/.
DEFAULT_CATALOG = {
    "/app/checkQuorvaConnect2WindowsVersion": {"number": "18.05.002"},
}

# The version path each watch model's client asks -> the model code, which names its package folder.
MODEL_PATHS = {
    "/app/checkTessorArdaFirmwareVersion": "arda", "/app/checkTessorBrioFirmwareVersion": "brio",
    "/tessorCiva/version": "civa", "/velaWatch/version": "civc", "/tessorCivaPlus/version": "civp",
    "/kavrelPilot/version": "kav1", "/ts/001/version": "TS01", "/ts/002/version": "TS02",
    "/ts/003/version": "TS03", "/ts/004/version": "TS04", "/ts/005/version": "TS05",
}
FIRMWARE_PATHS = list(MODEL_PATHS)
# The product checks (bands, disk-mode watch) -> their package folder.
PRODUCT_PATHS = {"/quorvaVela/version": "quorvaVela", "/quorvaVelaX/version": "quorvaVelaX",
                 "/tessorBrio2/version": "tessorBrio2"}
SAFE_NAME = re.compile(r"[A-Za-z0-9][A-Za-z0-9._-]*")
APP_PATH = "/app/checkQuorvaConnect2WindowsVersion"
# Social sign-in pages -> login type; the page of a known social account ends on
# the address that carries its user id and token.
SOCIAL_PAGES = {"/account/facebook/quorvaConnectLogin": "2", "/account/qq/quorvaConnectLogin": "4",
                "/account/weibo/quorvaConnectLogin": "5"}


def version_key(text):
    parts = []
    for piece in str(text).split("."):
        parts.append(int(piece) if piece.isdigit() else 0)
    return tuple(parts)


class State:
    """What the service remembers between requests (guarded by one lock)."""

    def __init__(self, data_dir, packages_dir=None):
        self.data = data_dir
        self.packages = packages_dir or os.path.join(data_dir, "packages")
        self.lock = threading.Lock()
        self.seq = 0
        self.next_activity_id = 5001
        self.activity_keys = {}
        self.activity_uploads = {}  # activity id -> (user id, file under uploads/)
        self.members = set()
        self.fault_uses = {}
        self.control_text = None
        self.port = 0
        self.untrusted_port = 0
        for sub in ("files", "bodies", "uploads"):
            os.makedirs(os.path.join(data_dir, sub), exist_ok=True)

    def read_json(self, name, default):
        path = os.path.join(self.data, name)
        try:
            with open(path, "r", encoding="utf-8") as handle:
                return json.load(handle)
        except FileNotFoundError:
            return default
        except (OSError, ValueError) as error:
            print(f"fake-service: {name} unreadable: {error}", file=sys.stderr)
            return default

    def take_fault(self, method, raw_path):
        """The first fault of control.json that matches and has uses left."""
        path = os.path.join(self.data, "control.json")
        try:
            with open(path, "r", encoding="utf-8") as handle:
                text = handle.read()
        except FileNotFoundError:
            text = ""
        with self.lock:
            if text != self.control_text:
                self.control_text = text
                self.fault_uses = {}
            if not text.strip():
                return None
            try:
                faults = json.loads(text).get("faults", [])
            except ValueError:
                return None
            bare = raw_path.split("?", 1)[0]
            for index, fault in enumerate(faults):
                want = fault.get("path")
                prefix = fault.get("pathPrefix")
                if want is not None and want not in (bare, unquote(bare)):
                    continue
                if prefix is not None and not bare.startswith(prefix):
                    continue
                if fault.get("method") and fault["method"] != method:
                    continue
                times = fault.get("times")
                used = self.fault_uses.get(index, 0)
                if times is not None and used >= times:
                    continue
                self.fault_uses[index] = used + 1
                return fault
        return None

    def next_seq(self):
        with self.lock:
            self.seq += 1
            return self.seq


class Reply:
    def __init__(self, status, body=b"", headers=None):
        self.status = status
        self.body = body
        self.headers = headers or {}


def json_reply(status, value):
    return Reply(status, json.dumps(value).encode("utf-8"), {"Content-Type": "application/json"})


def html_reply(status, title, body):
    page = ("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%s - Quorva stand-in service</title></head>"
            "<body>%s</body></html>" % (html.escape(title), body))
    return Reply(status, page.encode("utf-8"), {"Content-Type": "text/html; charset=utf-8"})


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "QuorvaFakeService/1.0"
    timeout = 60

    def log_message(self, fmt, *args):
        if self.server.verbose:
            sys.stderr.write("fake-service: " + (fmt % args) + "\n")

    # ---- entry points ----------------------------------------------------------------

    def do_GET(self):
        self.handle_any("GET")

    def do_POST(self):
        self.handle_any("POST")

    def do_PUT(self):
        self.handle_any("PUT")

    def handle_any(self, method):
        state = self.server.state
        length = int(self.headers.get("Content-Length") or 0)
        wire = self.rfile.read(length) if length > 0 else b""
        body = wire
        bad_body = False
        if self.headers.get("Content-Encoding", "").lower() == "gzip":
            try:
                body = gzip.decompress(wire)
            except (OSError, EOFError, ValueError):
                bad_body = True
        seq = state.next_seq()
        self.log_model = None
        fault = state.take_fault(method, self.path)
        if fault and fault.get("delay"):
            time.sleep(float(fault["delay"]))

        if bad_body:
            reply = json_reply(400, {"error": "body is not gzip"})
        elif fault and "redirect" in fault:
            target = (fault["redirect"].replace("{port}", str(state.port))
                      .replace("{untrustedPort}", str(state.untrusted_port)))
            reply = Reply(int(fault.get("redirectStatus", 302)), b"", {"Location": target})
        elif fault and "status" in fault:
            if "text" in fault:
                payload = fault["text"].encode("utf-8")
            elif "body" in fault:
                payload = json.dumps(fault["body"]).encode("utf-8")
            else:
                payload = b"{}"
            reply = Reply(int(fault["status"]), payload, dict(fault.get("headers", {})))
        else:
            reply = self.route(method, body, fault or {})

        self.record(seq, method, wire, body, reply.status)
        self.transmit(reply, fault or {})

    # ---- bookkeeping -------------------------------------------------------------------

    def record(self, seq, method, wire, body, status):
        state = self.server.state
        entry = {
            "seq": seq,
            "method": method,
            "path": self.path,
            "headers": {name.lower(): value for name, value in self.headers.items()},
            "bodySize": len(body),
            "wireSize": len(wire),
            "status": status,
            # Wall-clock microseconds when the answer is about to go out (before the reply is written).
            "answeredAt": time.time_ns() // 1000,
        }
        if self.log_model:
            entry["model"] = self.log_model
        if wire:
            name = f"{seq:05d}.body"
            with open(os.path.join(state.data, "bodies", name), "wb") as handle:
                handle.write(body)
            entry["bodyFile"] = "bodies/" + name
            if wire != body:
                wire_name = f"{seq:05d}.wire"
                with open(os.path.join(state.data, "bodies", wire_name), "wb") as handle:
                    handle.write(wire)
                entry["wireFile"] = "bodies/" + wire_name
        with state.lock:
            with open(os.path.join(state.data, "requests.jsonl"), "a", encoding="utf-8") as handle:
                handle.write(json.dumps(entry) + "\n")

    def keep_upload(self, gid, kind, body):
        state = self.server.state
        folder = os.path.join(state.data, "uploads", str(gid))
        os.makedirs(folder, exist_ok=True)
        with state.lock:
            count = len(os.listdir(folder)) + 1
            name = f"{count:05d}-{kind}.json"
            with open(os.path.join(folder, name), "wb") as handle:
                handle.write(body)
        return name

    # ---- the services --------------------------------------------------------------------

    def route(self, method, body, fault):
        state = self.server.state
        raw = self.path
        parts = urlsplit(raw)
        path = parts.path
        query = parse_qs(parts.query, keep_blank_values=True)

        if method == "GET" and raw == EPO_PATH:
            return self.serve_file(os.path.join(state.data, "files", "QuorvaEPO.epo"), fault)
        if method == "GET" and path.startswith("/files/"):
            name = unquote(path[len("/files/"):])
            if not name or "/" in name or name.startswith("."):
                return json_reply(404, {})
            return self.serve_file(os.path.join(state.data, "files", name), fault)
        if method == "GET" and path.startswith("/packages/"):
            parts = [unquote(p) for p in path[len("/packages/"):].split("/")]
            if len(parts) != 2 or not all(SAFE_NAME.fullmatch(p) for p in parts):
                return json_reply(404, {})
            self.log_model = parts[0]
            return self.serve_file(os.path.join(state.packages, parts[0], parts[1]), fault)
        if method == "GET" and (path in FIRMWARE_PATHS or path in PRODUCT_PATHS or path == APP_PATH):
            return self.version_answer(path, query)
        if method == "GET" and path in SOCIAL_PAGES:
            return self.social_page(SOCIAL_PAGES[path])
        if method == "GET" and path.startswith("/activity/view/"):
            return self.activity_page(path[len("/activity/view/"):])
        if method == "GET" and path.startswith("/serviceUID/"):
            return Reply(200, b"<html><body>Signed in.</body></html>", {"Content-Type": "text/html"})
        if method == "POST":
            return self.post_route(path, body)
        return json_reply(404, {"error": "no such endpoint"})

    def social_page(self, provider):
        # Every visit sets a cookie, so a client that kept one shows it in the request log.
        accounts = self.server.state.read_json("accounts.json", DEFAULT_ACCOUNTS)
        for social in accounts.get("social", []):
            if social.get("serviceProviderID") == provider:
                target = "/serviceUID/%s/serviceAccessToken/%s" % (social["serviceUID"], social["serviceAccessToken"])
                return Reply(302, b"", {"Location": target,
                                        "Set-Cookie": "signin=%s; Path=/; Secure" % os.urandom(8).hex()})
        return json_reply(404, {"error": "no social account for this network"})

    def activity_page(self, text):
        """The page the program opens after an import: the activity and everything uploaded so far."""
        state = self.server.state
        with state.lock:
            uploads = dict(state.activity_uploads)
        known = uploads.get(int(text)) if re.fullmatch(r"[0-9]{1,18}", text) else None
        if known is None:
            page = ("<h1>No activity %s</h1><p>This stand-in service took no activity of that number.</p>"
                    % html.escape(unquote(text)))
            return html_reply(404, "No such activity", page)
        gid, name = known
        try:
            with open(os.path.join(state.data, "uploads", gid, name), "rb") as handle:
                record = json.loads(handle.read().decode("utf-8"))
        except (OSError, UnicodeDecodeError, ValueError):
            record = {}
        rows = []
        for key, value in (record.items() if isinstance(record, dict) else []):
            if isinstance(value, list):
                shown = "%d items" % len(value)
            elif isinstance(value, dict):
                shown = "%d fields" % len(value)
            else:
                shown = str(value)
            rows.append("<tr><th>%s</th><td>%s</td></tr>" % (html.escape(str(key)), html.escape(shown)))
        listing = []
        for number, (owner, file_name) in sorted(uploads.items()):
            listing.append('<li><a href="/activity/view/%d">Activity %d</a>: user %s, uploads/%s/%s</li>'
                           % (number, number, html.escape(owner), html.escape(owner), html.escape(file_name)))
        page = ("<h1>Activity %d</h1><p>Uploaded by user %s, kept as uploads/%s/%s.</p><table>%s</table>"
                "<h2>Every activity uploaded</h2><ul>%s</ul>"
                % (int(text), html.escape(gid), html.escape(gid), html.escape(name), "".join(rows), "".join(listing)))
        return html_reply(200, "Activity %d" % int(text), page)

    def parse_object(self, body):
        try:
            value = json.loads(body.decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            return None
        return value

    def post_route(self, path, body):
        state = self.server.state
        accounts = state.read_json("accounts.json", DEFAULT_ACCOUNTS)
        value = self.parse_object(body) if body else None

        if path in ("/pelora/aaa/login", "/api/account/validate"):
            if not isinstance(value, dict):
                return json_reply(400, {"error": "bad body"})
            name_key = "username" if path == "/pelora/aaa/login" else "email"
            for account in accounts.get("accounts", []):
                if account.get("email") == value.get(name_key) and account.get("password") == value.get("password"):
                    if not account.get("active", True):
                        return json_reply(401, {"error": "account not activated"})
                    if path == "/api/account/validate":
                        return json_reply(200, {})
                    return json_reply(200, {"gid": account["gid"], "email": account["email"]})
            return json_reply(401 if path == "/api/account/validate" else 403, {"error": "unknown user or password"})

        if path == "/v20141007/aaa/loginViaSocialNetwork":
            if not isinstance(value, dict):
                return json_reply(400, {"error": "bad body"})
            for social in accounts.get("social", []):
                if (social.get("serviceProviderID") == value.get("serviceProviderID")
                        and social.get("serviceUID") == value.get("serviceUID")
                        and social.get("serviceAccessToken") == value.get("serviceAccessToken")
                        and value.get("gid") in ("-1", str(social.get("gid")))):
                    return json_reply(200, {"gid": social["gid"]})
            return json_reply(403, {"error": "unknown social login"})

        if path == "/v20161123/runApp/activity":
            if not isinstance(value, dict):
                return json_reply(400, {"error": "bad body"})
            key = hashlib.sha256(json.dumps(value, sort_keys=True).encode("utf-8")).hexdigest()
            with state.lock:
                if key in state.activity_keys:
                    return json_reply(409, {"error": "duplicated", "id": state.activity_keys[key]})
                activity_id = state.next_activity_id
                state.next_activity_id += 1
                state.activity_keys[key] = activity_id
            gid = value.get("ownerGID", "unknown")
            name = self.keep_upload(gid, "activity", body)
            with state.lock:
                state.activity_uploads[activity_id] = (str(gid), name)
            return json_reply(200, {"id": activity_id})

        known = {str(a.get("gid")) for a in accounts.get("accounts", [])}
        known |= {str(s.get("gid")) for s in accounts.get("social", [])}
        match = re.fullmatch(r"/v20150615/fit/([^/]+)/vela/(activity|sleep)", path)
        if match:
            if match.group(1) not in known:
                return json_reply(404, {"error": "unknown user"})
            if not isinstance(value, dict):
                return json_reply(400, {"error": "bad body"})
            self.keep_upload(match.group(1), "vela-" + match.group(2), body)
            return json_reply(200, {})
        match = re.fullmatch(r"/v20141216/runApp/activity/([^/]+)/broadcast", path)
        if match:
            if match.group(1) not in known:
                return json_reply(404, {"error": "unknown user"})
            if not isinstance(value, list) or not all(isinstance(v, int) for v in value):
                return json_reply(400, {"error": "bad body"})
            self.keep_upload(match.group(1), "broadcast", body)
            return json_reply(200, {})
        match = re.fullmatch(r"/v20150615/fit/([^/]+)/members/autoCheck", path)
        if match:
            if match.group(1) not in known:
                return json_reply(404, {"error": "unknown user"})
            with state.lock:
                exists = match.group(1) in state.members
                state.members.add(match.group(1))
            return Reply(304) if exists else json_reply(200, {})
        return json_reply(404, {"error": "no such endpoint"})

    def package_entry(self, key):
        """The catalogue entry of a package folder, or None when there is no usable one."""
        state = self.server.state
        folder = os.path.join(state.packages, key)
        try:
            with open(os.path.join(folder, "version.json"), "r", encoding="utf-8") as handle:
                info = json.load(handle)
        except FileNotFoundError:
            return None
        except (OSError, ValueError) as error:
            print(f"fake-service: {key}/version.json unreadable: {error}", file=sys.stderr)
            return None
        name = info.get("file", "fw.zip")
        if "number" not in info or not SAFE_NAME.fullmatch(name):
            return None
        return {"number": info["number"], "changeLog": info.get("changeLog", ""),
                "url": f"https://127.0.0.1:{state.port}/packages/{key}/{name}"}

    def version_answer(self, path, query):
        state = self.server.state
        catalog = state.read_json("catalog.json", DEFAULT_CATALOG)
        asked = query.get("version", [""])[0]
        entry = catalog.get(path)
        key = MODEL_PATHS.get(path) or PRODUCT_PATHS.get(path)
        if key:
            self.log_model = key
            if not entry:
                entry = self.package_entry(key)
        if not entry or "number" not in entry:
            return json_reply(200, {"number": asked} if path == APP_PATH else {})
        newer = version_key(entry["number"]) > version_key(asked)
        if not newer:
            return json_reply(200, {"number": entry["number"]} if path == APP_PATH else {})
        url = entry.get("url") or f"https://127.0.0.1:{state.port}/files/{entry.get('file', '')}"
        return json_reply(200, {"number": entry["number"], "url": url, "changeLog": entry.get("changeLog", "")})

    def serve_file(self, file_path, fault):
        try:
            with open(file_path, "rb") as handle:
                data = handle.read()
        except OSError:
            return json_reply(404, {"error": "no such file"})
        size = len(data)
        wanted = self.headers.get("Range")
        if wanted and not fault.get("ignoreRange"):
            match = re.fullmatch(r"bytes=(\d+)-(\d*)", wanted.strip())
            if not match:
                return Reply(416, b"", {"Content-Range": f"bytes */{size}"})
            start = int(match.group(1))
            end = int(match.group(2)) if match.group(2) else size - 1
            if start >= size or end < start:
                return Reply(416, b"", {"Content-Range": f"bytes */{size}"})
            end = min(end, size - 1)
            shown = start + int(fault.get("rangeShift", 0))
            headers = {"Content-Range": f"bytes {shown}-{end}/{size}", "Content-Type": "application/octet-stream"}
            return Reply(206, data[start:end + 1], headers)
        return Reply(200, data, {"Content-Type": "application/octet-stream"})

    # ---- the wire --------------------------------------------------------------------------

    def transmit(self, reply, fault):
        self.send_response(reply.status)
        for name, value in reply.headers.items():
            self.send_header(name, value)
        # "contentLength": the header's text instead of the real length; null: no header
        # (the body then ends when the connection closes).
        announced = fault.get("contentLength", str(len(reply.body)))
        if announced is not None:
            self.send_header("Content-Length", str(announced))
        stall_after = fault.get("stallAfter")
        # A resumed request (one with a Range header) gets only this many bytes, then the stall.
        if "resumeBytes" in fault and self.headers.get("Range"):
            stall_after = fault["resumeBytes"]
        close_after = fault.get("closeAfter")
        trickle = fault.get("trickleSeconds")
        if (stall_after is not None or close_after is not None or trickle is not None
                or "contentLength" in fault):
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        try:
            if trickle is not None:
                # The body in pieces of "trickleBytes" (default 1), one every "trickleSeconds",
                # on a fixed schedule: a late piece does not push back the ones after it, so
                # the rate holds on a busy machine.
                piece = max(1, int(fault.get("trickleBytes", 1)))
                began = time.monotonic()
                for number, start in enumerate(range(0, len(reply.body), piece), 1):
                    due = began + number * float(trickle)
                    if self.server.stopping.wait(max(0.0, due - time.monotonic())):
                        return
                    self.wfile.write(reply.body[start:start + piece])
                    self.wfile.flush()
                return
            if stall_after is not None:
                self.wfile.write(reply.body[:int(stall_after)])
                self.wfile.flush()
                deadline = time.monotonic() + float(fault.get("stallSeconds", 60))
                while time.monotonic() < deadline and not self.server.stopping.is_set():
                    time.sleep(0.05)
                return
            if close_after is not None:
                self.wfile.write(reply.body[:int(close_after)])
                self.wfile.flush()
                return
            if reply.status not in (204, 304):
                self.wfile.write(reply.body)
            self.wfile.flush()
        except OSError:
            self.close_connection = True


class TlsServer(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, context, state, verbose, stopping):
        self.context = context
        self.state = state
        self.verbose = verbose
        self.stopping = stopping
        super().__init__(address, Handler)

    def finish_request(self, request, client_address):
        # The TLS handshake runs in the connection's own thread, so a client that
        # stops half way (or refuses the certificate) never holds up the others.
        try:
            request.settimeout(30)
            connection = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        try:
            self.RequestHandlerClass(connection, client_address, self)
        except (ssl.SSLError, OSError):
            pass
        finally:
            try:
                connection.close()
            except OSError:
                pass

    def handle_error(self, request, client_address):
        if self.verbose:
            super().handle_error(request, client_address)


def make_context(cert, key):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    return context


def main():
    parser = argparse.ArgumentParser(description="Stand-in Quorva online services over HTTPS on 127.0.0.1")
    parser.add_argument("--data", required=True, help="data folder (control, accounts, catalogue, files, uploads)")
    parser.add_argument("--cert", required=True, help="server certificate (PEM), signed by the CA the client trusts")
    parser.add_argument("--key", required=True, help="server key (PEM)")
    parser.add_argument("--port", type=int, default=0, help="port of the trusted service (0: any free port)")
    parser.add_argument("--untrusted-cert", help="certificate of the second, untrusted port")
    parser.add_argument("--untrusted-key", help="key of the second, untrusted port")
    parser.add_argument("--untrusted-port", type=int, default=0)
    parser.add_argument("--packages", help="firmware packages per model (default: the data folder's packages/)")
    parser.add_argument("--verbose", action="store_true", help="one line per request on stderr")
    parser.add_argument("--exit-with-stdin", action="store_true",
                        help="stop when standard input closes (a test that dies takes the service with it)")
    args = parser.parse_args()

    os.makedirs(args.data, exist_ok=True)
    state = State(args.data, args.packages)
    stopping = threading.Event()
    servers = [TlsServer(("127.0.0.1", args.port), make_context(args.cert, args.key), state, args.verbose, stopping)]
    state.port = servers[0].server_address[1]
    if args.untrusted_cert and args.untrusted_key:
        servers.append(TlsServer(("127.0.0.1", args.untrusted_port),
                                 make_context(args.untrusted_cert, args.untrusted_key), state, args.verbose,
                                 stopping))
        state.untrusted_port = servers[1].server_address[1]
    threads = [threading.Thread(target=s.serve_forever, daemon=True) for s in servers]
    for thread in threads:
        thread.start()
    if args.exit_with_stdin:
        def watch_stdin():
            while sys.stdin.buffer.read(4096):
                pass
            os._exit(0)
        threading.Thread(target=watch_stdin, daemon=True).start()
    print(f"LISTENING {state.port} {state.untrusted_port}", flush=True)
    try:
        while True:
            time.sleep(3600)
    except KeyboardInterrupt:
        pass
    finally:
        stopping.set()
        for server in servers:
            server.shutdown()


if __name__ == "__main__":
    socket.setdefaulttimeout(None)
    main()
