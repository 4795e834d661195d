// Net: the app's HTTP client node. One request object per call, the app headers on every request, the
// download-approval headers where asked, and every outcome as a plain result (never an exception).
//
// Results: call_json returns the server's reply object with "status" set to the HTTP status, or
// {"ok": false, "error": "net", "status": 0} when the request failed in transport, or {"ok": false,
// "error": "server", "status": N} when the reply is not a JSON object. get_bytes returns the status (0 on
// failure) and the body; download returns the status (0 on failure).
#pragma once

#include <memory>
#include <string>

#include "engine/core/json.h"
#include "engine/core/node.h"
#include "engine/core/task.h"
#include "shell/services.h"

namespace qv::net {
class HttpClient;
}

namespace qavrin {

class Session;

// Whether a request under the app path should carry the device's download approval.
enum class Approval { No, Ask };

class Net : public qv::Node {
 public:
  // Reply bodies are capped: JSON replies are small; get_bytes serves manifests and voice clips; downloads
  // are pack files.
  static constexpr size_t JSON_CAP = 4 << 20;
  static constexpr size_t BYTES_CAP = 32 << 20;
  static constexpr size_t DOWNLOAD_CAP = size_t(1) << 30;

  Net();
  ~Net() override;

  // Its session is the one whose download approval goes with approved requests; none for Boot's own Net.
  void set_services(const Services& services);
  Session* session() const;

  // The reason of the last transport failure of call_json ("request:N" or "result:N"); never cleared.
  const std::string& last_error() const { return _last_error; }

  // A JSON request to base() + path (path begins with "/"); POST sends `body`, other methods send nothing.
  // Time-out 15 s.
  qv::Task<qv::Json> call_json(std::string path, qv::Json body = qv::Json::object(),
                               std::string method = "POST");

  struct Bytes {
    int status = 0;
    std::string bytes;
  };
  // GET of a full URL.
  qv::Task<Bytes> get_bytes(std::string url, Approval approval = Approval::No, double timeout_s = 20.0);
  // GET of a full URL straight into the file `path`; the caller removes the file when the status is not 200.
  qv::Task<int> download(std::string url, std::string path, Approval approval = Approval::No,
                         double timeout_s = 120.0);

 private:
  qv::net::HttpClient& client();
  bool asks_approval(const std::string& url, Approval approval) const;

  qv::Weak<Session> _session;
  std::unique_ptr<qv::net::HttpClient> _client;
  std::string _last_error;
};

}  // namespace qavrin
