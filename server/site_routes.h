// The site's pages: the home "/" (also where the app sends a child with a one-time app code,
// "/?appcode=…&go=…"), and the parents' page "/parent" with its forms under "/parent/".
//
// A parent opens an account of their own on the page (a name and a password of at least 8 characters), links
// a child's account once with the child's name and password, and then sees the sign-ins of their children
// that wait, approves or refuses each, reads the parents' code of one, and sees the children's devices.
//
// Browsers are signed in by a cookie ("qv_site": HttpOnly, SameSite=Lax) whose value is random and kept only
// as its SHA-256. Every form is a POST that must come from the site itself: its Origin (else its Referer)
// names this host, and it carries the session's own token (before signing in, the token of the "qv_form"
// cookie it came with). A form body is at most MAX_FORM_BYTES. Passwords are hashed and checked on the
// server's hash pool (scrypt, password_hash.h), never on the I/O thread. A form answers with a redirect to
// the page, whose note is one of a fixed set of words in the address ("?m=linked"), so a reload never sends a
// form twice.
//
// A read or a write the store cannot make answers a page that asks to try again (503), never one that shows
// the parent signed out, a child or a list missing, or a password wrong; a change of several writes (a
// sign-in and its session, an app code and the session it opens) is kept whole or not at all.
#pragma once

#include <cstddef>

#include "server/routes.h"

namespace qavrin::server {

inline constexpr std::size_t MAX_FORM_BYTES = 4096;

// GET "/": the home; with "appcode" the code is taken (once) and the browser signed in as its child, then
// sent on to "/?go=…" without the code.
asio::awaitable<Response> site_home(Exchange& ex);
// GET "/parent".
asio::awaitable<Response> parent_home(Exchange& ex);
// POST "/parent/signup", "/parent/signin", "/parent/signout", "/parent/link", "/parent/approve",
// "/parent/refuse".
asio::awaitable<Response> parent_form(Exchange& ex);

}  // namespace qavrin::server
