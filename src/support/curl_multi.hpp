// Owners for a curl multi handle and for an easy handle's stay inside one.
#pragma once

#include <curl/curl.h>

#include <memory>

namespace hml::support {

struct CurlMultiCleanup {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using CurlMulti = std::unique_ptr<CURLM, CurlMultiCleanup>;

// Keeps an easy handle inside a multi handle for the scope's life. Taken out before its transfer is done, the
// handle's connection is closed, not cached.
class MultiAttachment {
  public:
    MultiAttachment(CURLM* multi, CURL* easy)
        : multi_(multi), easy_(easy), ok_(curl_multi_add_handle(multi, easy) == CURLM_OK) {}
    MultiAttachment(const MultiAttachment&) = delete;
    MultiAttachment& operator=(const MultiAttachment&) = delete;
    ~MultiAttachment() {
        if (ok_) curl_multi_remove_handle(multi_, easy_);
    }
    bool ok() const { return ok_; }

  private:
    CURLM* multi_;
    CURL* easy_;
    bool ok_;
};

}  // namespace hml::support
