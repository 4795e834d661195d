// The kid account routes under "/api/kid/": sign-in by password with the parents' approval, the parents'
// code, one-time sign-in codes, the account check, the guest merge, the name check and opening an account
// from a guest identity.
//
// Each takes a JSON object by POST and answers one: "ok" true with the route's fields, or "ok" false with an
// "error" word. A body that is not a JSON object, or lacks a field the route needs (or has it with the wrong
// type), is 400 {"ok": false, "error": "bad"}; fields a route does not know are ignored. Bodies are never
// logged: they carry passwords, tokens and codes.
#pragma once

#include "server/routes.h"

namespace qavrin::server {

// {"name", "pw", "dv", "rem"}: granted, "approve" {"rid", "ck", "ttl"}, "wrong" {"left"}, "locked" {"lock"}.
asio::awaitable<Response> kid_login(Exchange& ex);
// {"rid", "ck", "rem"}: "pending", granted, or "expired" for a request that is unknown or too old.
asio::awaitable<Response> kid_login_poll(Exchange& ex);
// {"rid", "ck", "code", "rem"}: granted by the parents' code, else "wrong" (the request keeps waiting).
asio::awaitable<Response> kid_login_code(Exchange& ex);
// {"pid", "tok"}: {"ok": true, "gombi", "ace"}, or "not_found", "auth".
asio::awaitable<Response> kid_acct(Exchange& ex);
// {"gp", "gt", "pid", "tok"}: the guest identity is merged into the account (and gone); "bad" for an unknown
// guest, "auth" for a wrong account token.
asio::awaitable<Response> kid_merge(Exchange& ex);
// {"pid", "tok", "typed"}: with "typed" 1 the sign-in code for another device {"code", "ttl"}, else the
// app code {"code"}; "auth" for a wrong token.
asio::awaitable<Response> kid_webcode(Exchange& ex);
// {"code"}: granted for a one-time sign-in code (with "nm", the account's name, when it has one), else
// "code". Every code received is recorded in "redeem".
asio::awaitable<Response> kid_webcode_use(Exchange& ex);
// {"name", "pid"}: "ok", "name_bad", or "taken" {"sugg": up to four free names}.
asio::awaitable<Response> kid_name_check(Exchange& ex);
// {"pid", "tok", "name", "pw", "dv"} of a guest identity: the guest becomes an account with the same id and
// token, {"ok": true, "name"}; "auth" (not a guest), "name_bad", "taken", "bad" (the password).
asio::awaitable<Response> kid_open(Exchange& ex);

// GET /__guest_reply?mode=token|silent|err|short: how the family hub answers the next guest creations.
asio::awaitable<Response> test_guest_reply(Exchange& ex);

}  // namespace qavrin::server
