#!/usr/bin/python3
"""A loopback model hub for the tests: serves ROOT as REPO at /REPO/resolve/main/PATH on 127.0.0.1.

Usage: fixture_hub_server.py ROOT REPO PORT_FILE LOG_FILE [--redirect-onnx] [--missing PATH] [--truncate PATH]
                             [--no-length PATH]
The port is written to PORT_FILE (through a temporary name) once the server listens; every request path is
appended to LOG_FILE. --redirect-onnx answers .onnx requests with a 302 to /blobs/PATH; --missing answers 404 for
PATH; --truncate announces PATH's full length but sends only half of it and closes the connection; --no-length
sends PATH without a Content-Length, ending it by closing the connection.
"""
import http.server
import os
import sys

root, repo, port_file, log_file = sys.argv[1:5]
options = sys.argv[5:]
redirect_onnx = "--redirect-onnx" in options
missing = options[options.index("--missing") + 1] if "--missing" in options else None
truncate = options[options.index("--truncate") + 1] if "--truncate" in options else None
no_length = options[options.index("--no-length") + 1] if "--no-length" in options else None
prefix = "/" + repo + "/resolve/main/"


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        with open(log_file, "a", encoding="utf-8") as log:
            log.write(self.path + "\n")
        if self.path.startswith(prefix):
            relative = self.path[len(prefix):]
            if redirect_onnx and relative.endswith(".onnx"):
                self.send_response(302)
                self.send_header("Location", "/blobs/" + relative)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
        elif self.path.startswith("/blobs/"):
            relative = self.path[len("/blobs/"):]
        else:
            relative = None
        if relative is None or relative == missing or ".." in relative.split("/"):
            self.send_error(404)
            return
        path = os.path.join(root, relative)
        if not os.path.isfile(path):
            self.send_error(404)
            return
        with open(path, "rb") as f:
            body = f.read()
        self.send_response(200)
        if relative == no_length:
            self.end_headers()
            self.wfile.write(body)
            self.wfile.flush()
            self.close_connection = True
            return
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if relative == truncate:
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        self.wfile.write(body)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(port_file + ".tmp", "w", encoding="utf-8") as f:
    f.write("%d\n" % server.server_address[1])
os.rename(port_file + ".tmp", port_file)
server.serve_forever()
