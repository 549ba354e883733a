#include "report/View.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <map>
#include <mutex>
#include <regex>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <httplib.h>

#include "io/RegularFile.h"
#include "report/Report.h"
#include "app/Signals.h"
#include "numerics/ConfigError.h"

namespace {
// Workers of the server: idle connections each hold one for a few seconds.
constexpr std::size_t kWorkers = 64;

// After the run: how long the server waits for a page to ask again, and at most.
constexpr double kFinalIdleSeconds = 3;
constexpr int kFinalServingSeconds = 30;

std::int64_t steadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string contentType(const std::string& name) {
    if (name.size() >= 5 && name.compare(name.size() - 5, 5, ".html") == 0) {
        return "text/html; charset=utf-8";
    }
    // A JavaScript type the server does not compress: it would compress
    // text/javascript with brotli at its slowest setting, seconds for the
    // bundled script, and the loopback gains nothing from it.
    return "application/x-javascript; charset=utf-8";
}
}  // namespace

struct LiveView::Server {
    std::string directory;
    std::atomic<std::int64_t> lastRequest{0};
    httplib::Server http;
    int port = 0;
    std::thread thread;
    std::mutex sitesMutex;
    // One site per report folder: the directory's own and, for a sweep, each run's.
    std::map<std::string, std::unique_ptr<ReportSite>> sites;

    ReportSite& site(const std::string& run) {
        std::lock_guard<std::mutex> lock(sitesMutex);
        std::unique_ptr<ReportSite>& s = sites[run];
        if (!s) {
            s.reset(run.empty() ? new ReportSite(directory)
                                : new ReportSite(directory + "/" + run, "../../report/app.js"));
        }
        return *s;
    }

    // Only a page opened at the address printed is answered: a page of
    // another site that a name server points at 127.0.0.1 sends its own
    // name as the Host (DNS rebinding).
    bool hostAllowed(const httplib::Request& request) const {
        const std::string host = request.get_header_value("Host");
        const std::string suffix = ":" + std::to_string(port);
        return host == "127.0.0.1" + suffix || host == "localhost" + suffix;
    }

    void handle(const httplib::Request& request, httplib::Response& response) {
        // The report's files by name: data names carry species names as
        // written (anything but / and controls); no part may climb.
        static const std::regex page("/(?:(run_[0-9]+)/)?report/((?:data/)?[^/]+)");
        std::smatch m;
        if (request.path == "/" || request.path == "/report" || request.path == "/report/") {
            response.set_redirect("/report/index.html");
            return;
        }
        if (!std::regex_match(request.path, m, page) || m[2] == ".." || m[2] == "." || m[2] == "data/.." ||
            m[2] == "data/.") {
            response.status = 404;
            return;
        }
        const std::string run = m[1];
        if (!run.empty() && !isPlainDirectory(directory + "/" + run)) {
            response.status = 404;
            return;
        }
        std::string body;
        try {
            if (!site(run).content(m[2], body)) {
                response.status = 404;
                return;
            }
        } catch (const std::exception& e) {
            // A file caught half written by the run: the page asks again.
            response.status = 503;
            response.set_content(e.what(), "text/plain");
            return;
        }
        response.set_header("Cache-Control", "no-store");
        response.set_content(body, contentType(m[2]).c_str());
    }
};

LiveView::LiveView(const std::string& directory, int port) : server_(new Server) {
    if (reportScript().empty()) {
        throw ConfigError(directory,
                          "This edaphon was built without its report pages (web/node_modules was missing): run "
                          "scripts/install-deps.sh and build again",
                          1);
    }
    Server& s = *server_;
    s.directory = directory;
    // Address reuse lets a restarted view take its port at once; port reuse
    // (the library's default) would let two views share one port unnoticed.
    s.http.set_socket_options([](int socket) {
        int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    s.lastRequest = steadyMilliseconds();
    // A client that connects and says nothing holds a worker for at most
    // these few seconds; the pool is large beside what a page asks at once,
    // and bounded.
    s.http.set_read_timeout(2, 0);
    s.http.set_write_timeout(5, 0);
    s.http.set_keep_alive_timeout(1);
    s.http.set_keep_alive_max_count(20);
    s.http.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    s.http.set_pre_routing_handler([&s](const httplib::Request& request, httplib::Response& response) {
        if (s.hostAllowed(request)) {
            return httplib::Server::HandlerResponse::Unhandled;
        }
        response.status = 403;
        response.set_content("Only requests to 127.0.0.1:" + std::to_string(s.port) + " are answered", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
    });
    s.http.Get(".*", [&s](const httplib::Request& request, httplib::Response& response) {
        s.handle(request, response);
        s.lastRequest = steadyMilliseconds();
    });
    if (port == 0) {
        s.port = s.http.bind_to_any_port("127.0.0.1");
    } else if (s.http.bind_to_port("127.0.0.1", port)) {
        s.port = port;
    } else {
        s.port = -1;
    }
    if (s.port <= 0) {
        throw ConfigError("--port", "Cannot serve on 127.0.0.1 port " + std::to_string(port) +
                                        " (in use, or not allowed); choose another with --port", 1);
    }
    s.thread = std::thread([&s] { s.http.listen_after_bind(); });
}

LiveView::~LiveView() {
    server_->http.stop();
    if (server_->thread.joinable()) {
        server_->thread.join();
    }
}

int LiveView::port() const { return server_->port; }

double LiveView::idleSeconds() const { return static_cast<double>(steadyMilliseconds() - server_->lastRequest) / 1000; }

std::string LiveView::url() const { return "http://127.0.0.1:" + std::to_string(port()) + "/report/index.html"; }

int viewCommand(const ViewOptions& options) {
    if (!boost::filesystem::is_directory(options.directory)) {
        throw ConfigError(options.directory, options.directory + ": not a directory", 255);
    }
    installStopSignals();
    LiveView view(options.directory, options.port);
    if (!options.followRun) {
        std::cout << "Serving " << options.directory << " at " << view.url() << " (Ctrl-C stops)" << std::endl;
        while (stopSignal() == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        std::cout << "Stopped" << std::endl;
        return 0;
    }
    // For a run: the address alone, then serve while the run holds our
    // standard input open.
    std::cout << view.url() << std::endl;
    std::atomic<bool> runOver{false};
    std::thread watch([&runOver] {
        char buffer[256];
        while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0 || errno == EINTR) {
        }
        runOver = true;
    });
    watch.detach();
    while (!runOver && stopSignal() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // An open page asks every two seconds; once it has the final state it
    // stops asking, and the server goes when nobody has asked for a while.
    const auto ended = std::chrono::steady_clock::now();
    for (;;) {
        const double sinceEnd =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - ended).count();
        if (stopSignal() != 0 || std::min(sinceEnd, view.idleSeconds()) >= kFinalIdleSeconds ||
            sinceEnd >= kFinalServingSeconds) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
}
