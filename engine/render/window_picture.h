// Pictures of the app's window as the player sees it, for the tools that save what a frame shows. A request
// is answered by the app right after it has drawn its next frame into the window and before it shows it,
// with the window's pixels (top row first) or the reason there are none.
//
//   qv::render::request_window_picture(*this, [this](qv::Result<qv::render::Image> picture) { ... });
#pragma once

#include <functional>

#include "engine/core/error.h"
#include "engine/core/object.h"
#include "engine/render/image.h"

namespace qv::render {

using WindowPictureDone = std::function<void(Result<Image>)>;

// `done` runs once, on the main thread, unless `owner` is freed first. Main thread only.
void request_window_picture(const Object& owner, WindowPictureDone done);
// Requests waiting for a frame.
bool has_window_picture_requests();
// Whoever draws the window (the app), once a frame is drawn and before it is shown: answers every waiting
// request with what `read` gives (called once, only when a request waits). A request made while answering
// waits for the next frame. Returns how many were answered.
std::size_t answer_window_pictures(const std::function<Result<Image>()>& read);

}  // namespace qv::render
