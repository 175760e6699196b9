/*
 * Runs libmicrohttpd from the event loop: readiness of its epoll descriptor or its own timeout
 * leads to Run, which lets the library call Access and Completed. Access collects a request's
 * body, settles an HTTP Digest login and passes the body to AnswerOnvifRequest. When the device is
 * set to be slow, the finished answer waits in the Request while its connection is suspended, and
 * a timer resumes it. Close has to undo all this in order: timers, suspended connections, the
 * watch, then the daemon.
 */
#include "devsim/onvif_http_server.h"

#include <microhttpd.h>
#include <openssl/rand.h>

#include <cstring>
#include <memory>

#include "devsim/device.h"
#include "devsim/emulator_impl.h"
#include "devsim/mhd_handlers.h"
#include "devsim/onvif_device_service.h"
#include "devsim/onvif_upload_server.h"
#include "onvif/limits.h"
#include "onvif/namespaces.h"

namespace lt::devsim {

namespace {

constexpr char REALM[] = "ONVIF";
constexpr unsigned CONNECTION_LIMIT = 32;
constexpr unsigned CONNECTION_TIMEOUT_SECONDS = 20;
constexpr size_t CONNECTION_MEMORY = 64 * 1024;
constexpr unsigned NONCE_TIMEOUT_SECONDS = 300;

MHD_Result Queue(MHD_Connection* connection, unsigned status, const std::string& body,
                 bool challenge = false) {
    // The library copies the body, because the string may be gone before the bytes are sent. The
    // destroy below only gives up this function's own reference; a queued response lives on until
    // it is sent.
    MHD_Response* response = MHD_create_response_from_buffer(
        body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) {
        return MHD_NO;
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE,
                            body.empty() ? "text/plain" : "application/soap+xml; charset=utf-8");
    // With a challenge the library itself sends 401 and a fresh nonce, and `status` is not used.
    MHD_Result result =
        challenge ? MHD_queue_auth_fail_response2(connection, REALM, "devsim", response, MHD_NO,
                                                  MHD_DIGEST_ALG_MD5)
                  : MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return result;
}

}  // namespace

// One HTTP request while its body arrives and, when the device is slow,
// while its answer waits.
class OnvifHttpServer::Request {
public:
    std::string body;
    bool tooLarge = false;
    bool waiting = false;   // suspended until the answer is due
    bool answered = false;  // `answer` is ready to go out
    bool challenge = false;
    // The device goes down while the answer waits: the connection closes
    // without one.
    bool dropped = false;
    MHD_Connection* connection = nullptr;
    OnvifAnswer answer;
    EventLoop::TimerId timer = 0;
};

OnvifHttpServer::OnvifHttpServer(Emulator::Impl& impl, Device& device)
    : m_impl(impl), m_device(device), m_timeout(impl.Loop(), *this) {}

OnvifHttpServer::~OnvifHttpServer() {
    Close();
}

bool OnvifHttpServer::Open(int listenFd, std::string* error) {
    // Filled before the daemon starts, since the daemon is given a pointer to these bytes.
    RAND_bytes(m_nonceSeed, sizeof m_nonceSeed);
    m_daemon = MHD_start_daemon(
        MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME, 0, nullptr, nullptr,
        MhdHandlers<OnvifHttpServer>::Access, this,
        MHD_OPTION_LISTEN_SOCKET, listenFd,
        MHD_OPTION_CONNECTION_LIMIT, CONNECTION_LIMIT,
        MHD_OPTION_CONNECTION_TIMEOUT, CONNECTION_TIMEOUT_SECONDS,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, CONNECTION_MEMORY,
        MHD_OPTION_NOTIFY_COMPLETED, MhdHandlers<OnvifHttpServer>::Completed, this,
        MHD_OPTION_DIGEST_AUTH_RANDOM, sizeof m_nonceSeed, m_nonceSeed,
        MHD_OPTION_NONCE_NC_SIZE, 64u,
        MHD_OPTION_END);
    if (m_daemon == nullptr) {
        if (error != nullptr) {
            *error = "cannot start the ONVIF HTTP server";
        }
        return false;
    }
    // Without threads of its own the daemon moves only when Run is called, so its epoll descriptor
    // has to be watched by the loop. If that fails the daemon is stopped again, as it would never
    // serve anything.
    const MHD_DaemonInfo* info = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_EPOLL_FD);
    m_epoll = info != nullptr ? info->epoll_fd : -1;
    if (m_epoll < 0 || !m_impl.Loop().Watch(m_epoll, EPOLLIN, this)) {
        MHD_stop_daemon(m_daemon);
        m_daemon = nullptr;
        if (error != nullptr) {
            *error = "cannot watch the ONVIF HTTP server";
        }
        return false;
    }
    return true;
}

uint16_t OnvifHttpServer::OpenUpload(const std::string& path, std::string* error) {
    // The earlier server goes first, so its URI ends even if the new one fails to open.
    CloseUpload();
    auto upload = std::make_shared<OnvifUploadServer>(m_impl, m_device, path);
    if (!upload->Open(m_device.config.ip, error)) {
        return 0;
    }

    m_upload = std::move(upload);
    return m_upload->Port();
}

void OnvifHttpServer::CloseUpload() {
    if (m_upload) {
        m_upload->Detach();
        m_impl.Loop().DeleteUnlocked(std::move(m_upload));
        m_upload.reset();
    }
}

void OnvifHttpServer::Close() {
    CloseUpload();
    m_timeout.Stop();
    if (m_daemon == nullptr) {
        return;
    }
    if (!m_suspended.empty()) {
        for (Request* request : m_suspended) {
            if (request->timer != 0) {
                m_impl.Loop().CancelTimer(request->timer);
                request->timer = 0;
            }
            // Makes Access return MHD_NO when the library calls it again for this connection,
            // which closes it without an answer.
            request->dropped = true;
            MHD_resume_connection(request->connection);
        }
        m_suspended.clear();
        // Takes the resumed connections back from the suspended ones.
        MHD_run(m_daemon);
    }
    // Must come before the stop, which closes the epoll descriptor the loop is watching.
    m_impl.Loop().Unwatch(m_epoll, this);
    // Without threads of its own the daemon stops at once; the completion
    // callback frees each open request.
    MHD_stop_daemon(m_daemon);
    m_daemon = nullptr;
    m_epoll = -1;
}

void OnvifHttpServer::OnEvents(uint32_t) {
    Run();
}

void OnvifHttpServer::Run() {
    if (m_daemon == nullptr) {
        return;
    }
    MHD_run(m_daemon);
    MHD_UNSIGNED_LONG_LONG timeout = 0;
    if (m_daemon != nullptr && MHD_get_timeout(m_daemon, &timeout) == MHD_YES) {
        // Waits one second at most: for a timeout of 15000 ms Run is called after 1000 ms and asks
        // again. A timeout of 0 goes through the timer too, instead of calling Run from within
        // itself.
        auto delay = std::chrono::milliseconds(std::min<MHD_UNSIGNED_LONG_LONG>(timeout, 1000));
        m_timeout.Start(delay, [this] { Run(); });
    }
}

void OnvifHttpServer::Completed(std::unique_ptr<Request> request) {
    // The timer's callback holds a plain pointer to this request, so it must be cancelled before
    // the request is freed at the end of this function.
    if (request && request->timer != 0) {
        m_impl.Loop().CancelTimer(request->timer);
    }
    m_suspended.erase(request.get());
}

int OnvifHttpServer::Access(MHD_Connection* connection, const char*, const char* method,
                            const char* uploadData, size_t* uploadSize, Request*& request) {
    // The library calls this several times per request: first with the headers alone, then for
    // each piece of the body, then with no data left, and once more after a suspended connection
    // resumes. The Request made on the first call carries the state between them and is freed
    // through Completed.
    if (request == nullptr) {
        if (std::strcmp(method, MHD_HTTP_METHOD_POST) != 0) {
            return Queue(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "");
        }
        request = new Request;
        return MHD_YES;
    }
    if (*uploadSize > 0) {
        // An oversized body is still read to its end, but the piece that would pass the limit is
        // not stored; the 413 goes out once the body is complete.
        if (request->body.size() + *uploadSize > lt::onvif::MAX_ENVELOPE_BYTES) {
            request->tooLarge = true;
        } else {
            request->body.append(uploadData, *uploadSize);
        }
        *uploadSize = 0;
        return MHD_YES;
    }
    // Asked before `answered`, because a request dropped while waiting has both set.
    if (request->dropped) {
        return MHD_NO;
    }
    if (request->answered) {
        return Queue(connection, request->answer.status, request->answer.body, request->challenge);
    }
    if (request->tooLarge) {
        return Queue(connection, MHD_HTTP_CONTENT_TOO_LARGE, "");
    }
    Device& device = m_device;
    HttpLogin login = HttpLogin::None;
    if (device.config.onvif.auth == OnvifAuth::HttpDigest && !IsPreAuthOperation(request->body)) {
        char* user = MHD_digest_auth_get_username(connection);
        bool passed = user != nullptr && !device.config.faults.rejectCredentials &&
                      device.config.user == user &&
                      MHD_digest_auth_check2(connection, REALM, user, device.config.password.c_str(),
                                             NONCE_TIMEOUT_SECONDS,
                                             MHD_DIGEST_ALG_MD5) == MHD_YES;
        // Remembered before the name is freed. It tells a first request without credentials, which
        // is normal for Digest, from a login that failed; both get a challenge.
        bool asked = user != nullptr;
        MHD_free(user);
        if (!passed) {
            m_impl.Log(device, asked ? "ONVIF HTTP Digest refused" : "ONVIF HTTP Digest challenge");
            request->answer = {401, ""};
            request->challenge = true;
        } else {
            login = HttpLogin::Passed;
        }
    }
    // A challenged request never reaches the device service, so it changes nothing on the device.
    if (!request->challenge) {
        request->answer = AnswerOnvifRequest(m_impl, device, request->body, login);
    }
    // The operation has already taken effect here; only its answer is held back.
    uint32_t delay = device.config.faults.onvifDelayMs;
    if (delay == 0) {
        return Queue(connection, request->answer.status, request->answer.body, request->challenge);
    }
    // A slow device: the connection waits, the loop goes on.
    request->answered = true;
    request->connection = connection;
    MHD_suspend_connection(connection);
    m_suspended.insert(request);
    request->timer = m_impl.Loop().AddTimer(
        std::chrono::milliseconds(delay),
        [this, connection, request] {
            // Zeroed first, so that Completed does not cancel a timer that has already fired. Run
            // then lets the library pick up the resumed connection, and Access finds `answered`
            // set and sends the stored answer.
            request->timer = 0;
            m_suspended.erase(request);
            MHD_resume_connection(connection);
            Run();
        },
        this);
    return MHD_YES;
}

}  // namespace lt::devsim
