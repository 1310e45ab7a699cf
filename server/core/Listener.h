#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <QString>

#include <memory>

namespace kro::server {

// A TCP listener on all local IPv4 addresses; nothing and a message naming the service and port
// when the port cannot be had. Port 0 picks a free port.
std::unique_ptr<asio::ip::tcp::acceptor> openListener(asio::io_context& io, std::uint16_t port,
                                                      const char* service, QString* error);

}  // namespace kro::server
