/*
 * Sends HTTP POSTs with libcurl: one small body, many small bodies side by side, or one file
 * streamed from disk. The three entry points share a path: each sets up libcurl, has MakeTransfer
 * build a configured handle, attaches the body and hands the transfers to RunAll. RunAll drives a
 * multi handle on the calling thread and blocks until the transfers end or the stop token fires,
 * while the callbacks fill the Transfer they were given. Finish then turns libcurl's result code
 * and the Transfer's flags into a Reply. An HTTP error status still counts as an answer; a failure
 * means that the exchange itself broke.
 */
#include "http/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string_view>
#include <memory>
#include <mutex>

namespace lt::http {
namespace {

// libcurl's global state is set up once, before the first handle.
void InitialiseCurl() {
    // The flag lets several threads make their first request at the same moment: one runs the
    // set-up and the others wait for it.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
// unique_ptr skips its deleter for a null pointer, so a failed fopen does not reach fclose.
struct FileDeleter {
    void operator()(FILE* file) const { std::fclose(file); }
};

// One exchange: its handle and everything libcurl reads or writes during it.
struct Transfer {
    // The handle keeps raw pointers to this Transfer and its error buffer, so a Transfer must stay
    // at one address while the handle lives. That is why they are held by unique_ptr: a growing
    // vector moves the pointers, not the objects.
    std::unique_ptr<CURL, EasyDeleter> easy;
    // libcurl does not copy the header list, so it has to live as long as the transfer that uses
    // it.
    std::unique_ptr<curl_slist, ListDeleter> headers;
    Reply reply;
    size_t maxBody = 0;
    bool tooLarge = false;
    // Starts empty, so that Finish can tell whether libcurl wrote a message of its own.
    char error[CURL_ERROR_SIZE] = {};
    // A streamed upload.
    std::unique_ptr<FILE, FileDeleter> file;
    bool fileFailed = false;
    const UploadProgress* progress = nullptr;
    // Set once Finish has run, so that the last pass of RunAll leaves this reply alone.
    bool finished = false;
    bool digestAsked = false;
};

// Appends a piece of the body unless it would pass maxBody. With maxBody 10 and 8 bytes held, a
// piece of 2 is taken and a piece of 3 is refused whole, since 11 > 10.
size_t CollectBody(char* data, size_t size, size_t count, void* opaque) {
    auto* transfer = static_cast<Transfer*>(opaque);
    const size_t bytes = size * count;
    if (transfer->reply.body.size() + bytes > transfer->maxBody) {
        transfer->tooLarge = true;
        return 0;  // libcurl ends the transfer with a write error
    }
    transfer->reply.body.append(data, bytes);
    return bytes;
}

// Notes a WWW-Authenticate header that names the Digest scheme.
size_t ReadHeader(char* data, size_t size, size_t count, void* opaque) {
    auto* transfer = static_cast<Transfer*>(opaque);
    const size_t bytes = size * count;
    constexpr std::string_view NAME = "www-authenticate:";
    // libcurl passes one header line at a time, not null-terminated, so the length comes from the
    // arguments. 256 characters are enough for the name and the scheme.
    std::string line(data, std::min(bytes, size_t{256}));
    for (char& c : line) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (line.starts_with(NAME)) {
        // For "www-authenticate: digest realm=..." the search starts at 17, the length of NAME,
        // and finds the scheme at 18. Only the first scheme on a line is looked at.
        const size_t scheme = line.find_first_not_of(" \t", NAME.size());
        if (scheme != std::string::npos && line.compare(scheme, 6, "digest") == 0) {
            transfer->digestAsked = true;
        }
    } else if (line.starts_with("http/")) {
        // A new response begins (after a 100 Continue or a challenge).
        transfer->digestAsked = false;
    }
    // Any other count would make libcurl end the transfer with a write error.
    return bytes;
}

// Returning 0 tells libcurl that the body has ended, so ferror is needed to keep a read error from
// passing as the end of the file.
size_t ReadFile(char* buffer, size_t size, size_t count, void* opaque) {
    auto* transfer = static_cast<Transfer*>(opaque);
    const size_t read = std::fread(buffer, 1, size * count, transfer->file.get());
    if (read == 0 && std::ferror(transfer->file.get()) != 0) {
        transfer->fileFailed = true;
        return CURL_READFUNC_ABORT;
    }
    return read;
}

// Lets libcurl rewind the file when the body has to be sent again, as after an authentication
// challenge.
int SeekFile(void* opaque, curl_off_t offset, int origin) {
    auto* transfer = static_cast<Transfer*>(opaque);
    return fseeko(transfer->file.get(), static_cast<off_t>(offset), origin) == 0
               ? CURL_SEEKFUNC_OK
               : CURL_SEEKFUNC_FAIL;
}

int ReportProgress(void* opaque, curl_off_t, curl_off_t, curl_off_t total, curl_off_t sent) {
    auto* transfer = static_cast<Transfer*>(opaque);
    if (transfer->progress != nullptr && *transfer->progress) {
        (*transfer->progress)(static_cast<uint64_t>(sent), static_cast<uint64_t>(total));
    }
    // A value other than 0 would abort the upload.
    return 0;
}

// A handle with everything a request of ours has in common, or none.
std::unique_ptr<Transfer> MakeTransfer(const std::string& url, const std::string& contentType,
                                       const Limits& limits,
                                       const std::optional<DigestLogin>& digest, bool smallBody) {
    auto transfer = std::make_unique<Transfer>();
    transfer->easy.reset(curl_easy_init());
    if (!transfer->easy) {
        return nullptr;
    }
    CURL* easy = transfer->easy.get();
    transfer->maxBody = limits.maxBody;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    // Keeps libcurl from using signals for its timeouts, which would be unsafe in a program with
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // An empty proxy also overrides http_proxy and friends in the
    // environment: a device on the LAN is reached directly.
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect comes back as its 3xx status; the body and the login are not sent on to another
    // address.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total.count()));
    if (limits.stall.count() > 0) {
        // Ends a transfer that stays below 1 byte per second for the stall time. libcurl reads
        // this time in seconds, but the two limits above in milliseconds, and the counts are
        // passed on unconverted.
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stall.count()));
    }
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->error);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, CollectBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, ReadHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_slist* headers =
        curl_slist_append(nullptr, ("Content-Type: " + contentType).c_str());
    if (smallBody && headers != nullptr) {
        // A small body goes with the headers at once, without waiting for a
        // 100 Continue first.
        headers = curl_slist_append(headers, "Expect:");
    }
    transfer->headers.reset(headers);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    if (digest) {
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_DIGEST));
        // These pass through C varargs without conversion, so user and password must be C strings,
        // not std::string objects. libcurl copies them.
        curl_easy_setopt(easy, CURLOPT_USERNAME, digest->user);
        curl_easy_setopt(easy, CURLOPT_PASSWORD, digest->password);
    }
    return transfer;
}

// Fills the reply from the result. The order of the tests matters: a stop is checked first,
// because RunAll passes the same abort code for a stopped transfer and for one cut short by a
// multi error.
void Finish(Transfer& transfer, CURLcode code, bool stopped) {
    Reply& reply = transfer.reply;
    if (stopped) {
        reply.failure = Failure::Stopped;
    } else if (code == CURLE_ABORTED_BY_CALLBACK) {
        reply.failure = Failure::Other;
    } else if (code == CURLE_OK) {
        // libcurl writes a long through this pointer, so the status field must be a long.
        curl_easy_getinfo(transfer.easy.get(), CURLINFO_RESPONSE_CODE, &reply.status);
        const char* type = nullptr;
        if (curl_easy_getinfo(transfer.easy.get(), CURLINFO_CONTENT_TYPE, &type) == CURLE_OK &&
            type != nullptr) {
            // The text belongs to the handle, so it is copied before the handle goes away.
            reply.contentType = type;
        }
        reply.digestAsked = reply.status == 401 && transfer.digestAsked;
        return;
    } else if (transfer.tooLarge) {
        reply.failure = Failure::TooLarge;
    } else if (transfer.fileFailed) {
        reply.failure = Failure::FileUnreadable;
    } else if (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST) {
        reply.failure = Failure::NoConnection;
    } else if (code == CURLE_OPERATION_TIMEDOUT) {
        curl_off_t connected = 0;
        curl_easy_getinfo(transfer.easy.get(), CURLINFO_CONNECT_TIME_T, &connected);
        // The connect time stays 0 until a connection is made, which separates a device that never
        // answered the connect from one that went quiet afterwards.
        reply.failure = connected > 0 ? Failure::TimedOut : Failure::NoConnection;
    } else {
        reply.failure = Failure::Other;
    }
    // A failed exchange keeps no status or partial body, even if some of the answer had arrived.
    reply.status = 0;
    reply.body.clear();
    reply.error = transfer.error[0] != '\0' ? transfer.error : curl_easy_strerror(code);
}

// Runs every transfer to its end on this thread; a stop wakes the wait.
void RunAll(std::vector<std::unique_ptr<Transfer>>& transfers, std::stop_token stop) {
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!multi) {
        for (auto& transfer : transfers) {
            Finish(*transfer, CURLE_OUT_OF_MEMORY, false);
        }
        return;
    }
    for (auto& transfer : transfers) {
        curl_easy_setopt(transfer->easy.get(), CURLOPT_PRIVATE, transfer.get());
        curl_multi_add_handle(multi.get(), transfer->easy.get());
    }
    bool stopped = false;
    {
        // curl_multi_wakeup may be called from another thread, unlike the other multi functions.
        // The callback's destructor waits for a call in progress, so the block ends its use of the
        // handle before the clean-up below.
        std::stop_callback wake(stop, [&multi] { curl_multi_wakeup(multi.get()); });
        // Starts at 1 only to enter the loop; curl_multi_perform then sets the real count.
        int running = 1;
        while (running > 0) {
            if (stop.stop_requested()) {
                stopped = true;
                break;
            }
            if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
                break;
            }
            CURLMsg* message;
            int left = 0;
            while ((message = curl_multi_info_read(multi.get(), &left)) != nullptr) {
                if (message->msg == CURLMSG_DONE) {
                    Transfer* done = nullptr;
                    curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &done);
                    // The message is no longer valid once its handle is removed, so the result is
                    // read first.
                    Finish(*done, message->data.result, false);
                    done->finished = true;
                    curl_multi_remove_handle(multi.get(), message->easy_handle);
                }
            }
            if (running > 0) {
                // Sleeps until there is activity, a wakeup or one second passes. A stop that
                // arrives between the check above and this call is not lost, as an earlier wakeup
                // makes the next poll return at once.
                curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
            }
        }
    }
    // Transfers that ended before a stop keep their replies; the rest are marked here. Their
    // handles must leave the multi handle before either is cleaned up.
    for (auto& transfer : transfers) {
        if (!transfer->finished) {
            curl_multi_remove_handle(multi.get(), transfer->easy.get());
            Finish(*transfer, CURLE_ABORTED_BY_CALLBACK, stopped);
        }
    }
}

}  // namespace

Reply Post(const Request& request, const Limits& limits, const std::optional<DigestLogin>& digest,
           std::stop_token stop) {
    InitialiseCurl();
    std::vector<std::unique_ptr<Transfer>> transfers;
    transfers.push_back(MakeTransfer(request.url, request.contentType, limits, digest, true));
    if (!transfers.back()) {
        Reply reply;
        reply.failure = Failure::Other;
        reply.error = "libcurl could not start";
        return reply;
    }
    CURL* easy = transfers.back()->easy.get();
    // libcurl keeps this pointer without copying, so the body must outlive RunAll. The explicit
    // size allows zero bytes in it.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    RunAll(transfers, std::move(stop));
    return std::move(transfers.back()->reply);
}

std::vector<Reply> PostAll(const std::vector<Request>& requests, const Limits& limits,
                           std::stop_token stop) {
    InitialiseCurl();
    std::vector<std::unique_ptr<Transfer>> transfers;
    std::vector<Reply> replies(requests.size());
    // Maps each transfer to its request, as one that fails to start leaves a gap. If the second of
    // three fails, started is {0, 2} and transfers[1] fills replies[2].
    std::vector<size_t> started;
    for (size_t i = 0; i < requests.size(); ++i) {
        auto transfer = MakeTransfer(requests[i].url, requests[i].contentType, limits,
                                     std::nullopt, true);
        if (!transfer) {
            replies[i].failure = Failure::Other;
            replies[i].error = "libcurl could not start";
            continue;
        }
        curl_easy_setopt(transfer->easy.get(), CURLOPT_POSTFIELDS, requests[i].body.data());
        curl_easy_setopt(transfer->easy.get(), CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(requests[i].body.size()));
        transfers.push_back(std::move(transfer));
        started.push_back(i);
    }
    RunAll(transfers, std::move(stop));
    for (size_t k = 0; k < started.size(); ++k) {
        replies[started[k]] = std::move(transfers[k]->reply);
    }
    return replies;
}

Reply PostFile(const std::string& url, const std::string& path, const std::string& contentType,
               const Limits& limits, const UploadProgress& progress,
               const std::optional<DigestLogin>& digest, std::stop_token stop) {
    InitialiseCurl();
    Reply failed;
    failed.failure = Failure::FileUnreadable;
    std::unique_ptr<FILE, FileDeleter> file(std::fopen(path.c_str(), "rbe"));
    if (!file || fseeko(file.get(), 0, SEEK_END) != 0) {
        failed.error = "the file cannot be read";
        return failed;
    }
    // The size is found by seeking to the end, so the path must name something seekable; a pipe is
    // refused.
    const off_t size = ftello(file.get());
    if (size < 0 || fseeko(file.get(), 0, SEEK_SET) != 0) {
        failed.error = "the file cannot be read";
        return failed;
    }
    std::vector<std::unique_ptr<Transfer>> transfers;
    transfers.push_back(MakeTransfer(url, contentType, limits, digest, false));
    if (!transfers.back()) {
        failed.failure = Failure::Other;
        failed.error = "libcurl could not start";
        return failed;
    }
    Transfer& transfer = *transfers.back();
    transfer.file = std::move(file);
    // Only the address is kept, which is enough because RunAll returns before the caller's object
    // can go.
    transfer.progress = &progress;
    CURL* easy = transfer.easy.get();
    // With a size but no POSTFIELDS, libcurl takes the body from the read callback.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, ReadFile);
    curl_easy_setopt(easy, CURLOPT_READDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, SeekFile);
    curl_easy_setopt(easy, CURLOPT_SEEKDATA, &transfer);
    // Progress is off by default, and ReportProgress would not be called without this.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, ReportProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
    RunAll(transfers, std::move(stop));
    return std::move(transfer.reply);
}

// Gives "answered" for any HTTP status, so callers must look at the status themselves. Only the
// last case adds libcurl's own text.
std::string FailureText(const Reply& reply) {
    switch (reply.failure) {
    case Failure::None:
        return "answered";
    case Failure::NoConnection:
        return "no connection to the device";
    case Failure::TimedOut:
        return "no answer in time";
    case Failure::Stopped:
        return "stopped";
    case Failure::TooLarge:
        return "the answer was too large";
    case Failure::FileUnreadable:
        return "the file could not be read";
    case Failure::Other:
        break;
    }
    return "the exchange failed (" + reply.error + ")";
}

}  // namespace lt::http
