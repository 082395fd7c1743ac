// The Python side of the loopback server is a script passed on its command line; the routes travel as JSON.
#include "support/loopback_http.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace support {

namespace {

// Answers each request from the route table; unknown paths get 404. Every answered request is appended to the
// log file, so a test can tell that none was made. Ends when its standard input closes, or after 120 s.
constexpr const char* kServerScript = R"PY(
import http.server, json, os, sys, threading, time
routes = {r["path"]: r for r in json.loads(sys.argv[1])}
log_path = sys.argv[2]
class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass
    def do_GET(self):
        with open(log_path, "a") as log:
            log.write(self.path + "\n")
        route = routes.get(self.path)
        if route is None:
            self.send_error(404)
            return
        body = b""
        if route.get("body_file"):
            with open(route["body_file"], "rb") as f:
                body = f.read()
        if len(body) < route["pad_to"]:
            body += bytes(route["pad_to"] - len(body))
        self.send_response(route["status"])
        for name, value in route["headers"]:
            self.send_header(name, value)
        if route["send_length"]:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if route["stall"]:
            self.wfile.write(body[:16])
            self.wfile.flush()
            time.sleep(60)
            return
        if route["trickle"]:
            for i in range(len(body)):
                self.wfile.write(body[i:i + 1])
                self.wfile.flush()
                time.sleep(0.25)
            return
        self.wfile.write(body)
def watch_stdin():
    sys.stdin.read()
    os._exit(0)
threading.Thread(target=watch_stdin, daemon=True).start()
threading.Timer(120, lambda: os._exit(0)).start()
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
)PY";

// Turns the routes into the JSON array that the script reads from its first argument. The script
// indexes them by path, so of two routes with the same path the later one wins.
std::string routes_json(const std::vector<HttpRoute>& routes) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& route : routes) {
        // The script looks most of these keys up without a default, so a key renamed here must be
        // renamed there too. A missing body file becomes an empty string, which the script takes
        // as no body.
        list.push_back({{"path", route.path},
                        {"status", route.status},
                        {"headers", route.headers},
                        {"body_file", route.body_file ? route.body_file->string() : std::string()},
                        {"pad_to", route.pad_to},
                        {"send_length", route.send_length},
                        {"stall", route.stall},
                        {"trickle", route.trickle}});
    }
    return list.dump();
}

std::atomic<int> next_server_number{0};

// The process id separates test processes running at once, and the counter separates servers
// within one process.
std::filesystem::path log_file_for(pid_t owner) {
    return std::filesystem::temp_directory_path() /
           ("moodquilt-loopback-" + std::to_string(owner) + "-" + std::to_string(next_server_number++) + ".log");
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer(std::vector<HttpRoute> routes) {
    // Both strings are built before the fork, so the child has nothing to allocate between fork
    // and exec.
    const std::string json = routes_json(routes);
    log_ = log_file_for(getpid());
    const std::string log = log_.string();
    int in_pipe[2];
    int out_pipe[2];
    // Close-on-exec keeps these descriptors out of any program the process starts. The copies dup2
    // makes in the child lack the flag, so they survive the exec as standard input and output.
    if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot create pipes for the loopback server");
    }
    pid_ = fork();
    if (pid_ == 0) {
        dup2(in_pipe[0], STDIN_FILENO);
        dup2(out_pipe[1], STDOUT_FILENO);
        // An ignored signal stays ignored across exec, so the default is restored first.
        signal(SIGPIPE, SIG_DFL);
        execl("/usr/bin/python3", "python3", "-c", kServerScript, json.c_str(), log.c_str(), static_cast<char*>(nullptr));
        // Reached only when exec fails. `_exit` skips the exit handlers and stream buffers
        // inherited from the parent.
        _exit(127);
    }
    // The parent drops the child's ends. If it kept the write end, a child that died early would
    // never show up as end of file.
    close(in_pipe[0]);
    close(out_pipe[1]);
    to_child_ = in_pipe[1];
    from_child_ = out_pipe[0];
    pollfd ready{from_child_, POLLIN, 0};
    std::string line;
    char c = 0;
    // The script prints its port once the socket is listening, so a complete line means that it
    // accepts connections. The 30 s limit applies to each byte, not to the line.
    while (poll(&ready, 1, 30000) > 0 && read(from_child_, &c, 1) == 1 && c != '\n') {
        line.push_back(c);
    }
    if (line.empty()) {
        throw std::runtime_error("the loopback server did not start");
    }
    port_ = std::stoi(line);
}

// Closing the child's standard input already tells the script to exit. The signal covers a child
// that has not got that far, and waitpid reaps it.
LoopbackHttpServer::~LoopbackHttpServer() {
    close(to_child_);
    close(from_child_);
    // Passing -1 to kill would signal every process the user may signal.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    // Removed after the child has gone, since a late request would create the log again.
    std::filesystem::remove(log_, ignored);
}

std::string LoopbackHttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// The script writes one line per GET before it replies, 404s included, so a request whose reply
// has arrived is already counted. With no log file yet the loop does not run and the count is 0.
int LoopbackHttpServer::requests_seen() const {
    std::ifstream log(log_);
    int lines = 0;
    for (std::string line; std::getline(log, line);) {
        ++lines;
    }
    return lines;
}

}  // namespace support
