// The HTTP message types that sessions, routes and replies share.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/beast/http.hpp>
#include <variant>

namespace qavrin::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

using Request = http::request<http::string_body>;
using StringResponse = http::response<http::string_body>;
// Streams a file from disk (pack files are large; they are never read into memory whole).
using FileResponse = http::response<http::file_body>;
using Response = std::variant<StringResponse, FileResponse>;

}  // namespace qavrin::server
