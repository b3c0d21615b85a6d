/*
 * Listens on a loopback port and answers HTTP requests with whatever the test's handler returns.
 * An acceptor thread hands connections to threads of their own, which read a request, record it,
 * call the handler and send its pieces. Test and connection threads share the request list, the
 * handler and the stop and release flags under one mutex; one condition variable announces
 * arrivals, the other cuts pauses short. Set the handler before a client connects, and let clients
 * finish before the server is destroyed, because its destructor joins the connection threads.
 */
#pragma once
// The one loopback HTTP server of the core tests, with the helper that
// writes a complete answer for it.

#include "http/client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace corvane::test_support {

// A small HTTP/1.1 server on 127.0.0.1: one thread per connection, one
// request per connection, and a reply written in pieces with optional pauses
// between them (a pause ends early when the server stops).
class LoopbackServer {
public:
    struct Request {
        std::string method;
        std::string target;
        HttpHeaders headers;
        std::string body;

        std::vector<std::string> all(std::string_view name) const {
            std::vector<std::string> out;
            for (const auto& [n, v] : headers)
                if (lower(n) == lower(std::string(name))) out.push_back(v);
            return out;
        }
        // The two markers stand in for a value, so a comparison with the expected header fails
        // visibly when the header is missing or sent twice.
        std::string one(std::string_view name) const {
            auto values = all(name);
            return values.empty() ? "<absent>" : values.size() == 1 ? values[0] : "<repeated>";
        }
    };
    struct Piece {
        std::string bytes;
        std::chrono::milliseconds pause_after{0};
    };
    using Handler = std::function<std::vector<Piece>(const Request&)>;

    LoopbackServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel pick a free port, so servers can run side by side; getsockname
        // below reads the chosen number back.
        addr.sin_port = 0;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 64) != 0)
            throw std::runtime_error("test server could not listen");
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // Started last, when the socket is listening and the members declared after the thread,
        // such as the mutex, already exist.
        acceptor_ = std::thread([this] { accept_loop(); });
    }

    ~LoopbackServer() {
        {
            // The flag changes under the mutex so that a paused connection cannot test it and then
            // miss the wake-up. The lock is dropped before the joins, since the threads being
            // joined need it to finish.
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        ::shutdown(fd_, SHUT_RDWR);
        // Shutting the socket down makes the blocked accept4 fail, which ends the loop. Once the
        // acceptor is joined nothing adds to connections_, so the joins below can walk it without
        // the lock.
        acceptor_.join();
        ::close(fd_);
        for (auto& t : connections_) t.join();
    }

    void on(Handler handler) {
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
    }
    uint16_t port() const { return port_; }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string url(const std::string& path) const { return origin() + path; }
    std::vector<Request> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // Waits until `count` requests have arrived; false after `limit`.
    bool wait_for_requests(size_t count, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        // Counts requests since construction, not since this call: after two earlier requests,
        // waiting for one more takes a count of 3. Arrival is announced before the handler runs,
        // so the answer may still be unsent.
        return arrived_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
    }
    // Ends every pause at once.
    void release() {
        {
            std::lock_guard lock(mutex_);
            // Never set back to false, so pauses that begin later end immediately too.
            released_ = true;
        }
        wake_.notify_all();
    }

    static std::string lower(std::string s) {
        // The cast to unsigned char matters because tolower is undefined for negative values other
        // than EOF.
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }

private:
    void accept_loop() {
        while (true) {
            int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            // Held across the check and the insertion, so a connection accepted during shutdown is
            // closed here instead of getting a thread.
            std::lock_guard lock(mutex_);
            if (stopping_) {
                ::close(client);
                return;
            }
            connections_.emplace_back([this, client] { serve(client); });
        }
    }

    void serve(int client) {
        std::string data;
        char buf[8192];
        size_t head_end = std::string::npos;
        // The head may arrive split over several reads, so the search runs again on all the bytes
        // so far. A client that leaves before the blank line is not recorded.
        while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
            ssize_t n = ::recv(client, buf, sizeof buf, 0);
            if (n <= 0) {
                ::close(client);
                return;
            }
            data.append(buf, static_cast<size_t>(n));
        }
        Request req;
        std::string head = data.substr(0, head_end);
        size_t line_end = head.find("\r\n");
        std::string first = head.substr(0, line_end);
        // First and last space delimit the target: in "GET /a HTTP/1.1" they are at 3 and 6, so
        // two characters from index 4 give "/a".
        size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
        req.method = first.substr(0, sp1);
        req.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
        size_t content_length = 0;
        // pos sits on the line break before the next header, hence the step of 2. It becomes npos
        // after the last header, or at once when there are none.
        for (size_t pos = line_end; pos != std::string::npos && pos < head.size();) {
            size_t start = pos + 2;
            size_t end = head.find("\r\n", start);
            std::string line = head.substr(start, end == std::string::npos ? std::string::npos : end - start);
            size_t colon = line.find(':');
            if (colon != std::string::npos) {
                std::string value = line.substr(colon + 1);
                while (!value.empty() && value.front() == ' ') value.erase(0, 1);
                req.headers.emplace_back(line.substr(0, colon), value);
                if (lower(line.substr(0, colon)) == "content-length") content_length = std::stoul(value);
            }
            pos = end;
        }
        // Reads for the head can already have taken in part of the body, so the loop below fetches
        // just the remainder. Without a Content-Length the body is whatever came with the head.
        req.body = data.substr(head_end + 4);
        while (req.body.size() < content_length) {
            ssize_t n = ::recv(client, buf, sizeof buf, 0);
            if (n <= 0) break;
            req.body.append(buf, static_cast<size_t>(n));
        }
        Handler handler;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(req);
            // Copied so that the handler runs without the mutex; it may then call on() or
            // requests() without deadlock, and a slow one does not hold up other connections.
            handler = handler_;
        }
        arrived_.notify_all();
        for (const auto& piece : handler(req)) {
            // MSG_NOSIGNAL turns a vanished client into an error that ends the reply, where
            // SIGPIPE would end the test process.
            if (::send(client, piece.bytes.data(), piece.bytes.size(), MSG_NOSIGNAL) < 0) break;
            if (piece.pause_after.count() > 0) {
                std::unique_lock lock(mutex_);
                wake_.wait_for(lock, piece.pause_after, [&] { return stopping_ || released_; });
            }
        }
        ::shutdown(client, SHUT_WR);
        // Drain what the client still sends so the close is orderly.
        while (::recv(client, buf, sizeof buf, 0) > 0) {
        }
        ::close(client);
    }

    int fd_ = -1;
    uint16_t port_ = 0;
    std::thread acceptor_;
    mutable std::mutex mutex_;  // guards everything below
    std::condition_variable wake_;
    std::condition_variable arrived_;
    bool stopping_ = false;
    bool released_ = false;
    // Until on() is called, requests are recorded and the connection closes without a byte sent.
    Handler handler_ = [](const Request&) { return std::vector<Piece>{}; };
    std::vector<Request> requests_;
    std::vector<std::thread> connections_;
};

using Piece = LoopbackServer::Piece;

inline std::string reason_phrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 201: return "Created";
        case 302: return "Found";
        case 307: return "Temporary Redirect";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}

// A complete answer with a Content-Length, closing the connection after it.
inline std::vector<Piece> answer(int status, const std::string& body, const std::string& extra_headers = "") {
    // Extra header lines must each end in \r\n, because the blank line that ends the head follows
    // them directly. A body of "no" gives Content-Length: 2.
    return {{"HTTP/1.1 " + std::to_string(status) + " " + reason_phrase(status) + "\r\nContent-Length: " +
             std::to_string(body.size()) + "\r\nConnection: close\r\n" + extra_headers + "\r\n" + body}};
}

}  // namespace corvane::test_support
