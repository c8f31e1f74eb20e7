/*
 * The constructor opens a listening socket on a port chosen by the system and starts a thread that
 * accepts a connection, reads the request's path, runs the handler and closes the connection.
 * Handlers therefore run on the server's thread and must neither close the descriptor nor keep it
 * after returning. The destructor raises a stop flag that both the accept loop and `pause` watch,
 * then joins the thread.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// A tiny HTTP server on 127.0.0.1 for the tests: answers each request with the handler, one
// connection at a time, on its own thread.
class LoopbackServer
{
public:
    // The handler gets the connection and the request's path.
    using Handler = std::function<void (LoopbackServer&, int fd, const std::string& path)>;

    explicit LoopbackServer (Handler h) : handler (std::move (h))
    {
        listener = ::socket (AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        ::setsockopt (listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof (one));
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        a.sin_port = 0;
        ::bind (listener, reinterpret_cast<sockaddr*> (&a), sizeof (a));
        ::listen (listener, 8);
        // Port 0 let the system choose a free port, so the real number has to be read back from
        // the socket.
        socklen_t len = sizeof (a);
        ::getsockname (listener, reinterpret_cast<sockaddr*> (&a), &len);
        portNumber = ntohs (a.sin_port);
        // The thread starts last, when the socket already listens and the port is known. A client
        // may connect as soon as the constructor returns, since the system queues it until `serve`
        // accepts.
        thread = std::thread ([this] { serve(); });
    }

    ~LoopbackServer()
    {
        {
            // The flag is set under the mutex so that a `pause` about to sleep can't miss the
            // wake-up. The lock has to be released before the join, because `serve` takes it too.
            const std::lock_guard<std::mutex> g (m);
            stopping = true;
        }
        cv.notify_all();
        // The join waits for a running handler, so a handler that delays should do it through
        // `pause`. The listener is closed only afterwards, as the thread still polls it.
        thread.join();
        ::close (listener);
    }

    // A port on which nothing listens.
    static int closedPort()
    {
        // The socket is bound to obtain a free port number but never listens, and it is closed
        // before the number is returned.
        const int s = ::socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        ::bind (s, reinterpret_cast<sockaddr*> (&a), sizeof (a));
        socklen_t len = sizeof (a);
        ::getsockname (s, reinterpret_cast<sockaddr*> (&a), &len);
        ::close (s);
        return ntohs (a.sin_port);
    }

    int port() const { return portNumber; }
    std::string url (const std::string& path = "/versions.json") const
    {
        return "http://127.0.0.1:" + std::to_string (portNumber) + path;
    }
    int requests() const { return requestCount.load(); }
    int chunksSent() const { return chunkCount.load(); }

    // Waits up to `seconds`, returning early (true) when the server is being stopped.
    bool pause (double seconds)
    {
        std::unique_lock<std::mutex> g (m);
        return cv.wait_for (g, std::chrono::duration<double> (seconds), [this] { return stopping; });
    }

    static bool send (int fd, const std::string& data)
    {
        size_t done = 0;
        while (done < data.size())
        {
            // One call may take only part of the data, hence the loop. MSG_NOSIGNAL turns a
            // departed client into an error result instead of a signal that would end the test
            // process.
            const auto n = ::send (fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += (size_t) n;
        }
        return true;
    }

    // Each extra header must end with its own CRLF, because the blank line that ends the header
    // block follows directly.
    static void reply (int fd, int status, const std::string& body, const std::string& headers = {})
    {
        send (fd, "HTTP/1.1 " + std::to_string (status) + " X\r\nContent-Type: application/json\r\nContent-Length: "
                      + std::to_string (body.size()) + "\r\nConnection: close\r\n" + headers + "\r\n" + body);
    }

    // Sends the headers of a long body, then a little of it now and then until stopped or the
    // peer leaves.
    void trickle (int fd)
    {
        // The body opens a JSON string that is never closed. At 50 bytes every 0.1 s, the promised
        // 60000 bytes would take about two minutes.
        send (fd, "HTTP/1.1 200 OK\r\nContent-Length: 60000\r\nConnection: close\r\n\r\n{\"brask-clipper\":\"2.0.0\",\"x\":\"");
        while (send (fd, std::string (50, 'x')))
        {
            ++chunkCount;
            if (pause (0.1))
                break;
        }
    }

private:
    void serve()
    {
        for (;;)
        {
            {
                const std::lock_guard<std::mutex> g (m);
                if (stopping)
                    return;
            }
            pollfd p { listener, POLLIN, 0 };
            // The 20 ms timeout brings the loop back to the stop flag; a plain blocking accept
            // would hold up the destructor.
            if (::poll (&p, 1, 20) <= 0)
                continue;
            const int fd = ::accept (listener, nullptr, nullptr);
            if (fd < 0)
                continue;
            // Connections are counted before anything is read, so one that sends no request counts
            // too.
            ++requestCount;
            handler (*this, fd, readPath (fd));
            ::shutdown (fd, SHUT_RDWR);
            ::close (fd);
        }
    }

    // Reading ends at the blank line after the headers, at 16384 bytes or more, after 2 s of
    // silence, or when the peer closes.
    static std::string readPath (int fd)
    {
        std::string request;
        char buffer[1024];
        while (request.find ("\r\n\r\n") == std::string::npos && request.size() < 16384)
        {
            pollfd p { fd, POLLIN, 0 };
            if (::poll (&p, 1, 2000) <= 0)
                break;
            const auto n = ::recv (fd, buffer, sizeof (buffer), 0);
            if (n <= 0)
                break;
            request.append (buffer, (size_t) n);
        }
        // For "GET /versions.json HTTP/1.1" the spaces are at 3 and 18, which gives the 14
        // characters between them. Without two spaces the path is empty.
        const auto start = request.find (' ');
        const auto end = request.find (' ', start + 1);
        return start == std::string::npos || end == std::string::npos ? std::string() : request.substr (start + 1, end - start - 1);
    }

    Handler handler;
    int listener = -1;
    int portNumber = 0;
    // These are atomic because the server thread counts while the test's thread reads.
    std::atomic<int> requestCount { 0 }, chunkCount { 0 };
    std::mutex m;
    std::condition_variable cv;
    bool stopping = false;
    std::thread thread;
};
