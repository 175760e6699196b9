#pragma once

// libmicrohttpd's access and completion callbacks bound to a server object:
// `Server::Access(connection, url, method, uploadData, uploadSize, request)`
// sees the request it made in an earlier call of the same request (null in
// the first), and `Server::Completed(request)` takes it back at the end.

#include <microhttpd.h>

#include <memory>

namespace lt::devsim {

template <typename Server>
struct MhdHandlers {
    using Request = typename Server::Request;

    static MHD_Result Access(void* self, MHD_Connection* connection, const char* url,
                             const char* method, const char*, const char* uploadData,
                             size_t* uploadSize, void** state) {
        Request* request = static_cast<Request*>(*state);
        int result = static_cast<Server*>(self)->Access(connection, url, method, uploadData,
                                                         uploadSize, request);
        *state = request;
        return static_cast<MHD_Result>(result);
    }

    static void Completed(void* self, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
        std::unique_ptr<Request> request(static_cast<Request*>(*state));
        *state = nullptr;
        static_cast<Server*>(self)->Completed(std::move(request));
    }
};

}  // namespace lt::devsim
