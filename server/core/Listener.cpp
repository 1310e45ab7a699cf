/*
 * Opens an IPv4 TCP acceptor on every local address for the given port, turning any open, bind or
 * listen failure into a message instead of an exception.
 */
#include "server/core/Listener.h"

namespace kro::server {

std::unique_ptr<asio::ip::tcp::acceptor> openListener(asio::io_context& io, std::uint16_t port,
                                                      const char* service, QString* error) {
    try {
        auto acceptor = std::make_unique<asio::ip::tcp::acceptor>(io);
        const asio::ip::tcp::endpoint endpoint(asio::ip::tcp::v4(), port);
        acceptor->open(endpoint.protocol());
        // Lets a restarted server bind a port whose old connections are still closing.
        acceptor->set_option(asio::socket_base::reuse_address(true));
        acceptor->bind(endpoint);
        acceptor->listen(asio::socket_base::max_listen_connections);
        return acceptor;
    } catch (const std::system_error& failure) {
        if (error)
            *error =
                QStringLiteral("%1 port %2: %3").arg(service).arg(port).arg(failure.code().message().c_str());
        return nullptr;
    }
}

}  // namespace kro::server
