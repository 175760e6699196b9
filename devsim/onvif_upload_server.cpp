#include "devsim/onvif_upload_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "devsim/device.h"
#include "devsim/emulator_impl.h"
#include "devsim/mhd_handlers.h"
#include "devsim/onvif_firmware_upload.h"

namespace lt::devsim {

namespace {

// One upload at a time, and room for a stray second client to be answered.
constexpr unsigned CONNECTION_LIMIT = 4;
constexpr unsigned CONNECTION_TIMEOUT_SECONDS = 20;
// The connection's read buffer takes about half of this: large reads keep
// the cost per byte of a long image low.
constexpr size_t CONNECTION_MEMORY = 256 * 1024;

MHD_Result QueueEmpty(MHD_Connection* connection, unsigned status) {
    MHD_Response* response = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
    if (response == nullptr) {
        return MHD_NO;
    }
    MHD_Result result = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return result;
}

}  // namespace

class OnvifUploadServer::Request {
public:
    std::unique_ptr<OnvifFirmwareUpload> upload;
    // A device on a slow link (Faults::linkBytesPerSecond) takes its image
    // at that many bytes a second (0: no bound) from `began` on.
    uint64_t bytesPerSecond = 0;
    uint64_t taken = 0;
    std::chrono::steady_clock::time_point began;
};

OnvifUploadServer::OnvifUploadServer(Emulator::Impl& impl, Device& device, std::string path)
    : m_impl(impl), m_device(device), m_path(std::move(path)) {}

OnvifUploadServer::~OnvifUploadServer() {
    if (m_daemon != nullptr) {
        // Waits for the thread; a request in it finds the server detached.
        MHD_stop_daemon(m_daemon);
    }
}

bool OnvifUploadServer::Open(const std::string& ip, std::string* error) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (inet_pton(AF_INET, ip.c_str(), &address.sin_addr) != 1) {
        if (error != nullptr) {
            *error = "bad address " + ip;
        }
        return false;
    }
    m_daemon = MHD_start_daemon(
        MHD_USE_AUTO_INTERNAL_THREAD, 0, nullptr, nullptr,
        MhdHandlers<OnvifUploadServer>::Access, this,
        MHD_OPTION_SOCK_ADDR, reinterpret_cast<const sockaddr*>(&address),
        MHD_OPTION_CONNECTION_LIMIT, CONNECTION_LIMIT,
        MHD_OPTION_CONNECTION_TIMEOUT, CONNECTION_TIMEOUT_SECONDS,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, CONNECTION_MEMORY,
        MHD_OPTION_NOTIFY_COMPLETED, MhdHandlers<OnvifUploadServer>::Completed, this,
        MHD_OPTION_END);
    const MHD_DaemonInfo* info =
        m_daemon != nullptr ? MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_BIND_PORT) : nullptr;
    if (info == nullptr || info->port == 0) {
        if (m_daemon != nullptr) {
            // Its thread has seen no request yet, so none waits for the lock.
            MHD_stop_daemon(m_daemon);
            m_daemon = nullptr;
        }
        if (error != nullptr) {
            *error = "cannot start the ONVIF upload server on " + ip;
        }
        return false;
    }
    m_port = info->port;
    return true;
}

// Also while the server stops, perhaps under the lock: the request's end
// touches no device.
void OnvifUploadServer::Completed(std::unique_ptr<Request>) {}

int OnvifUploadServer::Access(MHD_Connection* connection, const char* url, const char* method,
                              const char* uploadData, size_t* uploadSize, Request*& request) {
    if (request == nullptr) {
        if (std::strcmp(method, MHD_HTTP_METHOD_POST) != 0) {
            return QueueEmpty(connection, MHD_HTTP_METHOD_NOT_ALLOWED);
        }
        if (m_path != url) {
            return QueueEmpty(connection, MHD_HTTP_NOT_FOUND);
        }
        const char* length =
            MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
        std::lock_guard lock(m_impl.m_mutex);
        if (m_detached) {
            return MHD_NO;
        }
        request = new Request;
        request->upload = std::make_unique<OnvifFirmwareUpload>(
            m_impl, m_device, length != nullptr ? std::strtoull(length, nullptr, 10) : 0);
        request->bytesPerSecond = m_device.config.faults.linkBytesPerSecond;
        request->began = std::chrono::steady_clock::now();
        return MHD_YES;
    }
    if (!request->upload) {
        return MHD_NO;
    }
    OnvifFirmwareUpload& upload = *request->upload;
    if (*uploadSize > 0) {
        const bool more = upload.Take(uploadData, *uploadSize);
        request->taken += *uploadSize;
        *uploadSize = 0;
        if (request->bytesPerSecond > 0) {
            // It reads on when its bytes are due: the thread is this
            // upload's own, and the client's sends wait meanwhile.
            std::this_thread::sleep_until(
                request->began + std::chrono::microseconds(request->taken * 1000000 /
                                                           request->bytesPerSecond));
        }
        if (!upload.Moved()) {
            return MHD_YES;
        }
        // The per-cent goes out when the lock is free (else with a later
        // chunk): the image never waits for the event thread's batch. A cut
        // waits for the lock, so the device shows it before its peer sees
        // the connection end.
        std::unique_lock lock(m_impl.m_mutex, std::defer_lock);
        if (!more) {
            lock.lock();
        } else if (!lock.try_lock()) {
            return MHD_YES;
        }
        if (m_detached) {
            return MHD_NO;
        }
        upload.Show();
        // MHD_NO closes the connection: the cut of a failing transfer.
        return more ? MHD_YES : MHD_NO;
    }
    OnvifAnswer answer;
    {
        std::lock_guard lock(m_impl.m_mutex);
        if (m_detached) {
            return MHD_NO;
        }
        answer = upload.Finish();
    }
    return QueueEmpty(connection, answer.status);
}

}  // namespace lt::devsim
