#include "engine/render/window_picture.h"

#include <memory>
#include <utility>
#include <vector>

#include "engine/render/window.h"

namespace qv::render {
namespace {

struct Request {
  std::weak_ptr<const Liveness> owner;
  WindowPictureDone done;
};

std::vector<Request>& waiting() {
  static std::vector<Request> requests;
  return requests;
}

}  // namespace

void request_window_picture(const Object& owner, WindowPictureDone done) {
  waiting().push_back({owner.liveness(), std::move(done)});
}

bool has_window_picture_requests() {
  return !waiting().empty();
}

void answer_window_pictures(Window& window) {
  if (waiting().empty()) return;
  std::vector<Request> due = std::move(waiting());
  waiting().clear();
  Result<Image> picture = window.read_pixels();
  for (Request& request : due) {
    if (request.owner.expired()) continue;
    request.done(picture);
  }
}

}  // namespace qv::render
