/*
 * Queues requests for a picture of the window and answers them together from a single read of the
 * pixels.
 */
#include "engine/render/window_picture.h"

#include <memory>
#include <utility>
#include <vector>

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

std::size_t answer_window_pictures(const std::function<Result<Image>()>& read) {
  if (waiting().empty()) return 0;
  // Emptying the queue first lets a callback ask again without growing the vector the loop walks.
  std::vector<Request> due = std::exchange(waiting(), {});
  const Result<Image> picture = read();
  std::size_t answered = 0;
  for (Request& request : due) {
    // Checked right before each call, as an earlier callback may free a later owner.
    if (request.owner.expired()) continue;
    request.done(picture);
    ++answered;
  }
  return answered;
}

}  // namespace qv::render
