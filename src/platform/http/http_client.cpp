/*
 * Runs HTTP transfers on one libcurl multi handle per client without waiting for the network. Send
 * checks a request and adds it to the multi handle, Perform moves the transfers on and takes those
 * that ended from `running` to `finished`, and Deliver hands the responses to their callbacks. A
 * request refused at once also goes through `finished`, so its error takes the same path as an
 * answer. Transfers stay at one heap address throughout, since libcurl keeps pointers into them.
 */
#include "platform/http/http_client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "platform/core/application.h"
#include "platform/core/log.h"

namespace platform {

namespace {

// Several worlds in one process may each build a client, while libcurl's global set-up belongs to
// the process; call_once also makes other threads wait until it has finished.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool HasLineBreak(const std::string& s) {
    return s.find_first_of("\r\n") != std::string::npos;
}

}  // namespace

struct HttpClient::Impl {
    struct Transfer {
        RequestId id = 0;
        HttpRequest request;
        Callback done;
        LifeToken owner;
        CURL* easy = nullptr;
        curl_slist* headers = nullptr;
        std::string received;
        bool tooLarge = false;
        char errorBuffer[CURL_ERROR_SIZE] = {};
        HttpResponse response;

        bool OwnerAlive() const { return !owner || owner->alive; }
        ~Transfer() {
            // The easy handle goes first because it still points at the header list, which libcurl
            // does not copy.
            if (easy) curl_easy_cleanup(easy);
            if (headers) curl_slist_free_all(headers);
        }
    };

    World& world;
    CURLM* multi = nullptr;
    RequestId nextId = 1;
    // Running transfers by id; finished ones wait in `finished` for the next delivery.
    std::map<RequestId, std::unique_ptr<Transfer>> running;
    std::vector<std::unique_ptr<Transfer>> finished;

    explicit Impl(World& w) : world(w) {
        GlobalInit();
        multi = curl_multi_init();
    }
    ~Impl() {
        // libcurl wants easy handles taken out of the multi handle before they are cleaned up, and
        // the multi handle closed last, hence the explicit clears.
        for (auto& [id, t] : running) curl_multi_remove_handle(multi, t->easy);
        running.clear();
        finished.clear();
        if (multi) curl_multi_cleanup(multi);
    }

    static size_t OnData(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        size_t n = size * count;
        // The size is tested before appending, so `received` never passes the limit: with
        // 8,388,000 bytes held, a chunk of 1,000 would make 8,389,000, over the 8,388,608 allowed,
        // and is refused whole.
        if (t->received.size() + n > kMaxResponseBytes) {
            t->tooLarge = true;
            return 0;  // makes libcurl fail the transfer
        }
        t->received.append(data, n);
        return n;
    }

    // Sets up the easy handle; an error text when the request cannot be sent at all.
    std::string Prepare(Transfer& t) {
        const HttpRequest& r = t.request;
        if (r.url.empty()) return "empty URL";
        if (HasLineBreak(r.url) || HasLineBreak(r.method)) return "line break in the URL or method";
        for (auto& [name, value] : r.headers)
            if (name.empty() || HasLineBreak(name) || HasLineBreak(value) ||
                name.find(':') != std::string::npos)
                return fmt::format("bad header name or value: \"{}\"", name);
        t.easy = curl_easy_init();
        if (!t.easy) return "cannot create a transfer";
        CURL* e = t.easy;
        curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
        curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::OnData);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorBuffer);
        static const std::string agent = std::string("velkor/") + Application::version();
        curl_easy_setopt(e, CURLOPT_USERAGENT, agent.c_str());
        // Zero means no limit to libcurl, so a tiny positive limit is raised to 1 ms: 0.0002 s
        // rounds to 0 and becomes 1, while 2.5 s gives 2500. Infinity and NaN set no limit.
        if (r.timeoutSeconds > 0 && std::isfinite(r.timeoutSeconds))
            curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, std::max(1L, std::lround(r.timeoutSeconds * 1000)));
        if (!r.sourceAddress.empty()) {
            std::string iface = "host!" + r.sourceAddress;
            curl_easy_setopt(e, CURLOPT_INTERFACE, iface.c_str());  // libcurl copies option strings
        }
        if (r.method == "POST") {
            curl_easy_setopt(e, CURLOPT_POST, 1L);
        } else if (r.method != "GET") {
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
        }
        // CURLOPT_POSTFIELDS keeps a pointer, not a copy, so the body has to stay untouched in
        // t.request until the transfer ends. The explicit size lets it contain zero bytes.
        if (r.method != "GET" || !r.body.empty()) {
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, t.request.body.data());
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.request.body.size()));
        }
        for (auto& [name, value] : r.headers)
            t.headers = curl_slist_append(t.headers, (name + ": " + value).c_str());
        // Waiting for "100 Continue" would only add a round trip to small bodies.
        t.headers = curl_slist_append(t.headers, "Expect:");
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers);
        if (CURLMcode mc = curl_multi_add_handle(multi, e); mc != CURLM_OK) return curl_multi_strerror(mc);
        return {};
    }

    // An oversized answer also ends with a libcurl write error, so tooLarge is tested before the
    // code, and the status matters only when the transport succeeded. A 404 with 250 bytes of text
    // gives "HTTP status 404: ", the first 200 bytes and "...", while res.text keeps all 250.
    void Complete(Transfer& t, CURLcode code) {
        HttpResponse& res = t.response;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &res.status);
        res.text = std::move(t.received);
        if (t.tooLarge) {
            res.error = fmt::format("answer larger than {} bytes", kMaxResponseBytes);
        } else if (code != CURLE_OK) {
            res.error = t.errorBuffer[0] ? std::string(t.errorBuffer) : curl_easy_strerror(code);
        } else if (res.status >= 400) {
            constexpr size_t kShown = 200;
            res.error = fmt::format("HTTP status {}", res.status);
            if (!res.text.empty())
                res.error += ": " + res.text.substr(0, kShown) + (res.text.size() > kShown ? "..." : "");
        }
    }

    void Perform() {
        if (running.empty()) return;
        int still = 0;
        curl_multi_perform(multi, &still);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg != CURLMSG_DONE) continue;
            Transfer* t = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
            // The result is read before the handle is removed, because removal makes msg invalid.
            CURLcode code = msg->data.result;
            curl_multi_remove_handle(multi, msg->easy_handle);
            auto it = running.find(t->id);
            if (it == running.end()) continue;
            Complete(*t, code);
            finished.push_back(std::move(it->second));
            running.erase(it);
        }
    }

    void DropDeadOwners() {
        for (auto it = running.begin(); it != running.end();) {
            if (it->second->OwnerAlive()) {
                ++it;
                continue;
            }
            curl_multi_remove_handle(multi, it->second->easy);
            it = running.erase(it);
        }
    }

    void Deliver() {
        if (finished.empty()) return;
        // Callbacks may send or cancel requests; they see a settled state.
        auto batch = std::move(finished);
        finished.clear();
        for (auto& t : batch) {
            // The owner is tested again for each callback, as an earlier one in the batch may have
            // ended it.
            if (!t->OwnerAlive() || !t->done) continue;
            try {
                t->done(t->response);
            } catch (const std::exception& e) {
                world.log().Error(fmt::format("HTTP callback for {} threw: {}", t->request.url, e.what()));
            }
        }
    }
};

HttpClient::HttpClient(World& world) : impl_(std::make_unique<Impl>(world)) {}
// Defined here because Impl is incomplete in the header and unique_ptr needs the full type to
// delete it.
HttpClient::~HttpClient() = default;

HttpClient::RequestId HttpClient::Send(HttpRequest request, Callback done, LifeToken owner) {
    auto t = std::make_unique<Impl::Transfer>();
    t->id = impl_->nextId++;
    t->request = std::move(request);
    t->done = std::move(done);
    t->owner = std::move(owner);
    RequestId id = t->id;
    // A refused request still gets a usable id: its error waits in `finished` for the next
    // delivery, and until then it counts as pending and can be cancelled.
    if (std::string error = impl_->Prepare(*t); !error.empty()) {
        t->response.error = std::move(error);
        impl_->finished.push_back(std::move(t));
        return id;
    }
    impl_->running.emplace(id, std::move(t));
    return id;
}

void HttpClient::Cancel(RequestId id) {
    if (auto it = impl_->running.find(id); it != impl_->running.end()) {
        curl_multi_remove_handle(impl_->multi, it->second->easy);
        impl_->running.erase(it);
        return;
    }
    std::erase_if(impl_->finished, [&](const auto& t) { return t->id == id; });
}

bool HttpClient::IsPending(RequestId id) const {
    if (impl_->running.contains(id)) return true;
    return std::any_of(impl_->finished.begin(), impl_->finished.end(),
                       [&](const auto& t) { return t->id == id; });
}

size_t HttpClient::pendingCount() const {
    return impl_->running.size() + impl_->finished.size();
}

// Dead owners are dropped first so that no work goes into their transfers. With `deliver` false,
// finished transfers stay queued until a later Poll(true).
void HttpClient::Poll(bool deliver) {
    impl_->DropDeadOwners();
    impl_->Perform();
    if (deliver) impl_->Deliver();
}

}  // namespace platform
