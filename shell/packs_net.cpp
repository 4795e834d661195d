// Packs' link to the app's Net. Kept apart from packs.cpp so that Packs' own logic builds and is tested
// without the HTTP stack, through a Transport of the test's own.
#include "shell/config.h"
#include "shell/net.h"
#include "shell/packs.h"

namespace qavrin {
namespace {

qv::Task<Net::Bytes> no_reply() {
  co_return Net::Bytes{};
}
qv::Task<int> no_download() {
  co_return 0;
}

}  // namespace

void Packs::set_services(const Services& services) {
  Net* net = services.net.get();
  if (!net) {
    set_transport({});
    return;
  }
  qv::Weak<Net> weak(net);
  set_transport({
      .app_url = [] { return Config::app_url(); },
      .get_bytes = [weak](std::string url, Approval approval, double timeout_s) -> qv::Task<Net::Bytes> {
        Net* n = weak.get();
        return n ? n->get_bytes(std::move(url), approval, timeout_s) : no_reply();
      },
      .download = [weak](std::string url, std::string path, Approval approval,
                         double timeout_s) -> qv::Task<int> {
        Net* n = weak.get();
        return n ? n->download(std::move(url), std::move(path), approval, timeout_s) : no_download();
      },
  });
}

}  // namespace qavrin
